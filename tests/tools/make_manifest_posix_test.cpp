// A manifest that names a FIFO for a picture: the tool does not open it (an open would wait for
// a writer that never comes) and fails as for any bad manifest, naming the field.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "make_fixture.h"

namespace make_test {
namespace {

TEST(MakeManifest, aFifoForAPictureIsNoRegularFileAndWritesNothing) {
    const TemporaryDirectory dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    const ToolRun run = runMake(dir, R"({"pictures": [{"name": "a", "file": "pipe.png"}]})");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("xkd make: manifest.json: pictures[0].file: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"manifest.json", "pipe.png"}));
}

}  // namespace
}  // namespace make_test
