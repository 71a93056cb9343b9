// The folder walk of `xkd collection plan` over what a POSIX folder may hold besides files and
// folders: links to folders are listed and never entered (a link back up would never end), links
// to files are the files they lead to, and FIFOs and links that lead nowhere are no files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "movie/movie_fixture.h"
#include "xkd_runner.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::map<std::string, Json> planLines(const std::string& plan) {
    std::map<std::string, Json> byPath;
    std::ifstream in(plan);
    std::string line;
    std::getline(in, line);  // the plan's own record
    while (std::getline(in, line)) {
        const Json record = Json::parse(line);
        byPath[record["path"].get<std::string>()] = record;
    }
    return byPath;
}

TEST(CollectionPlanWalk, linksAndSpecialFilesAreListedWithTheirReasonAndNeverFollowed) {
    const TemporaryDirectory dir;
    DocumentSpec spec = blockDocument({3, 4});
    spec.fileName = "WALK.KD";
    spec.sheets.push_back(sheetOf(1, {0, 1}));
    fs::create_directories(dir.file("cd/anim/deep"));
    fs::create_directories(dir.file("elsewhere"));
    const std::string document = writeDocument(spec, dir.file("cd/anim/deep")).front();
    writeDocument(spec, dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("cd/linked"));
    fs::create_directory_symlink("..", dir.file("cd/anim/up"));
    fs::create_symlink(document, dir.file("cd/alias.kd"));
    fs::create_symlink(dir.file("nothing"), dir.file("cd/dangling"));
    ASSERT_EQ(mkfifo(dir.file("cd/pipe").c_str(), 0600), 0);

    const ToolRun run = runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, Json> byPath = planLines(dir.file("plan.jsonl"));

    struct Expected {
        const char* path;
        const char* kind;
        const char* reason;  // "" for a document
    };
    const Expected expected[] = {
        {"cd/alias.kd", "document", ""},
        {"cd/anim/deep/WALK.KD", "document", ""},
        {"cd/anim/up", "skipped", "a link to a folder, which is not followed"},
        {"cd/dangling", "skipped", "not a file"},
        {"cd/linked", "skipped", "a link to a folder, which is not followed"},
        {"cd/pipe", "skipped", "not a file"},
    };
    std::vector<std::string> paths;
    for (const auto& [path, record] : byPath) paths.push_back(path);
    std::vector<std::string> expectedPaths;
    for (const Expected& e : expected) expectedPaths.push_back(e.path);
    EXPECT_EQ(paths, expectedPaths) << "nothing under a linked folder, each name once";
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const auto found = byPath.find(e.path);
        if (found == byPath.end()) continue;
        EXPECT_EQ(found->second.value("kind", ""), e.kind);
        if (*e.reason != '\0') {
            EXPECT_EQ(found->second.value("reason", ""), e.reason);
        }
    }
    // A document's source is the name the walk found, not the file a link leads to.
    EXPECT_EQ(byPath.at("cd/alias.kd").value("source", ""), dir.file("cd/alias.kd"));
    EXPECT_EQ(byPath.at("cd/anim/deep/WALK.KD").value("source", ""), document);
}

}  // namespace
