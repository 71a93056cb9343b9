/*
 * Gives tests a scratch directory, writes and reads whole files in it, and turns error reports
 * into values to compare. A report can be taken apart only if its catalogue was loaded first,
 * because the parser relies on the exact wording that the catalogue's templates produce. Setup
 * failures throw, so a test never goes on with a missing directory or a truncated file.
 */
#include "support/file_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "messages/catalogue.h"
#include "messages/report.h"
#include "support/process.h"
#include "system/files.h"
#include "system/folders.h"

TemporaryDirectory::TemporaryDirectory() {
    int failed = 0;
    const std::string made =
        makeUniqueDirectory(std::filesystem::temp_directory_path().string(), "xkd-test-", &failed);
    if (made.empty()) throw std::runtime_error("no temporary directory");
    // The host's '/' form on every system (C:/Users/... on Windows).
    root = std::filesystem::path(made).generic_string();
}

// Through the wide seam: std::filesystem's removal cannot list a folder beyond 260 characters on
// Windows, and would leave the whole directory behind.
TemporaryDirectory::~TemporaryDirectory() {
    (void)removeTree(root);
}

namespace {
std::string withBackslashes(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}
}  // namespace

std::string TemporaryDirectory::systemForm() const {
    return withBackslashes(root);
}
std::string TemporaryDirectory::systemForm(const std::string& name) const {
    return withBackslashes(file(name));
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    // An empty vector's data() may be null, so fwrite is skipped; fopen has already left an empty
    // file.
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    if (written != bytes.size()) throw std::runtime_error("short write " + path);
}

void loadCodeCatalogue() {
    // Kind X has no word, so the error template "%s%s" leaves just the entry's text.
    std::string catalogue =
        "T X E-1 P\n"
        "T X E-3 %s%s\n"
        "T X E-4 [fallback %s %d]\n";
    for (int code : {102, 103, 106, 107, 108, 110, 111, 114, 115, 120, 121, 124}) {
        catalogue += "E X E" + std::to_string(code) + " [%s]\n";
    }
    if (loadCatalogue(catalogue.c_str(), 'E') != 0) throw std::runtime_error("catalogue");
}

// With [foo] titled "P 102", the separator is found at 4 and is 12 long, so the code starts at 16
// and the result is {102, "foo"}.
Report lastReport() {
    const std::string text = messageBuffer;
    if (text.empty()) return {};
    const std::string middle = "] titled \"P ";
    // The last match is taken, so a text that itself contains the separator stays whole.
    const std::size_t split = text.rfind(middle);
    const std::size_t codeStart = split + middle.size();
    if (text.front() != '[' || split == std::string::npos || text.back() != '"' ||
        codeStart >= text.size() - 1) {
        return {-1, text};
    }
    const std::string code = text.substr(codeStart, text.size() - 1 - codeStart);
    if (code.find_first_not_of("-0123456789") != std::string::npos) return {-1, text};
    return {std::stoi(code), text.substr(1, split - 1)};
}

// A file that cannot be opened gives "", just as an empty one does.
std::string wholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
