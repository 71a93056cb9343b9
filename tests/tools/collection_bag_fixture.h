#pragma once
// Output folders of `xkd collection` made by hand, for the status, bag and verify tests: a plan,
// ledger lines and data files, so that each test shows the records that matter.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "collection_digests.h"
#include "support/process.h"
#include "xkd_runner.h"

namespace collection_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline std::string digestOf(const std::string& bytes) {
    return sha256Of(bytes);
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An output folder with the plan of `documents` (each a path and the bytes of its one volume)
// and the skipped files, ledger files written line by line, and data files.
class Collection {
  public:
    struct Document {
        std::string path;
        std::string bytes;
    };

    // The documents take their indexes in the byte order of their paths, as in a plan.
    Collection(std::vector<Document> documents, int skipped) : documents(std::move(documents)) {
        std::sort(this->documents.begin(), this->documents.end(),
                  [](const Document& a, const Document& b) { return a.path < b.path; });
        std::string plan =
            R"({"kind":"plan","version":1,"xkd":"0.1","made":"2027-01-03T18:00:00Z",)"
            R"("documents":)" +
            std::to_string(this->documents.size()) + R"(,"skipped":)" + std::to_string(skipped) +
            "}\n";
        std::vector<std::pair<std::string, std::string>> lines;
        for (std::size_t i = 0; i < this->documents.size(); ++i) {
            const Document& d = this->documents[i];
            const std::string name = d.path.substr(d.path.rfind('/') + 1);
            Json line = {{"kind", "document"},
                         {"index", i},
                         {"path", d.path},
                         {"source", "/media/" + d.path},
                         {"size", d.bytes.size()},
                         {"sha256", digestOf(d.bytes)},
                         {"volumes", {{{"name", name}, {"source", "/media/" + d.path}}}},
                         {"header", {{"title", name}, {"sheets", 1}}}};
            lines.emplace_back(d.path, line.dump());
        }
        for (int s = 0; s < skipped; ++s) {
            const std::string path = "cd1/readme" + std::to_string(s) + ".txt";
            lines.emplace_back(path, Json{{"kind", "skipped"},
                                          {"path", path},
                                          {"source", "/media/" + path},
                                          {"reason", "not a document"}}
                                         .dump());
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& [path, line] : lines) plan += line + "\n";
        writeWholeFile(file("plan.jsonl"), plan);
        fs::create_directories(file("ledger"));
        fs::create_directories(file("claims"));
    }

    const std::string& out() const { return dir.path(); }
    std::string file(const std::string& relative) const { return dir.file(relative); }

    // Writes the document's outputs (its volume and one movie of `movie` bytes) under data/ and
    // gives its record, done, of the input as planned.
    Json convert(std::size_t index, const std::string& movie, const std::string& finished) {
        const Document& d = documents.at(index);
        const std::string folder = "data/" + d.path;
        const std::string name = d.path.substr(d.path.rfind('/') + 1);
        fs::create_directories(file(folder + "/original"));
        writeWholeFile(file(folder + "/original/" + name), d.bytes);
        writeWholeFile(file(folder + "/sheet-0.mov"), movie);
        Json record = recordOf(index, "done", finished);
        record["outputs"] = {{{"path", folder + "/sheet-0.mov"},
                              {"size", movie.size()},
                              {"sha256", digestOf(movie)}},
                             {{"path", folder + "/original/" + name},
                              {"size", d.bytes.size()},
                              {"sha256", digestOf(d.bytes)}}};
        return record;
    }

    Json recordOf(std::size_t index, const std::string& status, const std::string& finished,
                  const std::string& share = "0/1") const {
        const Document& d = documents.at(index);
        Json record = {{"kind", "document"},
                       {"index", index},
                       {"path", d.path},
                       {"share", share},
                       {"status", status},
                       {"input", {{"sha256", digestOf(d.bytes)}, {"size", d.bytes.size()}}},
                       {"outputs", Json::array()},
                       {"xkd", "0.1"},
                       {"finished", finished}};
        if (status == "failed") record["reason"] = "the document cannot be read";
        return record;
    }

    // Appends the lines to OUT/ledger/NAME as they are (each is given its '\n' unless `cut`).
    void appendLines(const std::string& name, const std::vector<std::string>& lines,
                     bool cut = false) {
        std::string text = wholeFile(file("ledger/" + name));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (!cut || i + 1 < lines.size()) text += "\n";
        }
        writeWholeFile(file("ledger/" + name), text);
    }
    void append(const std::string& name, const std::vector<Json>& records) {
        std::vector<std::string> lines;
        for (const Json& r : records) lines.push_back(r.dump());
        appendLines(name, lines);
    }

    // All documents done, each by one record in one ledger file.
    void convertAll() {
        std::vector<Json> records;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            records.push_back(convert(i, "movie of " + documents[i].path, "2027-01-04T10:00:00Z"));
        }
        append("share-0-of-1.n1.100.jsonl", records);
    }

    ToolRun xkd(const std::vector<std::string>& arguments) const {
        return runTool(XKD_CLI_PATH, arguments);
    }

  private:
    TemporaryDirectory dir;
    std::vector<Document> documents;
};

inline std::vector<Collection::Document> someDocuments(int n) {
    std::vector<Collection::Document> documents;
    for (int i = 0; i < n; ++i) {
        documents.push_back({"cd1/anim/walk" + std::to_string(i) + ".kd",
                             "volume bytes of document " + std::to_string(i)});
    }
    return documents;
}

}  // namespace collection_test
