#include "support/file_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

Report lastReport() {
    const std::string text = messageBuffer;
    if (text.empty()) return {};
    const std::string middle = "] titled \"P ";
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

namespace {
std::string wholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& stdinPath, const std::string& cwd) {
    const TemporaryDirectory outputs;
    const std::string out = outputs.file("out"), err = outputs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string input = stdinPath.empty() ? "/dev/null" : stdinPath;
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wait = 0;
        if (waitpid(pid, &wait, 0) == pid && WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = wholeFile(out);
    run.err = wholeFile(err);
    return run;
}
