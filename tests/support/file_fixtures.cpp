#include "support/file_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "messages/catalogue.h"
#include "messages/report.h"

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xkd-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    root = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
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
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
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

Report lastReport() {
    const std::string text = messageBuffer;
    if (text.empty()) return {};
    static const std::regex shape(R"re(^\[(.*)\] titled "P (-?[0-9]+)"$)re");
    std::smatch parts;
    if (!std::regex_match(text, parts, shape)) return {-1, text};
    return {std::stoi(parts[2].str()), parts[1].str()};
}
