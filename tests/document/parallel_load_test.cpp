// A document's pictures decoded on worker threads give everything the load on one thread gives:
// the store's records and their bytes, the allocations and what the memory budget refused, the
// report, the account, the sheets, and what the load leaves in the work buffers A, B and C, which
// composition and later loads see. Each document is loaded both ways from the same start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "document/picture_loading.h"
#include "document_fixture.h"
#include "picture_expectations.h"
#include "support/load_outcome.h"
#include "support/process.h"
#include "system/processors.h"

namespace {

class ParallelLoadTest : public DocumentTest {
  protected:
    // Loads path with XKD_LOAD_THREADS = threads, after `before` (a failure to inject, a budget
    // to set), and unloads it again.
    static LoadOutcome loadWith(const std::string& path, const char* threads,
                                const std::function<void()>& before) {
        const ScopedEnvironment threadCount(loadThreadsVariable, threads);
        fillWorkBuffers();
        clearMessage();
        const std::size_t budget = memoryBudget();
        const long start = allocationCount();
        before();
        int slot = -1;
        const LoadStatus status = loadDocument(path.c_str(), slot);
        const long allocations = allocationCount() - start;
        failAllocation(0);
        failScratchAllocation(0);
        failRead(0);
        setMemoryBudget(budget);
        LoadOutcome outcome = takeLoadOutcome(status, slot, allocations);
        if (slot >= 0) unloadDocument(slot);
        return outcome;
    }

    // The document loaded on one thread and on three workers gives the same outcome. A first load
    // sets the document's display mode, whose change makes the buffers anew.
    static void expectSameLoads(
        const std::string& path, const std::function<void()>& before = [] {}) {
        (void)loadWith(path, "1", [] {});
        const LoadOutcome one = loadWith(path, "1", before);
        const LoadOutcome three = loadWith(path, "3", before);
        EXPECT_EQ(differenceOf(one, three), "");
    }

    // Pictures of every kind twice over, with pictures whose decode comes up short (so that
    // they depend on what the pictures before them left) among them, pictures without a
    // descriptor, sheets and a sound.
    static DocumentSpec manyPictures(int mode, int rounds = 2) {
        DocumentSpec doc;
        doc.header.version = 13;
        doc.header.displayMode = mode;
        const std::vector<PictureSpec> kinds = everyPictureKind(mode);
        const Bytes shortRuns = {0x05, 0x11, 0xFE, 1, 2, 3};
        const std::vector<PictureSpec> shortOnes = {
            {.name = "s22", .chunk = 22, .encoding = 2, .storedData = shortRuns},
            {.name = "s24", .chunk = 24, .encoding = 2, .family = 3, .storedData = shortRuns},
            {.name = "s22b", .chunk = 22, .encoding = 7, .packed = true, .storedData = shortRuns},
            {.name = "s24b", .chunk = 24, .encoding = 9, .family = 2, .storedData = shortRuns},
            {.name = "s21", .chunk = 21, .encoding = 2, .depth = 2, .storedData = shortRuns},
            {.name = "cut",
             .chunk = 22,
             .encoding = 13,
             .content = colourPattern(displayWidthOf(mode), displayHeightOf(mode), 40),
             .dataSize = 100},
        };
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                doc.pictures.push_back(kinds[k]);
                if (k % 5 == 2)
                    doc.pictures.push_back(shortOnes[(k / 5 + round) % shortOnes.size()]);
            }
        }
        PictureSpec loose = kinds[13];
        loose.writeDescriptor = false;
        doc.pictures.insert(doc.pictures.begin() + 7, loose);
        std::vector<int> frames;
        for (std::size_t i = 0; i < doc.pictures.size(); ++i) frames.push_back(int(i));
        doc.sheets.push_back({.number = 0, .cells = frames});
        doc.sound = SoundSpec{.samples = Bytes(3000, 0x51), .packed = true};
        return doc;
    }

    static std::vector<Bytes> fileBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {Bytes(std::istreambuf_iterator<char>(in), {})};
    }
};

TEST_F(ParallelLoadTest, everySeedDocumentLoadsAsOnOneThread) {
    const std::filesystem::path corpus = std::filesystem::path(XKD_SOURCE_DIR) / "fuzz/corpus";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "document_load")) {
        SCOPED_TRACE(entry.path().string());
        writeBytes(dir.file("DOC.KD"), fileBytes(entry.path()).front());
        expectSameLoads(dir.file("DOC.KD"));
        ++seeds;
    }
    // Two volumes: the first one's length, that volume, then the second.
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "document_volumes")) {
        SCOPED_TRACE(entry.path().string());
        const Bytes bytes = fileBytes(entry.path()).front();
        if (bytes.size() < 4) continue;
        const std::size_t first = std::min<std::size_t>(
            bytes.size() - 4, std::size_t(bytes[0]) << 24 | std::size_t(bytes[1]) << 16 |
                                  std::size_t(bytes[2]) << 8 | bytes[3]);
        writeBytes(dir.file("DOC.KD"), Bytes(bytes.begin() + 4, bytes.begin() + 4 + first));
        writeBytes(dir.file("DOC.2"), Bytes(bytes.begin() + 4 + first, bytes.end()));
        expectSameLoads(dir.file("DOC.KD"));
        ++seeds;
    }
    EXPECT_GT(seeds, 40);
}

TEST_F(ParallelLoadTest, manyPicturesOfEveryKindLoadAsOnOneThreadInEveryMode) {
    for (int mode : {0, 1, 4}) {
        SCOPED_TRACE(mode);
        expectSameLoads(write(manyPictures(mode)));
    }
}

// Pictures stored as they are read are stored in their turn among the decoded ones in flight,
// when allocations or reads fail too; one larger than a frame is stored after all before it.
TEST_F(ParallelLoadTest, picturesStoredAsReadAmongDecodedOnesLoadAsOnOneThread) {
    DocumentSpec doc = manyPictures(0, 1);
    const std::vector<PictureSpec> kinds = everyPictureKind(0);
    const PictureSpec& streamed = kinds[kinds.size() - 2];
    ASSERT_TRUE(streamed.mapped && !streamed.packed);
    PictureSpec large = streamed;
    large.name = "large";
    large.storedData = Bytes(std::size_t(displayWidthOf(0)) * displayHeightOf(0) * 5, 0x21);
    large.dataSize = int64_t(large.storedData->size());
    std::vector<PictureSpec> pictures;
    for (std::size_t k = 0; k < doc.pictures.size(); ++k) {
        if (k < 12) pictures.push_back(k == 6 ? large : streamed);
        pictures.push_back(doc.pictures[k]);
    }
    doc.pictures = pictures;
    const std::string path = write(doc);
    expectSameLoads(path);
    for (long n = 1; n < 40; n += 3) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        expectSameLoads(path, [n] { failAllocation(n); });
    }
    for (long n = 1; n < 60; n += 4) {
        SCOPED_TRACE("read " + std::to_string(n));
        expectSameLoads(path, [n] { failRead(n); });
    }
}

TEST_F(ParallelLoadTest, aDocumentCutAnywhereLoadsAsOnOneThread) {
    const DocumentSpec doc = manyPictures(0, 1);
    Bytes bytes;
    putDocumentHeader(bytes, documentHeader(doc));
    std::vector<std::size_t> cuts;
    for (const Bytes& chunk : documentChunks(doc)) {
        const std::size_t start = bytes.size();
        putBytes(bytes, chunk);
        for (std::size_t cut : {start + 9, (start + bytes.size()) / 2, bytes.size() - 1})
            cuts.push_back(cut);
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        writeBytes(dir.file("DOC.KD"), Bytes(bytes.begin(), bytes.begin() + cut));
        expectSameLoads(dir.file("DOC.KD"));
    }
}

TEST_F(ParallelLoadTest, failuresAndABudgetThatRunsOutStrikeTheSamePictures) {
    const std::string path = write(manyPictures(1));
    const long allocations = loadWith(path, "1", [] {}).allocations;
    ASSERT_GT(allocations, 60);
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        expectSameLoads(path, [n] { failAllocation(n); });
    }
    for (long n = 1; n < 400; n += 13) {
        SCOPED_TRACE("read " + std::to_string(n));
        expectSameLoads(path, [n] { failRead(n); });
    }
    // Budgets that run out after a few pictures, after many, and between.
    for (std::size_t pictures : {1u, 5u, 17u, 40u}) {
        SCOPED_TRACE("budget for " + std::to_string(pictures));
        expectSameLoads(path, [pictures] {
            setMemoryBudget(memoryInUse() + pictures * std::size_t(pixelCount()) / 3);
        });
    }
}

// The workers' buffers and the rooms of the pictures in flight are scratch room: when any of it
// cannot be had, the rest of the body is read on one thread, and the load leaves what a load on
// one thread leaves, its allocations and report included.
TEST_F(ParallelLoadTest, scratchRoomThatCannotBeHadLeavesWhatOneThreadLeaves) {
    // Pictures of every kind, among them pictures stored as they are read.
    DocumentSpec doc = manyPictures(1);
    const std::vector<PictureSpec> kinds = everyPictureKind(1);
    const PictureSpec& streamed = kinds[kinds.size() - 2];
    ASSERT_TRUE(streamed.mapped && !streamed.packed);
    for (std::size_t k = 3; k < doc.pictures.size(); k += 7)
        doc.pictures.insert(doc.pictures.begin() + long(k), streamed);
    const std::string path = write(doc);
    (void)loadWith(path, "1", [] {});
    const LoadOutcome one = loadWith(path, "1", [] {});
    const long start = scratchAllocationCount();
    EXPECT_EQ(differenceOf(one, loadWith(path, "3", [] {})), "");
    const long taken = scratchAllocationCount() - start;
    ASSERT_GT(taken, 9) << "three workers' buffers and the rooms of their pictures";
    // Which job takes which chunk depends on the threads' timing, and so does the number of
    // rooms a load grows: most runs, not all, reach their failure.
    long reached = 0;
    for (long n = 1; n <= taken; ++n) {
        SCOPED_TRACE("scratch allocation " + std::to_string(n));
        const long before = scratchAllocationCount();
        const LoadOutcome three = loadWith(path, "3", [n] { failScratchAllocation(n); });
        reached += scratchAllocationCount() - before >= n;
        EXPECT_EQ(differenceOf(one, three), "");
    }
    EXPECT_GT(reached, taken / 2);
}

TEST_F(ParallelLoadTest, workersComeWithManyPicturesAndABudgetThatSparesTheirBuffers) {
    const std::size_t budget = memoryBudget();
    {
        const ScopedEnvironment unset(loadThreadsVariable, nullptr);
        setMemoryBudget(memoryInUse() + (std::size_t{1} << 30));
        EXPECT_EQ(loadThreadCount(minPicturesForThreads - 1), 0);
        const int many = loadThreadCount(1000);
        if (availableProcessors() > 1) {
            EXPECT_GE(many, 2);
            EXPECT_LE(many, maxLoadThreads);
        } else {
            EXPECT_EQ(many, 0);
        }
        // A scheduler's grant of one processor leaves the load on the calling thread, and one
        // of two starts no more than two workers.
        {
            const ScopedEnvironment granted(grantedProcessorsVariable, "1");
            EXPECT_EQ(loadThreadCount(1000), 0);
        }
        {
            const ScopedEnvironment granted(grantedProcessorsVariable, "2");
            EXPECT_EQ(loadThreadCount(1000), availableProcessors() > 1 ? 2 : 0);
        }
        // The buffers of two workers, not many times over.
        setMemoryBudget(memoryInUse() + 2 * 5 * std::size_t(frameBytes()));
        EXPECT_EQ(loadThreadCount(1000), 0);
    }
    setMemoryBudget(budget);
    for (const auto& [set, threads] :
         std::vector<std::pair<const char*, int>>{{"1", 0}, {"2", 2}, {"6", 6}, {"500", 64}}) {
        const ScopedEnvironment count(loadThreadsVariable, set);
        EXPECT_EQ(loadThreadCount(1), threads) << set;
    }
}

}  // namespace
