#pragma once
// The documents and the message tables of the tool's message tests (tool_messages_test.cpp and,
// for FIFOs, devices, read-only mounts and the C library's words, tool_messages_posix_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"

namespace make_test {

inline std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// In `dir`: walk.kd (sheet 0 of 2 frames, its own rate 12), free.kd (a sheet without a rate of
// its own), fast.kd (its own rate 700), text.kd (not a
// document), v99.kd (a version xkd does not know), short.kd (a header cut short), old/ (empty).
inline void writeDocuments(const TemporaryDirectory& dir) {
    const auto write = [&](const std::string& name, SheetSpec sheet) {
        DocumentSpec doc = blockDocument({1, 7});
        doc.fileName = name;
        doc.sheets.push_back(std::move(sheet));
        writeDocument(doc, dir.path());
    };
    write("walk.kd", sheetOf(1, {0, 1}, 12));
    SheetSpec free = sheetOf(1, {0, 1});
    free.headerChunk = 6;
    write("free.kd", free);
    write("fast.kd", sheetOf(1, {0, 1}, 700));
    writeWholeFile(dir.file("text.kd"), "this is not a document");
    writeBytes(dir.file("v99.kd"), Bytes{0x00, 0x63, 0, 0, 0, 0});
    const Bytes walk = fileBytes(dir.file("walk.kd"));
    writeBytes(dir.file("short.kd"), Bytes(walk.begin(), walk.begin() + 20));
    std::filesystem::create_directories(dir.file("old"));
}

struct MessageCase {
    std::vector<std::string> args;
    int status;
    std::string firstLine;  // of standard error
};

// Runs each case in `dir` and checks its status and that standard error is its one line.
template <typename Cases>
inline void expectOnlyLines(const TemporaryDirectory& dir, const Cases& cases) {
    for (const MessageCase& c : cases) {
        std::string command;
        for (const std::string& a : c.args) command += " " + a;
        SCOPED_TRACE(command);
        const ToolRun run = runXkd(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.firstLine + "\n");
    }
}

// The catalogue beside the tool, as the tool names it: in full (under Wine the build folder has
// the drive of the Linux root) and in the system's form.
inline const std::string catalogue =
    shownPath(std::filesystem::absolute(std::string(XKD_BINARY_DIR) + "/share/xkd/catalogue.txt"));

}  // namespace make_test
