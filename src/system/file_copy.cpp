/*
 * Copies a file through a 64 KiB buffer into a replacement still being written; committing or
 * discarding it is left to the caller.
 */
#include <cerrno>
#include <cstdio>
#include <string>

#include "system/file_replacement.h"
#include "system/files.h"

int copyInto(const std::string& from, FileReplacement& to) {
    std::FILE* in = openFile(from, "rb");
    if (in == nullptr) return errno;
    char buffer[1 << 16];
    int error = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        if (std::fwrite(buffer, 1, n, to.stream()) != n) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    // fread returns 0 at the end and on a read error alike.
    if (error == 0 && std::ferror(in)) error = EIO;
    std::fclose(in);
    return error;
}
