#include "input_files.h"

#include <algorithm>
#include <filesystem>

#include "system/files.h"

InputRead readInputStream(std::FILE* in, std::string& text, std::size_t limit) {
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        if (n > limit - std::min(limit, text.size())) return InputRead::tooLarge;
        text.append(chunk, n);
    }
    return std::ferror(in) == 0 ? InputRead::whole : InputRead::failed;
}

InputRead readInputFile(const std::string& path, std::string& text, std::size_t limit) {
    int error = 0;
    std::FILE* in = openInputFile(path, &error);
    if (in == nullptr) return error == inputNotAFile ? InputRead::notAFile : InputRead::failed;
    const InputRead read = readInputStream(in, text, limit);
    std::fclose(in);
    return read;
}

std::string specialFileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (fs::is_fifo(status)) return "a FIFO";
    if (fs::is_character_file(status) || fs::is_block_file(status)) return "a device";
    if (fs::is_socket(status)) return "a socket";
    return fs::is_other(status) ? "not a file" : "";
}

std::string mebibytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}
