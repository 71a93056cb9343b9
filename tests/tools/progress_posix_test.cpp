// Progress on a terminal: a line with the frames done of the total, the percentage, the rate and
// the time left, rewritten in place (after a bare carriage return when TERM is dumb).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "make_fixture.h"
#include "terminal_runner.h"

namespace make_test {
namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Progress, aTerminalSeesTheFramesThePercentageAndTheRate) {
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "NOISE.KD", 20, 7);
    const struct {
        std::vector<std::string> args;
        const char* what;
    } commands[] = {
        {{"export", dir.file("NOISE.KD"), "--work", dir.path(), "-y"}, "frames encoded"},
        {{"frames", dir.file("NOISE.KD"), "--out", dir.file("frames"), "-y"}, "frames written"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.args[0]);
        const TerminalRun run = runInTerminal(c.args);
        EXPECT_EQ(run.status, 0) << run.screen;
        const std::string prefix = "xkd " + c.args[0] + ": ";
        EXPECT_TRUE(holds(run.screen, "\r\033[2K" + prefix + "20 of 20 " + c.what + " (100%), "))
            << run.screen;
        EXPECT_TRUE(holds(run.screen, " frames/s")) << run.screen;

        const TerminalRun dumb = runInTerminal(c.args, "dumb");
        EXPECT_EQ(dumb.status, 0) << dumb.screen;
        EXPECT_TRUE(holds(dumb.screen, "\r" + prefix + "20 of 20 " + c.what + " (100%)"))
            << dumb.screen;
        EXPECT_FALSE(holds(dumb.screen, "\033")) << dumb.screen;

        const TerminalRun quiet =
            runInTerminal({c.args[0], c.args[1], c.args[2], c.args[3], "-y", "-q"});
        EXPECT_EQ(quiet.status, 0) << quiet.screen;
        EXPECT_FALSE(holds(quiet.screen, c.what)) << quiet.screen;
    }
}

// With more documents than the terminal has rows, the rows show the exports under way, not only
// the documents that are finished.
TEST(Progress, aBatchTallerThanTheTerminalShowsTheExportsUnderWay) {
    const TemporaryDirectory dir, work;
    writeSlowDocument(dir, "A.KD", 20, 7);
    std::vector<std::string> args = {"export"};
    for (const char* name : {"a.kd", "b.kd", "c.kd", "d.kd"}) {
        std::filesystem::copy_file(dir.file("A.KD"), dir.file(name));
        args.push_back(dir.file(name));
    }
    args.insert(args.end(), {"--work", work.path(), "--jobs", "2"});
    const TerminalRun run = runInTerminal(args, "xterm", 3);
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(holds(run.screen, "frames encoded (")) << run.screen;
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_TRUE(
            holds(run.screen, dir.file(name) + ".kd: written as " + work.file(name) + ".mov"))
            << run.screen;
    }
}

}  // namespace
}  // namespace make_test
