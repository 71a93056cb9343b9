#include "document_reports.h"

#include <cstdio>
#include <filesystem>

#include "catalogue_option.h"
#include "input_files.h"
#include "messages/error_codes.h"
#include "path_text.h"
#include "report_display.h"
#include "system/files.h"
#include "system/folders.h"

namespace {

// The format's versions are small numbers at the start of the file; two bytes that read as
// none of 1 to 255 (text, another format's signature) begin no document of any version.
bool beginsWithVersion(const std::string& document) {
    int error = 0;
    std::FILE* in = openInputFile(document, &error);
    if (in == nullptr) return true;  // nothing better can be said of it
    unsigned char b[2] = {0, 0};
    const bool read = std::fread(b, 1, 2, in) == 2;
    std::fclose(in);
    return read && b[0] == 0 && b[1] != 0;
}

// A folder named as the document fails its read (108), and the library's report names the file
// by what follows the last separator, which a folder's path may lack ("dir/", "/"): the tool
// says it with the path as written.
std::string folderAsDocument(const std::string& document) {
    return "error " + std::to_string(errorReadFailed) + ": " + shownPath(document) +
           " is a folder, not a document.";
}

bool isFolder(const std::string& document) {
    std::error_code failed;
    return std::filesystem::is_directory(fileSystemPath(document), failed);
}

}  // namespace

std::string documentReport(const std::string& report, const std::string& document) {
    if (isFolder(document)) return folderAsDocument(document);
    const std::string shown = hostReport(report, documentSpellings(document));
    // The plug-in refuses a document that is no file as one it cannot open; the tool says why.
    const std::string openFailed = "error " + std::to_string(errorOpenFailed) + ": ";
    if (shown.rfind(openFailed, 0) == 0 && !specialFileKind(document).empty()) {
        return openFailed + shownPath(document) + " is " + specialFileKind(document) +
               "; a document is read from files only.";
    }
    const std::string unknownVersion = "error " + std::to_string(errorUnknownVersion) + ": ";
    if (shown.rfind(unknownVersion, 0) == 0 && !beginsWithVersion(document)) {
        return unknownVersion + shownPath(document) + " is not a document of the animation format.";
    }
    return shown;
}

std::string unreportedDocumentFailure(const std::string& document) {
    if (isFolder(document)) return folderAsDocument(document);
    std::error_code failed;
    if (!std::filesystem::exists(fileSystemPath(document), failed)) {
        return toolReport(errorDocumentMissing, shownPath(document));
    }
    return toolReport(errorReadFailed, textOfPath(pathOfText(document).filename()));
}
