// What the tool's outputs survive on every system: outputs that exist already (kept unless -y
// asks) or are the command's own inputs (its document's every volume, its manifest and pictures,
// never written over), and a work folder that does not exist, which is made. (Killed exports,
// full disks, links, devices, FIFOs: output_safety_posix_test.cpp.)
#include <filesystem>
#include <string>
#include <vector>

#include "output_safety_fixture.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;

TEST(OutputSafety, anOutputThatExistsOrIsAnInputIsRefused) {
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 4);
    writePng(dir.file("p.png"), Picture(8, 8));
    writeWholeFile(
        dir.file("m.json"),
        R"({"pictures": [{"name": "p", "file": "p.png"}], "sheets": [{"frames": [["p"]]}]})");
    writeWholeFile(dir.file("kept.mov"), "a user's own file");
    writeWholeFile(dir.file("mirl0.mov"), "a user's own file");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
        const char* untouched;
    };
    const Case cases[] = {
        {"export over a file", {"export", "small.kd", "-o", "kept.mov"}, 1, "exists", "kept.mov"},
        {"export over mirl0.mov", {"export", "small.kd"}, 1, "exists", "mirl0.mov"},
        {"export over its document",
         {"export", "small.kd", "-o", "small.kd", "-y"},
         2,
         "input",
         "small.kd"},
        {"make over its manifest", {"make", "m.json", "-o", "m.json", "-y"}, 2, "input", "m.json"},
        {"make over a picture", {"make", "m.json", "-o", "p.png", "-y"}, 2, "input", "p.png"},
        {"make over a file", {"make", "m.json", "-o", "kept.mov"}, 1, "exists", "kept.mov"},
        {"frames over its document", {"frames", "small.kd", "--out", "."}, 0, "", "small.kd"},
        {"frames over frames", {"frames", "small.kd", "--out", "."}, 1, "exists", "frame-0001.png"},
        {"a frame over a file",
         {"frames", "small.kd", "--frames", "2", "-o", "kept.mov"},
         1,
         "exists",
         "kept.mov"},
        {"a frame over its document",
         {"frames", "small.kd", "--frames", "2", "-o", "small.kd", "-y"},
         2,
         "input",
         "small.kd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = fileBytes(dir.file(c.untouched));
        const ToolRun run = runXkd(dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(fileBytes(dir.file(c.untouched)) == before);
    }
}

// Every volume a load of the document opens is one of its inputs: no command writes over one,
// -y or not, nor over a volume the load found missing.
TEST(OutputSafety, everyVolumeOfTheDocumentIsAnInputOfEveryCommand) {
    const TemporaryDirectory dir;
    ASSERT_NO_FATAL_FAILURE(writeVolumeDocuments(dir));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* kept;
    };
    const Case cases[] = {
        {"the sheet movie over the second volume", {"export", "vol.kd", "-o", "vol.2"}, "vol.2"},
        {"a gif over the third", {"export", "vol.kd", "--format", "gif", "-o", "vol.3"}, "vol.3"},
        {"a sound over the second", {"sound", "vol.kd", "-o", "vol.2"}, "vol.2"},
        {"frames over the document", {"frames", "frame-0001.png", "--out", "."}, "frame-0001.png"},
        {"a movie at a missing volume's name", {"export", "gap.kd", "-o", "gap.2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = c.kept != nullptr ? fileBytes(dir.file(c.kept)) : Bytes{};
        std::vector<std::string> args = c.args;
        args.push_back("-y");
        const ToolRun run = runXkd(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("is one of the inputs and is never written over"), std::string::npos)
            << run.err;
        if (c.kept != nullptr) {
            EXPECT_TRUE(fileBytes(dir.file(c.kept)) == before);
        } else {
            EXPECT_FALSE(fs::exists(dir.file("gap.2")));
        }
    }
    // The document still loads whole.
    const ToolRun info = runXkd(dir, {"info", "vol.kd", "--sheets", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["volumes"].size(), 3u);
    EXPECT_EQ(runXkd(dir, {"frames", "vol.kd", "--out", "frames"}).err, "");
}

// A work folder that does not exist is made, for every format, as the guide says.
TEST(OutputSafety, aMissingWorkFolderIsMadeForEveryFormat) {
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 2);
    for (const std::string format : {"mov", "mp4", "gif"}) {
        SCOPED_TRACE(format);
        const std::string work = "new-" + format;
        const ToolRun run = runXkd(dir, {"export", "small.kd", "--format", format, "--work", work});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(dir.file(work + "/mirl0." + format)));
    }
}

}  // namespace
}  // namespace make_test
