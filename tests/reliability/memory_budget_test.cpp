// One memory budget for every block of the allocation seam: what passes it fails like any other
// allocation, and what is released is given back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "authoring/huffman_encoder.h"
#include "base/memory.h"
#include "movie/movie_fixture.h"
#include "support/file_fixtures.h"
#include "support/process.h"

namespace {

// The peak of the largest child so far, in bytes.
long childrenPeakBytes() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return children.ru_maxrss * 1024;
}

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
    EXPECT_LT(childrenPeakBytes(), 512 << 20) << "bytes at the peak of a child";
}

// A sound of 128 MiB from a packed block of a few bytes: a movie whose sound window is the whole
// clip (a duration of 1e-30 s places every byte before the second frame) or half of it (its
// honest duration, over a sheet half as long) holds the sound once, as the clip, while it is
// converted and written into the movie a step at a time: the export's peak stays within the
// clip and 64 MiB, where a copy of the window and a converted copy took three times the clip.
TEST(MemoryBudget, aSoundIsHeldOnceHoweverMuchOfItTheMovieTakes) {
    constexpr int64_t clipBytes = int64_t{128} << 20;
    constexpr int64_t bytesPerSecond = 49170 * 4;  // stereo, 16 bits, rate code 1
    constexpr float honestSeconds = float(clipBytes) / bytesPerSecond;
    struct Case {
        const char* what;
        float duration;
        int frames;  // at 1 frame a second
        int64_t windowBytes;
    };
    const Case cases[] = {
        {"the whole clip in the window", 1e-30f, 2, clipBytes},
        {"half the clip in the window", honestSeconds, int(honestSeconds / 2) + 1, clipBytes / 2},
    };
    const Bytes block = huffmanPack(Bytes(1, 0x20), {{0x20, uint32_t(clipBytes)}});
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes chunks;
        putSheetHeaderChunk(chunks, 12,
                            {.sheet = 0, .frameCount = c.frames, .layerCount = 1, .rate = 1});
        putSheetCellsChunk(chunks, 2, 0, std::vector<int>(size_t(c.frames), -1));
        putSoundHeaderChunk(chunks, 10,
                            {.size = clipBytes,
                             .duration = c.duration,
                             .formatByte = soundFormatByte(2, 2, 1),
                             .compressed = 1});
        putSoundDataChunk(chunks, 0, static_cast<int64_t>(block.size()), block);
        HeaderFields header;
        header.version = 13;
        header.sheetCount = 1;
        header.soundCount = 1;
        DocumentSpec layout;
        layout.fileName = "sound.kd";
        writeVolumes(layOutVolumes(layout, header, {chunks}), dir.path());

        const ToolRun run =
            runTool(XKD_CLI_PATH, {"export", "sound.kd", "-o", "sound.mov", "-y"}, "", dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const auto movieBytes = std::filesystem::file_size(dir.file("sound.mov"));
        EXPECT_GE(movieBytes, uint64_t(c.windowBytes - bytesPerSecond)) << "the window is in it";
        EXPECT_LT(movieBytes, uint64_t(c.windowBytes) + (1 << 20));
    }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
    EXPECT_LT(childrenPeakBytes(), clipBytes + (int64_t{64} << 20)) << "bytes at a child's peak";
#endif
    EXPECT_TRUE(movieReadsCleanly(dir.file("sound.mov")));
}

}  // namespace
