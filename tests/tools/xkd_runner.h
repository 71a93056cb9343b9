#pragma once
// Runs the built `xkd` tool as a user would: in a directory of its own, with a script file, and
// gives back its exit status, standard output and standard error.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_fixtures.h"

inline void writeWholeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// `xkd ARGUMENTS` run with `directory` as the current directory, standard input from the file
// `input` in it (or from nothing).
inline ToolRun runXkd(const TemporaryDirectory& directory,
                      const std::vector<std::string>& arguments, const std::string& input = "") {
    return runTool(XKD_CLI_PATH, arguments, input.empty() ? "" : directory.file(input),
                   directory.path());
}

// `xkd run --json` of a script; the records parsed, one per line of output.
inline ToolRun runScript(const TemporaryDirectory& directory, const std::string& script,
                         std::vector<nlohmann::json>* records = nullptr,
                         std::vector<std::string> options = {"--json"}) {
    writeWholeFile(directory.file("script.xks"), script);
    options.insert(options.begin(), "run");
    options.push_back("script.xks");
    ToolRun run = runXkd(directory, options);
    if (records != nullptr) {
        records->clear();
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            records->push_back(nlohmann::json::parse(line));
        }
    }
    return run;
}

// A JSON text of the tool back to bytes: a code point up to U+00FF is the byte of its value and
// any other one its UTF-8 sequence. (A character of U+0080 to U+00FF that the text held as UTF-8
// comes back as one byte: the JSON form does not tell the two apart.)
inline std::string bytesOf(const nlohmann::json& text) {
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 2 && lead < 0xC4) {  // U+0080 to U+00FF
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            bytes.push_back(static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F)));
        } else {
            bytes.append(utf8, i, length);
        }
        i += length;
    }
    return bytes;
}
