#pragma once
// The collections of the `xkd collection plan` and `run` tests: small documents in folders of
// their own, the records of an output folder's ledgers, and a run of the tool over one share.
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"
#include "xkd_runner.h"

namespace make_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline std::vector<Json> jsonLines(const std::string& path) {
    std::vector<Json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

// Every record of every ledger of OUT.
inline std::vector<Json> ledgerRecords(const std::string& out) {
    std::vector<Json> records;
    std::error_code failed;
    for (const auto& e : fs::directory_iterator(out + "/ledger", failed)) {
        for (Json& r : jsonLines(e.path().string())) records.push_back(std::move(r));
    }
    return records;
}

inline std::map<std::string, int> doneCounts(const std::string& out) {
    std::map<std::string, int> counts;
    for (const Json& r : ledgerRecords(out)) {
        if (r["status"] == "done") ++counts[r["path"].get<std::string>()];
    }
    return counts;
}

// A small document of one sheet of `frames` frames, its pictures coloured by `colour`; with
// volumeSize, spread over several volumes.
inline void writeSmallDocument(const std::string& folder, const std::string& name, uint8_t colour,
                               int frames = 3, std::size_t volumeSize = 0, int rate = 12) {
    fs::create_directories(folder);
    DocumentSpec doc = blockDocument({colour, uint8_t(colour + 1), uint8_t(colour + 2)});
    doc.fileName = name;
    std::vector<int> cells;
    for (int f = 0; f < frames; ++f) cells.push_back(f % 3);
    doc.sheets.push_back(sheetOf(1, cells, rate));
    doc.volumeSize = volumeSize;
    writeDocument(doc, folder);
}

// A collection: documents of any name, one of several volumes, one whose sheet no movie can
// take (a rate beyond 600 frames a second), a file that is no document, and two documents of
// one name.
inline void writeCollection(const TemporaryDirectory& dir) {
    writeSmallDocument(dir.file("cd/anim"), "WALK.KD", 1);
    writeSmallDocument(dir.file("cd/anim"), "run.dat", 4);
    writeSmallDocument(dir.file("cd/other"), "WALK.KD", 7);
    writeSmallDocument(dir.file("cd/long"), "LONG.KD", 10, 3, 1500);
    writeSmallDocument(dir.file("cd"), "broken.kd", 13, 3, 0, 700);
    writeWholeFile(dir.file("cd/notes.txt"), "not a document\n");
}

class CollectionRun : public testing::Test {
  protected:
    void SetUp() override {
        writeCollection(dir);
        ASSERT_EQ(runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl"}).status, 0);
    }
    ToolRun runShare(const std::string& shard = "0/1", const std::string& out = "OUT") {
        return runXkd(dir, {"collection", "run", "plan.jsonl", "--out", out, "--shard", shard,
                            "--formats", formats, "--jobs", "2"});
    }
    // The times of the outputs of the documents that are done (the failed one is tried again).
    std::map<std::string, fs::file_time_type> outputTimes(const std::string& out = "OUT") {
        std::map<std::string, fs::file_time_type> times;
        for (const auto& e : fs::recursive_directory_iterator(dir.file(out + "/data"))) {
            if (e.path().string().find("broken.kd") != std::string::npos) continue;
            times[e.path().string()] = fs::last_write_time(e.path());
        }
        return times;
    }
    const TemporaryDirectory dir;
    const std::string formats = "mov,mp4,png,info,original";
};

}  // namespace make_test
