/*
 * Keeps the document and work directories as two texts shared by the whole process, and builds
 * full paths from them. setDocumentDirectory stores a directory only after a read test, and
 * resolveDocumentPath joins the stored text with a name. Stored texts are not converted for the
 * operating system; systemPath does that on a copy at each call that needs it.
 */
#include "files/directories.h"

#include <algorithm>

#include "messages/error_codes.h"
#include "messages/report.h"
#include "system/files.h"

namespace {
std::string documentDirectoryText;
std::string workDirectoryText;

bool canAccess(const std::string& path, int mode) {
    return pathAccessible(systemPath(path), mode == accessRead);
}
}  // namespace

// The reference is to the stored text itself, so it shows later changes; copy it to keep the
// present value.
const std::string& documentDirectory() {
    return documentDirectoryText;
}
const std::string& workDirectory() {
    return workDirectoryText;
}

std::string systemPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', systemSeparator);
    return out;
}

std::size_t normalizeSeparators(const char* source, std::string& destination) {
    destination = source == nullptr ? "" : source;
    std::replace(destination.begin(), destination.end(), '/', '\\');
    return destination.size();
}

void resetDocumentDirectory() {
    normalizeSeparators(currentDirectory().c_str(), documentDirectoryText);
}

int setDocumentDirectory(std::string& directory) {
    if (!canAccess(directory, accessRead)) {
        reportFileError(errorDirectoryUnreadable, directory.c_str());
        return errorDirectoryUnreadable;
    }
    // For "C:\DOCS\\" the last other character is at index 6, so everything from index 7 is erased
    // and "C:\DOCS" stays.
    const std::size_t end = directory.find_last_not_of('\\');
    directory.erase(end == std::string::npos ? 0 : end + 1);
    documentDirectoryText = directory;
    return 0;
}

int splitDocumentPath(const char* path, std::string& name) {
    name.clear();
    if (path == nullptr || *path == '\0') return 0;
    std::string directory = path;
    const std::size_t separator = directory.rfind('\\');
    if (separator != std::string::npos) {
        // "D:\A\B.TXT" gives the name "B.TXT" and the directory "D:\A". The name is set even if
        // the directory is then refused, so the result must be looked at first.
        name = directory.substr(separator + 1);
        directory.erase(separator);
    }
    return setDocumentDirectory(directory);
}

std::string resolveDocumentPath(std::string_view name) {
    // Joining with an empty directory would put a '\' before the name and make it a path from the
    // root.
    if (documentDirectoryText.empty()) return std::string(name);
    std::string path = documentDirectoryText;
    path += '\\';
    path += name;
    return path;
}

bool documentAccessible(const char* name, int mode) {
    // An empty name resolves to the document directory itself, which exists; but no document
    // was named, and a directory is not one.
    return name != nullptr && *name != '\0' && canAccess(resolveDocumentPath(name), mode);
}

int checkDocumentAccess(const char* name, int mode) {
    if (documentAccessible(name, mode)) return 0;
    // A null name is replaced because a string_view cannot be built from a null pointer.
    reportFileError(errorDocumentMissing, resolveDocumentPath(name == nullptr ? "" : name).c_str());
    return errorDocumentMissing;
}

int setWorkDirectory(const char* path) {
    workDirectoryText = path == nullptr ? "" : path;
    // The text is already stored, so after a result of -1 makeWorkPath still builds on the path
    // that failed.
    if (canAccess(workDirectoryText, accessRead)) return 0;
    if (makeDirectory(systemPath(workDirectoryText)) == 0) return 0;
    reportError(errorWorkDirectory, workDirectoryText.c_str());
    return -1;
}

void makeWorkPath(const char* fileName, std::string& out) {
    out = workDirectoryText;
    out += '\\';
    out += fileName == nullptr ? "" : fileName;
}
