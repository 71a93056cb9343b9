// One memory budget for every block of the allocation seam: what passes it fails like any other
// allocation, and what is released is given back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "authoring/huffman_encoder.h"
#include "base/memory.h"
#include "movie/movie_fixture.h"
#include "support/file_fixtures.h"
#include "support/process.h"
#include "tools/make_fixture.h"

namespace {

// A one-volume document of display mode 0 with the counts given and the body's chunks.
struct Counts {
    int sheets = 0, pictures = 0, sounds = 0;
};
void writeBody(const TemporaryDirectory& dir, const std::string& name, Counts counts,
               const Bytes& chunks) {
    HeaderFields header;
    header.version = 13;
    header.displayMode = 0;
    header.sheetCount = counts.sheets;
    header.pictureCount = counts.pictures;
    header.soundCount = counts.sounds;
    DocumentSpec layout;
    layout.fileName = name;
    writeVolumes(layOutVolumes(layout, header, {chunks}), dir.path());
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
        EXPECT_LT(r.peakBytes, 512 << 20) << "bytes at the tool's peak";
    }
}

// A sound of 128 MiB from a packed block of a few bytes: a movie whose sound window is the whole
// clip (a duration of 1e-30 s places every byte before the second frame) or half of it (its
// honest duration, over a sheet half as long) holds the sound once, as the clip, while it is
// converted and written into the movie a step at a time: the export's peak stays within the
// clip and 96 MiB (the player formats' libraries take about 50), where a copy of the window and a
// converted copy took up to three times the clip and more.
TEST(MemoryBudget, aSoundIsHeldOnceHoweverMuchOfItTheMovieTakes) {
    constexpr int64_t clipBytes = int64_t{128} << 20;
    [[maybe_unused]] constexpr int64_t allowance = int64_t{96} << 20;  // beside the clip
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
        writeBody(dir, "sound.kd", {.sheets = 1, .sounds = 1}, chunks);

        const ToolRun run =
            runTool(XKD_CLI_PATH, {"export", "sound.kd", "-o", "sound.mov", "-y"}, "", dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
        EXPECT_LT(run.peakBytes, clipBytes + allowance) << "bytes at the tool's peak";
#endif
        const auto movieBytes = std::filesystem::file_size(dir.file("sound.mov"));
        EXPECT_GE(movieBytes, uint64_t(c.windowBytes - bytesPerSecond)) << "the window is in it";
        EXPECT_LT(movieBytes, uint64_t(c.windowBytes) + (1 << 20));

        // A player format reads, converts and encodes the window a piece at a time as well.
        const ToolRun player = runTool(
            XKD_CLI_PATH, {"export", "sound.kd", "--format", "mkv", "-o", "sound.mkv", "-y"}, "",
            dir.path());
        ASSERT_EQ(player.status, 0) << player.err;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(player.peakBytes, clipBytes + allowance) << "bytes at the tool's peak";
#endif
    }
    // ffprobe itself, not movieReadsCleanly, which reads the whole movie into this process: the
    // tests that follow would start their tools from its peak.
    const ToolRun read = runTool(ffprobePath, {"-v", "error", dir.file("sound.mov")});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "");
}

// A clip of 128 MiB from a packed block of a few bytes, beside a sheet of two frames. `xkd sound`
// holds the clip once and hands its samples to the WAV file a piece at a time, so it keeps within
// a budget of 160 MiB where a converted copy of the clip took three times the clip; `xkd frames`
// passes over the sound's bytes, so its peak is that of the pictures alone.
TEST(MemoryBudget, soundWritesTheClipWithinTheBudgetAndFramesHoldsNoSound) {
    constexpr int64_t clipBytes = int64_t{128} << 20;
    const Bytes block = huffmanPack(Bytes(1, 0x20), {{0x20, uint32_t(clipBytes)}});
    Bytes chunks;
    putSheetHeaderChunk(chunks, 12, {.sheet = 0, .frameCount = 2, .layerCount = 1, .rate = 1});
    putSheetCellsChunk(chunks, 2, 0, {-1, -1});
    putSoundHeaderChunk(chunks, 10,
                        {.size = clipBytes,
                         .duration = float(clipBytes) / (49170 * 4),
                         .formatByte = soundFormatByte(2, 2, 1),
                         .compressed = 1});
    putSoundDataChunk(chunks, 0, static_cast<int64_t>(block.size()), block);
    TemporaryDirectory dir;
    writeBody(dir, "sound.kd", {.sheets = 1, .sounds = 1}, chunks);

    ToolRun sound;
    {
        const ScopedEnvironment budget(memoryLimitVariable, "160M");
        sound = runTool(XKD_CLI_PATH, {"sound", "sound.kd", "-o", "clip.wav"}, "", dir.path());
    }
    ASSERT_EQ(sound.status, 0) << sound.err;
    const auto wavBytes = std::filesystem::file_size(dir.file("clip.wav"));
    EXPECT_GE(wavBytes, uint64_t(clipBytes));
    EXPECT_LT(wavBytes, uint64_t(clipBytes) + 1024);
    const ToolRun frames =
        runTool(XKD_CLI_PATH, {"frames", "sound.kd", "--format", "ppm"}, "", dir.path());
    ASSERT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(frames.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("frame-0002.ppm")));
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
    EXPECT_LT(sound.peakBytes, 160l << 20) << "bytes at the peak of xkd sound";
    EXPECT_LT(frames.peakBytes, 64l << 20) << "bytes at the peak of xkd frames";
#endif
}

// `xkd make` with a WAV of 4 MiB at 48 kHz (resampled to 49170): it reads and converts the WAV a
// piece at a time and holds the document's samples about three times over (four packed) while
// the volumes are made, so a budget that cannot take that is refused up front with a message
// that names the WAV and the budget, and one that can is kept to: the peak stays within it, where
// the whole WAV as 16-bit values, as floats twice over and as converted samples took six times it.
TEST(MemoryBudget, makeConvertsAWavWithinTheBudgetOrSaysItCannot) {
    TemporaryDirectory dir;
    Bytes samples(std::size_t(4) << 20);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 % 251);
    writeBytes(dir.file("long.wav"), make_test::wavBytes(48000, 2, 16, samples));
    writeWholeFile(dir.file("plain.json"), R"({"sound": {"file": "long.wav"}})");
    writeWholeFile(dir.file("packed.json"), R"({"sound": {"file": "long.wav", "packed": true}})");
    struct Case {
        const char* manifest;
        const char* budget;
        bool made;
    };
    const Case cases[] = {
        {"plain.json", "30M", false},
        {"plain.json", "48M", true},
        {"packed.json", "40M", false},
        {"packed.json", "56M", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " " + c.budget);
        std::filesystem::remove(dir.file("long.kd"));
        const ScopedEnvironment budget(memoryLimitVariable, c.budget);
        const ToolRun run =
            runTool(XKD_CLI_PATH, {"make", c.manifest, "-o", "long.kd"}, "", dir.path());
        EXPECT_EQ(std::filesystem::exists(dir.file("long.kd")), c.made);
        if (!c.made) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("sound.file: " + dir.file("long.wav") + " needs about "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("(memory budget: " + std::string(c.budget).substr(0, 2) +
                                   " MiB, XKD_MEMORY_LIMIT=" + c.budget + ")"),
                      std::string::npos)
                << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
        std::size_t limit = 0;
        ASSERT_TRUE(parseMemoryAmount(c.budget, &limit));
        EXPECT_LT(run.peakBytes, long(limit)) << "bytes at the tool's peak";
#endif
        const ToolRun info = runTool(XKD_CLI_PATH, {"info", "long.kd", "--sheets"}, "", dir.path());
        EXPECT_NE(info.out.find("49170 Hz, 16 bits, 2 channels"), std::string::npos) << info.out;
    }
}

// The most pictures the store holds (9,949), all of one descriptor, each a picture chunk of a
// few bytes that decodes to a frame the store's run-length coder cannot shorten (two shades
// alternating): 730 MiB of pictures from a document of 195 KiB at 320 x 240 (4.1 GiB from
// 292 KiB at 768 x 576). Under a budget of 64 MiB the pictures past it are kept empty, export and
// frames still give their sheet, and the tool's peak stays within the budget and 64 MiB.
TEST(MemoryBudget, picturesPastTheBudgetAreKeptEmptyAndTheirExportStaysWithinIt) {
    constexpr int pictures = storeLimit - 1;
    PictureSpec picture{.name = "p", .chunk = 24, .encoding = 3};
    picture.content.resize(std::size_t(displayWidthOf(0)) * std::size_t(displayHeightOf(0)));
    for (std::size_t i = 0; i < picture.content.size(); ++i) picture.content[i] = i % 2 ? 80 : 160;
    const Bytes data = storedPictureData(picture, 0);
    Bytes chunks;
    putSheetHeaderChunk(chunks, 12, {.sheet = 0, .frameCount = 2, .layerCount = 1});
    putSheetCellsChunk(chunks, 2, 0, {0, 0});
    putDescriptorChunk(chunks, 23,
                       {.number = 0,
                        .name = "p",
                        .depth = 8,
                        .encoding = 3,
                        .dataSize = static_cast<int64_t>(data.size())});
    for (int i = 0; i < pictures; ++i) putPackedPictureChunk(chunks, 24, 0, 0, data);
    TemporaryDirectory dir;
    writeBody(dir, "pictures.kd", {.sheets = 1, .pictures = pictures}, chunks);
    ASSERT_LT(std::filesystem::file_size(dir.file("pictures.kd")), 200u << 10);

    ToolRun run, frames;
    {
        const ScopedEnvironment budget(memoryLimitVariable, "64M");
        run =
            runTool(XKD_CLI_PATH, {"export", "pictures.kd", "-o", "pictures.mov"}, "", dir.path());
        frames =
            runTool(XKD_CLI_PATH, {"frames", "pictures.kd", "--format", "ppm"}, "", dir.path());
    }
    for (const ToolRun& r : {run, frames}) {
        EXPECT_EQ(r.status, 0) << r.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
        EXPECT_LT(r.peakBytes, 128 << 20) << "bytes at the tool's peak";
#endif
    }
    EXPECT_TRUE(movieReadsCleanly(dir.file("pictures.mov")));
}

// XKD_THREADS past what the budget holds: an export of 768 × 576 pictures starts only the encoder
// threads that fit, as the default count does (each zero-fills its packet room of about 16 MB for
// its first picture), so its peak stays within the export's 256 MiB however many are asked for,
// and the tool says so once. A smaller XKD_MEMORY_LIMIT holds them to itself the same way.
TEST(MemoryBudget, aThreadCountSetPastTheBudgetIsHeldToIt) {
    constexpr int frames = 48;
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = 4;
    std::vector<int> cells;
    for (int i = 0; i < frames; ++i) {
        doc.pictures.push_back(mappedPicture(blockPicture(0, uint8_t(1 + i % 200), i, 4)));
        cells.push_back(i);
    }
    doc.sheets.push_back(sheetOf(1, cells));
    doc.fileName = "large.kd";
    TemporaryDirectory dir;
    writeDocument(doc, dir.path());
    struct Case {
        const char* threads;
        const char* budget;  // nullptr: the default
        long peakBelow;
        bool warned;
    };
    const Case cases[] = {
        {"4", nullptr, 256l << 20, false},
        {"12", nullptr, 256l << 20, true},
        {"64", nullptr, 256l << 20, true},
        {"12", "120M", 120l << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threads) + " " + (c.budget ? c.budget : "default"));
        const ScopedEnvironment threads("XKD_THREADS", c.threads);
        const ScopedEnvironment budget(memoryLimitVariable, c.budget);
        const ToolRun run =
            runTool(XKD_CLI_PATH, {"export", "large.kd", "-o", "large.mov", "-y"}, "", dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
        EXPECT_LT(run.peakBytes, c.peakBelow) << "bytes at the tool's peak";
#endif
        if (c.warned) {
            EXPECT_EQ(run.err.rfind("xkd export: warning: XKD_THREADS=" + std::string(c.threads) +
                                        " is more encoder threads than the memory budget holds: ",
                                    0),
                      0u)
                << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_TRUE(movieReadsCleanly(dir.file("large.mov")));

    // A batch says it once for all its exports, which say nothing of it.
    std::filesystem::copy_file(dir.file("large.kd"), dir.file("copy.kd"));
    const ScopedEnvironment threads("XKD_THREADS", "64");
    const ToolRun batch =
        runTool(XKD_CLI_PATH, {"export", "large.kd", "copy.kd", "--jobs", "2", "--work", "movies"},
                "", dir.path());
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 1) << batch.err;
    EXPECT_NE(batch.err.find("warning: XKD_THREADS=64 is more encoder threads"), std::string::npos)
        << batch.err;
}

}  // namespace
