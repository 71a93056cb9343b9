#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

PendingOutput::~PendingOutput() {
    if (!temporary.empty()) (void)std::remove(temporary.c_str());
}

bool PendingOutput::begin(const std::string& path, bool overwrite, std::string& failure) {
    std::error_code error;
    if (!overwrite && fs::exists(path, error)) {
        failure = path + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        failure = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file for its owner alone; the output gets the mode of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    close(fd);
    temporary = name;
    final = path;
    return true;
}

bool PendingOutput::commit(std::string& failure) {
    if (std::rename(temporary.c_str(), final.c_str()) != 0) {
        failure = "cannot rename " + temporary + " to " + final + ": " + std::strerror(errno);
        return false;
    }
    temporary.clear();
    return true;
}
