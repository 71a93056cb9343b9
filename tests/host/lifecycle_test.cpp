// xKDInit and xKDExit: the start-up sequence, how each of its steps fails, what a failed start
// leaves until shut-down, and a start that follows another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "document/huffman.h"
#include "document/slots.h"
#include "files/directories.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "movie/platform/services.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/file_fixtures.h"
#include "support/host_call.h"
#include "tools/xkd_runner.h"

namespace {

using nlohmann::json;

// Reports read "answer error TEXT titled "Error CODE"".
const char catalogue[] =
    "T - E -1 Error\nT - E -3 answer %s %s\nE E E 114 Cannot make %s\nE E E 410 No memory\n"
    "E E E 701 No movie layer\nE E E 702 No movie services\n";

// Asks the movie services to make a real movie in memory, since their being up cannot be read from
// a pointer as with the other steps. The trial movie is disposed of whatever the status, and its
// file is closed only if one was opened, so the probe can run many times.
bool canMakeAMovie() {
    int16_t file = 0;
    qt::Movie movie = nullptr;
    const qt::OSErr status = qt::createMovieInMemory(&file, &movie);
    qt::disposeMovie(movie);
    if (file != 0) (void)qt::closeMovieFile(file);
    return status == qt::noErr;
}

// What a start-up makes, as far as it got.
struct Started {
    // In the order in which the start makes them. The tests fill this struct by position, so
    // moving a field would change what their braces mean.
    bool frameBuffers, store, nodes, movies;
    bool operator==(const Started&) const = default;
};
// Lets a failed comparison print the four states by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Started& s) {
    return out << "{buffers " << s.frameBuffers << ", store " << s.store << ", nodes " << s.nodes
               << ", movies " << s.movies << "}";
}
Started started() {
    // True only when all four buffers exist. A start that fails at its third buffer therefore
    // reads the same as one that made none.
    const bool buffers = workBufferA() != nullptr && workBufferB() != nullptr &&
                         workBufferC() != nullptr && frameBuffer() != nullptr;
    return {buffers, pictureStore() != nullptr, huffmanNodesAllocated(), canMakeAMovie()};
}
constexpr Started nothing{false, false, false, false};
constexpr Started everything{true, true, true, true};

// A document of two pictures, a sheet and a sound, so that a load leaves memory in every place
// a document owns.
DocumentSpec documentWithEverything() {
    DocumentSpec doc;
    doc.header.title = "Walk";
    doc.pictures.push_back({.name = "sky", .content = Bytes(320 * 240, 0x40)});
    doc.pictures.push_back({.name = "sea", .content = Bytes(320 * 240, 0x80)});
    doc.sheets.push_back({.number = 0, .layerCount = 2, .cells = {0, 1, 1, 0}});
    doc.sound = SoundSpec{.samples = Bytes(2000, 0x10)};
    return doc;
}

// Each test begins shut down with a catalogue loaded, whatever the test before it did, because the
// state under test belongs to the process and not to the fixture.
class Lifecycle : public testing::Test {
  protected:
    void SetUp() override { restart(); }
    void TearDown() override {
        // The injected failures are switched off before the shut-down, so that neither it nor the
        // next test runs into them.
        failAllocation(0);
        qt::failMovieLayerStart(false);
        qt::failMovieServicesEntry(false);
        (void)Call(xKDExit, {});
    }
    // Shut down whatever an earlier start made; the catalogue goes with it and is loaded again.
    static void restart() {
        failAllocation(0);
        (void)Call(xKDExit, {});
        ASSERT_EQ(loadCatalogue(catalogue, 'E'), 0);
    }

    TemporaryDirectory dir;
};

TEST_F(Lifecycle, aStartSetsEverythingUpInAWorkDirectoryThatExistsOrCanBeMade) {
    // The empty name stands for the temporary directory itself, which exists; "made" is a
    // directory inside it that the start has to create.
    for (const std::string name : {"", "made"}) {
        SCOPED_TRACE(name.empty() ? "an existing directory" : "a directory made by the start");
        // Without a shut-down between the rounds, the buffers and store of the first start could
        // satisfy the checks of the second.
        restart();
        // These three settings are moved away from what a start gives them, so that the 600, 32
        // and 1 checked below must have been written by xKDInit.
        setScreenHeightLimit(100);
        setFrameDepth(8);
        setFileErrorReports(0);
        const std::string work = name.empty() ? dir.path() : dir.file(name);
        const Call init(xKDInit, {work});
        EXPECT_EQ(init.text(), "");
        EXPECT_EQ(init.flag1, 0);
        EXPECT_EQ(init.flag2, 0);
        EXPECT_TRUE(std::filesystem::is_directory(work));
        EXPECT_EQ(workDirectory(), name.empty() ? dir.systemForm() : dir.systemForm(name))
            << "the work directory is held with '\\'";
        EXPECT_EQ(screenHeightLimit(), 600);
        EXPECT_EQ(frameDepth(), 32);
        EXPECT_EQ(fileErrorReportsOn(), 1);
        EXPECT_EQ(currentDisplayMode(), 0);
        EXPECT_EQ(displayWidth(), 320);
        EXPECT_EQ(displayHeight(), 240);
        EXPECT_EQ(started(), everything);
        EXPECT_EQ(storeCapacity(), 50);
        EXPECT_EQ(storedCount(), 1) << "only White";
        EXPECT_EQ(loadedDocumentCount(), 0);
    }
}

TEST_F(Lifecycle, aWorkDirectoryThatCanNeitherBeReadNorMadeEndsTheStartWith114) {
    setScreenHeightLimit(100);
    setFrameDepth(8);
    // The parent "missing" does not exist either, and the start makes no chain of directories, so
    // the last one cannot be created.
    const Call init(xKDInit, {dir.file("missing/deeper")});
    EXPECT_EQ(init.result, messageBuffer);
    EXPECT_EQ(init.text(), "answer error Cannot make " + dir.systemForm("missing/deeper") +
                               " titled \"Error 114\"");
    EXPECT_EQ(init.flag1, 0);
    EXPECT_EQ(init.flag2, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_EQ(screenHeightLimit(), 600) << "the steps before it ran";
    EXPECT_EQ(frameDepth(), 32);
    EXPECT_EQ(started(), nothing) << "no step after it ran";
}

TEST_F(Lifecycle, aFailingMovieLayerGivesItsReportAndLeavesTheEarlierStepsUntilExit) {
    struct Case {
        const char* what;
        // Switches one injected fault on with true and off with false.
        void (*seam)(bool);
        const char* report;
    };
    const Case cases[] = {
        {"the layer cannot start", qt::failMovieLayerStart,
         "answer error No movie layer titled \"Error 701\""},
        {"the movie services cannot be entered", qt::failMovieServicesEntry,
         "answer error No movie services titled \"Error 702\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        c.seam(true);
        const Call init(xKDInit, {dir.path()});
        // Switched off before started() is called, because its trial movie goes through the same
        // services. A false for movies then tells of the failed start and not of a fault still in
        // force.
        c.seam(false);
        EXPECT_EQ(init.result, messageBuffer);
        EXPECT_EQ(init.text(), c.report);
        // The movie layer comes last, so the three earlier steps are complete and remain.
        EXPECT_EQ((Started{true, true, true, false}), started());
        EXPECT_EQ(storedCount(), 1);
        EXPECT_EQ(workDirectory(), dir.systemForm());

        // What was made is usable and stays: a document loads into it.
        const std::string doc = writeDocument(documentWithEverything(), dir.path()).front();
        EXPECT_EQ(Call(xKDChargerFichier, {doc}).text(), "");
        EXPECT_EQ(loadedDocumentCount(), 1);

        EXPECT_EQ(Call(xKDExit, {}).text(), "");
        EXPECT_EQ(started(), nothing);
        // The store is gone altogether and not just emptied: after a start its capacity is 50.
        EXPECT_EQ(storeCapacity(), 0);
    }
}

TEST_F(Lifecycle, anAllocationThatFailsEndsTheStartWith410AtItsStep) {
    // Each allocation of the start in turn: the frame buffers, the picture store, the nodes.
    std::vector<Started> failedAt;
    // Refuses the first allocation, then the second, and so on, each time from a shut-down state.
    // If a start makes k allocations, round k + 1 meets no refusal and ends the loop, so a new
    // allocation in the start is covered without a change here.
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        restart();
        failAllocation(n);
        const Call init(xKDInit, {dir.path()});
        // Taken before the injection is switched off, so that the answer belongs to this start.
        const bool injected = allocationFailureInjected();
        failAllocation(0);
        // The start finished before reaching allocation n, so it has to succeed like an
        // undisturbed one.
        if (!injected) {
            EXPECT_EQ(init.text(), "");
            break;
        }
        EXPECT_EQ(init.result, messageBuffer);
        EXPECT_EQ(init.text(), "answer error No memory titled \"Error 410\"");
        const Started s = started();
        EXPECT_FALSE(s.movies);
        // Reads as "nodes only if there is a store"; the next line says the same of the store and
        // the frame buffers. Together they allow only states in which the steps before the failed
        // one are complete.
        EXPECT_TRUE(!s.nodes || s.store) << "a step ran after the failure: " << s;
        EXPECT_TRUE(!s.store || s.frameBuffers) << "a step ran after the failure: " << s;
        // The same state may be added several times, for instance once for each buffer refused, so
        // the checks after the loop search for a state and do not count.
        failedAt.push_back(s);
        EXPECT_EQ(Call(xKDExit, {}).text(), "") << "shut-down after a partial start";
        EXPECT_EQ(started(), nothing);
    }
    const auto seen = [&](Started s) {
        return std::find(failedAt.begin(), failedAt.end(), s) != failedAt.end();
    };
    EXPECT_TRUE(seen({false, false, false, false})) << "the frame buffers";
    EXPECT_TRUE(seen({true, false, false, false})) << "the picture store";
    EXPECT_TRUE(seen({true, true, false, false})) << "the Huffman nodes";
}

TEST_F(Lifecycle, exitWithoutAStartFindsNothingToRelease) {
    // The second round shuts down after a shut-down, which must be as harmless as the first.
    for (int i = 0; i < 2; ++i) {
        const Call exit(xKDExit, {});
        EXPECT_EQ(exit.text(), "");
        EXPECT_EQ(exit.flag1, 0);
        EXPECT_EQ(exit.flag2, 0);
    }
    EXPECT_EQ(started(), nothing);

    // And in a process where nothing ever started.
    std::vector<json> records;
    // The script runs in a process of its own, because in this one other tests may already have
    // started and stopped the plug-in.
    const ToolRun run = runScript(dir, "xKDExit\nxKDExit\n", &records);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(records.size(), 2u);
    for (const json& r : records) {
        EXPECT_EQ(r["result"], "");
        EXPECT_EQ(r["flags"], json({0, 0}));
    }
}

TEST_F(Lifecycle, aSecondStartReleasesTheDocumentsOfTheFirst) {
    const std::string doc = writeDocument(documentWithEverything(), dir.path()).front();
    ASSERT_EQ(Call(xKDInit, {dir.path()}).text(), "");
    ASSERT_EQ(Call(xKDChargerFichier, {doc}).text(), "");
    // White and the two pictures of the document.
    ASSERT_EQ(storedCount(), 3);

    EXPECT_EQ(Call(xKDInit, {dir.path()}).text(), "");
    EXPECT_EQ(started(), everything);
    // Back to White alone: the second start does not add its store to the pictures of the first.
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(loadedDocumentCount(), 0);
    // The slot itself remains and can be read after a start; an empty name and null pointers mark
    // it as free.
    EXPECT_STREQ(documentSlot(0)->name, "");
    EXPECT_EQ(documentSlot(0)->sheets[0], nullptr);
    EXPECT_EQ(documentSlot(0)->sound.data, nullptr);

    EXPECT_EQ(Call(xKDChargerFichier, {doc}).text(), "") << "the fresh start loads again";
    EXPECT_EQ(storedCount(), 3);
}

// Run in the sanitizer build, the leak checker fails the tool's exit for any block that a start
// lost; the other builds see the same script succeed.
TEST_F(Lifecycle, startsInARowLeaveNoMemoryBehind) {
    const std::string doc = writeDocument(documentWithEverything(), dir.path()).front();
    // The tool is another process and does not share the catalogue loaded by the fixture, so the
    // script loads one from the file written below.
    std::string script = "xKDErrorInit @catalogue.txt E\n";
    // From the second round on, xKDInit meets a loaded document, which is where a block could be
    // lost. The start after the loop meets the last one.
    for (int i = 0; i < 3; ++i) script += "xKDInit work\nxKDChargerFichier " + doc + "\n";
    script += "xKDInit work\nxKDExit\n";
    // One xKDErrorInit, three pairs of start and load, then the last start and the exit: 9
    // records.
    const std::size_t calls = 1 + 3 * 2 + 2;
    writeWholeFile(dir.file("catalogue.txt"), catalogue);
    std::vector<json> records;
    const ToolRun run = runScript(dir, script, &records);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    ASSERT_EQ(records.size(), calls);
    for (const json& r : records) EXPECT_EQ(r["result"], "") << r.dump();
}

}  // namespace
