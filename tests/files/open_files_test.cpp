/*
 * Checks the table that openDocumentFile fills and closeDocumentFile clears, which keeps each open
 * stream together with its file name and holds five at most. Opening takes the first free entry
 * and joins the name to the document directory; closing frees the entry even if the close itself
 * fails. Streams opened with plain fopen have no entry, and their closing must leave the count
 * alone. The table outlives a test, so the fixture closes whatever is still open.
 */
#include "files/open_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "files/directories.h"
#include "files/file_access.h"
#include "messages/report.h"
#include "support/file_fixtures.h"

namespace {

class OpenFilesTest : public testing::Test {
  protected:
    // Six files are written, one more than the table holds.
    void SetUp() override {
        loadCodeCatalogue();
        initFileAccess();
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) writeBytes(temp.file(name), {1});
        std::string dir = temp.systemForm();
        ASSERT_EQ(setDocumentDirectory(dir), 0);
        clearMessage();
    }
    // An entry left in use would take room from the next test. Close results are dropped because
    // this is only tidying, and initFileAccess then undoes a changed document directory or report
    // switch.
    void TearDown() override {
        for (FILE* f : opened) (void)closeDocumentFile(f);
        opened.clear();
        initFileAccess();
    }
    // Remembers each stream that opened so that TearDown can close it. A test that closes such a
    // stream itself must call forget() first, or it would be closed twice.
    FILE* open(const char* name, const char* mode = "rb") {
        FILE* f = openDocumentFile(name, mode);
        if (f != nullptr) opened.push_back(f);
        return f;
    }
    void forget(FILE* f) { std::erase(opened, f); }

    TemporaryDirectory temp;
    std::vector<FILE*> opened;
};

TEST_F(OpenFilesTest, anOpenFileIsEnteredUnderItsNameWithoutTheDirectory) {
    FILE* f = open("a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(openFileCount(), 1);
    EXPECT_EQ(findOpenFile(f), 0);
    // Entries count from 0, and the first open takes entry 0.
    EXPECT_EQ(openFileName(0), "a");
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(OpenFilesTest, theSixthOpenFailsWith107BeforeAnyOpen) {
    for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_NE(open(name), nullptr);
    EXPECT_EQ(openFileCount(), 5);
    // The sixth name does not exist: 107 rather than 106 shows that no open was tried.
    EXPECT_EQ(open("missing"), nullptr);
    // The report has no text, as the failure concerns the full table and not one file.
    EXPECT_EQ((Report{107, ""}), lastReport());
    EXPECT_EQ(openFileCount(), 5);
}

TEST_F(OpenFilesTest, aFailedOpenReportsTheResolvedPath) {
    EXPECT_EQ(open("missing"), nullptr);
    // Unlike the entry's name, the report carries the whole path that was tried.
    EXPECT_EQ((Report{106, temp.systemForm("missing")}), lastReport());
    EXPECT_EQ(openFileCount(), 0);
}

TEST_F(OpenFilesTest, aFreedEntryIsTheFirstToBeTakenAgain) {
    FILE* a = open("a");
    FILE* b = open("b");
    FILE* c = open("c");
    ASSERT_TRUE(a && b && c);
    forget(b);
    EXPECT_EQ(closeDocumentFile(b), 0);
    EXPECT_EQ(findOpenFile(b), -1);
    FILE* d = open("d");
    // a, b and c took entries 0, 1 and 2. Closing b frees entry 1 and d takes it, while c stays at
    // 2: entries are not moved up, so an index stays good as long as its stream is open.
    EXPECT_EQ(findOpenFile(d), 1);
    EXPECT_EQ(openFileName(1), "d");
    EXPECT_EQ(findOpenFile(c), 2);
    EXPECT_EQ(openFileCount(), 3);
}

TEST_F(OpenFilesTest, closingAnAbsentStreamDoesNothing) {
    (void)open("a");
    EXPECT_EQ(closeDocumentFile(nullptr), 0);
    EXPECT_EQ(openFileCount(), 1);
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(OpenFilesTest, noStreamIsFoundInAFreeEntry) {
    // A null stream must not match an entry that is free.
    EXPECT_EQ(findOpenFile(nullptr), -1);
    // -1 and maxOpenFiles lie just outside the valid range 0 to maxOpenFiles - 1. An empty name
    // comes back, so the -1 of a failed search can be passed straight on.
    EXPECT_EQ(openFileName(-1), "");
    EXPECT_EQ(openFileName(maxOpenFiles), "");
}

// Data buffered for /dev/full cannot be flushed, so closing such a stream fails.
FILE* failingToClose(FILE* stream) {
    // One byte is enough, since it waits in the buffer until the close. A null stream is passed
    // through for the caller's own check.
    if (stream != nullptr) std::fputc('x', stream);
    return stream;
}

TEST_F(OpenFilesTest, aFailingCloseIsReportedWithTheNameAndStillFreesItsEntry) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string dev = "\\dev";
    ASSERT_EQ(setDocumentDirectory(dev), 0);
    // One round more than there are entries: if a failed close kept its entry, the table would be
    // full and the last open would give null.
    for (int round = 0; round < maxOpenFiles + 1; ++round) {
        SCOPED_TRACE(round);
        // Opened without the fixture's open(), so TearDown does not close it again after the
        // failure.
        FILE* full = failingToClose(openDocumentFile("full", "wb"));
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(closeDocumentFile(full), 110);
        EXPECT_EQ((Report{110, "full"}), lastReport());
        EXPECT_EQ(openFileCount(), 0);
        EXPECT_EQ(findOpenFile(full), -1);
    }
}

TEST_F(OpenFilesTest, aFailingCloseOfAStreamWithoutEntryIs111AndLeavesTheCount) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_NE(open("a"), nullptr);
    FILE* foreign = failingToClose(std::fopen("/dev/full", "wb"));
    ASSERT_NE(foreign, nullptr);
    // Without an entry there is no name to report, so the code is 111 with an empty text instead
    // of 110. The count stays 1, for "a".
    EXPECT_EQ(closeDocumentFile(foreign), 111);
    EXPECT_EQ((Report{111, ""}), lastReport());
    EXPECT_EQ(openFileCount(), 1);
}

TEST_F(OpenFilesTest, closingAStreamWithoutEntryLeavesTheCount) {
    ASSERT_NE(open("a"), nullptr);
    FILE* foreign = std::fopen(temp.file("b").c_str(), "rb");
    ASSERT_NE(foreign, nullptr);
    // The same kind of stream closes without trouble here, so no report is due and the missing
    // entry goes unmentioned.
    EXPECT_EQ(closeDocumentFile(foreign), 0);
    EXPECT_EQ(openFileCount(), 1);
    // With the count right, all five entries can still be had.
    for (const char* name : {"b", "c", "d", "e"}) EXPECT_NE(open(name), nullptr);
    EXPECT_EQ(openFileCount(), 5);
}

TEST_F(OpenFilesTest, openAndCloseFailuresAreSilentWhileFileReportsAreOff) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    setFileErrorReports(0);
    EXPECT_EQ(open("missing"), nullptr);
    std::string dev = "\\dev";
    ASSERT_EQ(setDocumentDirectory(dev), 0);
    // The code still reaches the caller; only the report is held back.
    EXPECT_EQ(closeDocumentFile(failingToClose(openDocumentFile("full", "wb"))), 110);
    setFileErrorReports(1);
    EXPECT_EQ(lastReport(), Report{});
}

}  // namespace
