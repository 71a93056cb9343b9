// One memory budget for every block of the allocation seam: what passes it fails like any other
// allocation, and what is released is given back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "movie/movie_fixture.h"
#include "support/file_fixtures.h"
#include "support/process.h"

namespace {

TEST(MemoryBudget, anAmountIsBytesOrKMOrG) {
    struct Case {
        const char* text;
        bool read;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"123", true, 123},
        {"64K", true, 64 << 10},
        {"512m", true, 512u << 20},
        {"2G", true, std::size_t(2) << 30},
        {"0", true, 0},
        {"", false, 0},
        {"K", false, 0},
        {"12KB", false, 0},
        {"1T", false, 0},
        {"-1", false, 0},
        {" 5", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t bytes = 7;
        EXPECT_EQ(parseMemoryAmount(c.text, &bytes), c.read);
        if (c.read) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    std::size_t bytes = 0;
    EXPECT_FALSE(parseMemoryAmount(nullptr, &bytes));
}

TEST(MemoryBudget, blocksPastTheBudgetFailAndReleasedBlocksAreGivenBack) {
    const std::size_t saved = memoryBudget();
    const std::size_t start = memoryInUse();
    setMemoryBudget(start + (1 << 20));
    void* a = allocateMemory(600 << 10);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(memoryInUse(), start + (600 << 10));
    EXPECT_EQ(allocateMemory(600 << 10), nullptr);
    EXPECT_EQ(allocateZeroedMemory(600 << 10), nullptr);
    EXPECT_EQ(resizeMemory(a, 1200 << 10), nullptr) << "a block never grows past the budget";
    void* b = resizeMemory(a, 100 << 10);
    ASSERT_NE(b, nullptr);
    void* c = allocateMemory(600 << 10);
    EXPECT_NE(c, nullptr) << "a shrunk block gives its bytes back";
    releaseMemory(b);
    releaseMemory(c);
    EXPECT_EQ(memoryInUse(), start);
    setMemoryBudget(saved);
}

// The tool under a budget too small for a frame buffer: the plug-in's report and a failure,
// never an abort, and a peak far below what the document asks for.
TEST(MemoryBudget, aToolUnderATightBudgetFailsWithTheReport) {
    TemporaryDirectory dir;
    DocumentSpec doc = blockDocument({4, 2});
    doc.fileName = "small.kd";
    doc.sheets.push_back(sheetOf(1, {0, 1}));
    writeDocument(doc, dir.path());
    ToolRun run, frames;
    {
        const ScopedEnvironment budget(memoryLimitVariable, "256K");
        run = runTool(XKD_CLI_PATH, {"export", "small.kd"}, "", dir.path());
        frames = runTool(XKD_CLI_PATH, {"frames", "small.kd"}, "", dir.path());
    }
    for (const ToolRun& r : {run, frames}) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("410"), std::string::npos) << r.err;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 512 * 1024) << "KiB at the peak of a child";
}

}  // namespace
