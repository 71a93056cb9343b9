// The paths and causes the tool's messages give are in the system's own form: '\' separators on
// Windows, whatever separators the user typed, the plug-in's reports included; a missing folder
// or drive said as such (never "Permission denied"); and --help naming where the plug-in is
// looked for on that system. On POSIX the same messages keep '/' and strerror's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/movie_fixture.h"
#include "support/process.h"
#include "xkd_runner.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A path of the test's folder as the tool shows it.
std::string shown(const TemporaryDirectory& dir, const std::string& name) {
#ifdef _WIN32
    return dir.systemForm(name);
#else
    return dir.file(name);
#endif
}

struct MessageCase {
    const char* fault;
    std::vector<std::string> arguments;  // DIR/ is the test's folder, in its '/' form
    std::string expected;                // the whole of standard error; DIR\ in the shown form
};

std::string expand(const TemporaryDirectory& dir, std::string text, bool asShown) {
    for (std::size_t at = text.find("DIR/"); at != std::string::npos; at = text.find("DIR/")) {
        const std::size_t end = text.find_first_of(" :", at);
        const std::string name = text.substr(at + 4, end == std::string::npos ? end : end - at - 4);
        text.replace(at, 4 + name.size(), asShown ? shown(dir, name) : dir.file(name));
    }
    return text;
}

TEST(SystemFormMessages, pathsAndCausesAreInTheSystemsForm) {
    const TemporaryDirectory dir;
    DocumentSpec spec = blockDocument({4, 2});
    spec.fileName = "DOC.KD";
    spec.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    writeDocument(spec, dir.path());
    const std::vector<MessageCase> cases = {
        {"a missing folder read as a refusal",
         {"export", "DIR/DOC.KD", "-o", "DIR/missing/m.mov"},
         "xkd export: cannot write DIR/missing/m.mov: the folder DIR/missing does not exist\n"},
        {"a missing folder above a work folder",
         {"export", "DIR/DOC.KD", "--work", "DIR/missing/work"},
         "xkd export: cannot make the folder DIR/missing/work: the folder above it does not "
         "exist\n"},
        {"the plug-in's report of a missing document in '/' form",
         {"info", "DIR/ABSENT.KD"},
         "xkd info: error 103: The document DIR/ABSENT.KD does not exist.\n"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(expand(dir, a, false));
        const ToolRun run = runXkd(dir, arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.err, expand(dir, c.expected, true));
    }
}

#ifdef _WIN32
TEST(SystemFormMessages, aMissingDriveIsSaidAsSuch) {
    const TemporaryDirectory dir;
    DocumentSpec spec = blockDocument({4, 2});
    spec.fileName = "DOC.KD";
    spec.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    writeDocument(spec, dir.path());
    std::string drive;
    for (char letter = 'Q'; letter <= 'Y' && drive.empty(); ++letter) {
        if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0)
            drive = std::string(1, letter) + ":";
    }
    ASSERT_FALSE(drive.empty()) << "every letter from Q: to Y: is a drive";
    const ToolRun movie = runXkd(dir, {"export", "DOC.KD", "-o", drive + "/nope/m.mov"});
    EXPECT_EQ(movie.err, "xkd export: cannot write " + drive + "\\nope\\m.mov: the folder " +
                             drive + "\\nope does not exist\n");
    const ToolRun frames = runXkd(dir, {"frames", "DOC.KD", "--out", drive + "\\pictures"});
    EXPECT_EQ(frames.err, "xkd frames: cannot make the folder " + drive +
                              "\\pictures: there is no drive " + drive + "\n");
}
#endif

TEST(SystemFormMessages, pluginHelpNamesWhereThePluginIsOnThisSystem) {
    const TemporaryDirectory dir;
    const ToolRun help = runXkd(dir, {"export", "--help"});
    EXPECT_EQ(help.status, 0);
#ifdef _WIN32
    EXPECT_NE(help.out.find("(default: xkd.dll beside xkd.exe)"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("lib/xkd"), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("libxkd.so beside xkd, or in ../lib/xkd when xkd is installed"),
              std::string::npos)
        << help.out;
#endif
}

}  // namespace
