// An installed xkd: `cmake --install` into a prefix of its own puts the tool in bin/, the plug-in
// in lib/xkd/ and the catalogue in share/xkd/, and the installed tool finds both from there, away
// from the build tree: it makes and exports the example document, lists the plug-in's table and
// words its reports with the installed catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "make_fixture.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;

TEST(Install, theInstalledToolFindsItsPluginAndCatalogueAndExportsTheExample) {
    const TemporaryDirectory prefix, work;
    const ToolRun install =
        runTool(XKD_CMAKE_COMMAND, {"--install", XKD_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"bin/xkd", "lib/xkd/libxkd.so", "share/xkd/catalogue.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.file(file))) << file;
    }
    const std::string xkd = prefix.file("bin/xkd");

    const ToolRun table = runTool(xkd, {"table"}, "", work.path());
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')), "Template Xternals");

    const ToolRun made =
        runTool(xkd, {"make", std::string(XKD_SOURCE_DIR) + "/examples/bounce.json", "-o",
                      work.file("BOUNCE.KD")});
    ASSERT_EQ(made.status, 0) << made.err;
    const ToolRun exported = runTool(xkd, {"export", "BOUNCE.KD"}, "", work.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_FALSE(exported.out.empty());
    const fs::path movie = fs::path(work.path()) / exported.out.substr(0, exported.out.find('\n'));
    EXPECT_GT(fs::file_size(movie), 10000u) << movie;

    // Without the catalogue beside it or in the build tree, a report is still worded: the
    // installed catalogue is the one found.
    const ToolRun missing = runTool(xkd, {"info", "none.kd"}, "", work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "xkd info: error 103: The document none.kd does not exist.\n");
}

}  // namespace
}  // namespace make_test
