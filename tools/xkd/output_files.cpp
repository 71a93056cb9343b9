/*
 * Decides whether a path may be written, then puts the finished file there. checkOutput shows its
 * own error and returns an exit status, while the write and move functions return the reason as
 * text and show nothing. They take overwrite again because a file can appear at the path after the
 * check.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "report_display.h"
#include "system/file_replacement.h"

namespace fs = std::filesystem;

void addOverwriteOption(CLI::App& command, bool& overwrite) {
    command.add_flag("-y,--overwrite", overwrite, "Replace output files that exist already");
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code failed;
    if (fs::equivalent(a, b, failed)) return true;
    // equivalent needs files that exist, so for an output not made yet the normalized full paths
    // decide: out/../a and a still match.
    const fs::path fullA = fs::absolute(a, failed).lexically_normal();
    const fs::path fullB = fs::absolute(b, failed).lexically_normal();
    return !failed && fullA == fullB;
}

}  // namespace

std::string reasonOf(int error) {
    if (error == EEXIST) return "the file exists (-y or --overwrite replaces it)";
    return std::strerror(error);
}

int checkOutput(const std::string& path, bool overwrite, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (!sameFile(path, input)) continue;
        showError(path + " is one of the inputs and is never written over");
        return exitUsage;
    }
    std::error_code failed;
    // This looks at a link itself, so one whose target is gone still counts as existing and needs
    // -y.
    const fs::file_status status = fs::symlink_status(path, failed);
    if (!overwrite && fs::exists(status)) {
        showError(path + " exists; -y (--overwrite) replaces it");
        return exitFailed;
    }
    if (fs::is_directory(status)) {
        showError(path + " is a directory");
        return exitFailed;
    }
    return 0;
}

std::string writeWholeFile(const std::string& path, bool overwrite,
                           const std::function<bool(std::FILE*)>& write) {
    FileReplacement file;
    if (const int error = file.open(path)) return reasonOf(error);
    // Cleared so that an error left by earlier work is not given as the reason when the callback
    // fails without setting errno.
    errno = 0;
    if (!write(file.stream())) {
        const int error = errno;
        return error != 0 ? reasonOf(error) : "the file could not be written";
    }
    if (const int error = file.commit(overwrite)) return reasonOf(error);
    return "";
}

std::string moveWholeFile(const std::string& from, const std::string& path, bool overwrite) {
    const int error = moveFileWhole(from, path, overwrite);
    return error == 0 ? "" : reasonOf(error);
}
