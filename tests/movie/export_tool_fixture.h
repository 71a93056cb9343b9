#pragma once
// The documents and work folder of the `xkd export` tests (export_tool_test.cpp and, on a
// terminal, export_tool_posix_test.cpp); every movie left in the work folder must read cleanly.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "movie_fixture.h"

class ExportTool : public testing::Test {
  public:
    void TearDown() override { expectEveryMovieReadsCleanly(work.path()); }
    std::string write(DocumentSpec doc, const std::string& fileName) {
        doc.fileName = fileName;
        return writeDocument(doc, documents.path()).front();
    }
    // Two sheets (0: three frames, 1: four) and a sound.
    static DocumentSpec twoSheets() {
        DocumentSpec doc = blockDocument({4, 2});
        SheetSpec second = sheetOf(1, {1, 0, 1, 0});
        second.number = 1;
        doc.sheets = {sheetOf(1, {0, 1, 1}), second};
        doc.sound = SoundSpec{.samples = Bytes(4000, 0x30)};
        return doc;
    }
    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static ToolRun xkd(const std::vector<std::string>& args) { return runTool(XKD_CLI_PATH, args); }

    TemporaryDirectory documents;
    TemporaryDirectory work;
};
