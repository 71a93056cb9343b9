/*
 * Decides whether an output may be written, and makes, fills or moves it into place. Most
 * functions here ask findOutputPlace where a name really leads and judge that place, not the name
 * alone. checkOutput is the early test, before the work; the overwrite flag goes along again to
 * the commit or move, since a file can take the name in between. Errors travel as errno values and
 * become words in reasonOf.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "path_text.h"
#include "report_display.h"
#include "system/file_replacement.h"
#include "system/files.h"
#include "system/folders.h"

namespace fs = std::filesystem;

void addOverwriteOption(CLI::App& command, bool& overwrite) {
    command.add_flag("-y,--overwrite", overwrite, "Replace output files that exist already");
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code failed;
    // equivalent sees one file behind different names, as with hard or symbolic links, but it
    // fails when a path does not exist. The comparison of absolute paths then still catches an
    // output named like an input that is missing, such as an absent volume.
    if (fs::equivalent(fileSystemPath(a), fileSystemPath(b), failed)) return true;
    return absolutePath(a) == absolutePath(b);
}

}  // namespace

std::string reasonOf(int error) {
    if (error == EEXIST) return "the file exists (-y or --overwrite replaces it)";
    if (error == errorNotAFile) return "it is not a regular file, and only one is ever replaced";
    return errorText(error);
}

int checkOutput(const std::string& path, bool overwrite, const std::vector<std::string>& inputs) {
    OutputPlace place;
    if (const int error = findOutputPlace(path, &place)) {
        showError("cannot write " + shownPath(path) + ": " + errorText(error));
        return exitFailed;
    }
    // Inputs are compared before overwrite is looked at, so -y cannot let one through. Both the
    // name as given and the place it leads to are tried.
    for (const std::string& input : inputs) {
        if (!sameFile(path, input) && !sameFile(place.path, input)) continue;
        showError(shownPath(path) + " is one of the inputs and is never written over");
        return exitUsage;
    }
    if (place.kind == OutputKind::other) {
        showError(shownPath(path) + " is " + place.what +
                  "; an output is a file, or a device or a pipe that takes the bytes");
        return exitUsage;
    }
    if (place.kind == OutputKind::file && !overwrite) {
        // Names the file behind a link as well, since that is the one -y would replace.
        const std::string link =
            place.path == path ? "" : " (the file " + shownPath(place.path) + ")";
        showError(shownPath(path) + link + " exists; -y (--overwrite) replaces it");
        return exitFailed;
    }
    return 0;
}

bool isStreamOutput(const std::string& path) {
    OutputPlace place;
    return findOutputPlace(path, &place) == 0 && place.kind == OutputKind::stream;
}

std::string outputFolder(const std::string& path) {
    OutputPlace place;
    // A name that cannot be followed stands for itself, so the caller still gets a folder and
    // meets the error when it writes there.
    if (findOutputPlace(path, &place) != 0) place.path = path;
    return replacementFolder(place);
}

std::vector<std::string> documentInputs(const std::string& document, const BodyAccount& account) {
    std::vector<std::string> inputs = {document};
    const fs::path folder = pathOfText(document).parent_path();
    // Starts at 1 because the document itself, volume 0, is already in the list; an empty account
    // adds nothing.
    for (std::size_t v = 1; v < account.volumes.size(); ++v) {
        const std::string& name = account.volumes[v].name;
        // A load opens no name with a separator (body.cpp): it would leave the folder.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos) continue;
        inputs.push_back(textOfPath(folder / name));
    }
    return inputs;
}

std::string folderFailure(const std::string& path, const std::string& folder, int error,
                          const std::string& doing) {
    std::error_code failed;
    // ENOENT alone does not prove that the folder is missing, so its absence is confirmed before
    // the message blames it.
    if (error == ENOENT && !fs::exists(fileSystemPath(folder), failed)) {
        return "cannot write " + shownPath(path) + ": the folder " + shownPath(folder) +
               " does not exist";
    }
    return "cannot " + doing + " in " + shownPath(folder) + ": " + errorText(error);
}

int makeOutputFolder(const std::string& folder, bool parents, bool* made) {
    std::error_code failed;
    const bool madeNow = parents ? fs::create_directories(fileSystemPath(folder), failed)
                                 : fs::create_directory(fileSystemPath(folder), failed);
    if (made != nullptr) *made = madeNow;
    // Creating a folder that is already there returns false without an error, so success is judged
    // by a folder being there, and *made tells the two cases apart. After a failed creation the
    // second test is skipped, which keeps the cause in failed for the message below.
    if (!failed && fs::is_directory(fileSystemPath(folder), failed)) return 0;
    const std::error_condition cause = failed.default_error_condition();
    // A drive (Windows' root names; POSIX has none) that is not there is said as such: the
    // system's causes for it vary (a name not valid, a path not found).
    const fs::path drive = pathOfText(absolutePath(folder)).root_name();
    std::error_code unseen;
    // Two characters are a letter and a colon, as in C:, so a longer root name such as a network
    // share's is not reported as a drive.
    const bool noDrive = failed && !drive.empty() && drive.native().size() == 2 &&
                         !fs::exists(fileSystemPath(textOfPath(drive / "")), unseen);
    const std::string reason =
        noDrive                                          ? "there is no drive " + textOfPath(drive)
        : !failed                                        ? errorText(ENOTDIR)
        : failed == std::errc::no_such_file_or_directory ? "the folder above it does not exist"
        : cause.category() == std::generic_category()    ? errorText(cause.value())
                                                         : failed.message();
    showError("cannot make the folder " + shownPath(folder) + ": " + reason);
    return exitFailed;
}

void sayWritten(const std::string& path) {
    if (isStandardOutput(path)) return;
    std::printf("%s\n", shownPath(path).c_str());
}

std::string writeWholeFile(const std::string& path, bool overwrite,
                           const std::function<bool(std::FILE*)>& write) {
    FileReplacement file;
    if (const int error = file.open(path)) return reasonOf(error);
    // Cleared so that a value left by an earlier call is not taken for the reason write failed;
    // zero afterwards means that no cause is known.
    errno = 0;
    if (!write(file.stream())) {
        const int error = errno;
        return error != 0 ? reasonOf(error) : "the file could not be written";
    }
    // Reached only when write succeeded, so a failed write leaves an existing file at path
    // untouched. Here overwrite decides whether such a file may be replaced.
    if (const int error = file.commit(overwrite)) return reasonOf(error);
    return "";
}

std::string moveWholeFile(const std::string& from, const std::string& path, bool overwrite) {
    const int error = moveFileWhole(from, path, overwrite);
    return error == 0 ? "" : reasonOf(error);
}
