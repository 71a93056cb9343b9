/*
 * Checks the functions that read numbers and blocks from an open document and that move within it.
 * They separate three outcomes: 0 for success, 1 for a file that ends too soon, which is not
 * reported, and a higher code for a real error, which is reported with the file name. That name
 * comes from the open-file table, so streams opened with plain fopen get 111 without a name. After
 * a read error a stream keeps failing until it is closed. Some tests use failRead to make a chosen
 * read fail on demand.
 */
#include "files/readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "files/directories.h"
#include "files/file_access.h"
#include "files/open_files.h"
#include "messages/report.h"
#include "support/file_fixtures.h"

namespace {

class ReadersTest : public testing::Test {
  protected:
    // The temporary directory becomes the document directory, so documents can be opened by bare
    // name. Clearing comes last so that tests start with an empty report.
    void SetUp() override {
        loadCodeCatalogue();
        initFileAccess();
        std::string dir = temp.systemForm();
        ASSERT_EQ(setDocumentDirectory(dir), 0);
        clearMessage();
    }
    void TearDown() override {
        // Withdraws a failure that was asked for and may not have happened yet, so it cannot
        // strike a read in the next test.
        failRead(0);
        if (stream != nullptr) (void)closeDocumentFile(stream);
        initFileAccess();
    }
    // Opens a document holding bytes through the open-file table.
    FILE* document(const Bytes& bytes, const char* name = "doc.kd") {
        // The file is written in full before it is opened. The fixture holds one stream at a time:
        // a test that opens another must first close the present one and set stream to null, or
        // TearDown loses track of it.
        writeBytes(temp.file(name), bytes);
        stream = openDocumentFile(name, "rb");
        return stream;
    }
    FILE* directoryAsDocument() {
        // Relies on a system where a directory can be opened for reading and only the reads fail,
        // as on Linux.
        std::filesystem::create_directory(temp.file("folder"));
        stream = openDocumentFile("folder", "rb");
        return stream;
    }

    TemporaryDirectory temp;
    // Null when nothing is open, which tells TearDown to close nothing.
    FILE* stream = nullptr;
};

TEST_F(ReadersTest, valuesAreReadMostSignificantByteFirst) {
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t expected;
        int width;
    };
    // FF FE is 65534 as an unsigned number and 65534 - 65536 = -2 as a signed one. Bytes 12 34
    // would give 0x3412 if they were taken in the wrong order.
    const Case cases[] = {
        {"0xFF 0xFE is -2", {0xFF, 0xFE}, -2, 16},
        {"high byte first", {0x12, 0x34}, 0x1234, 16},
        {"most negative 16-bit", {0x80, 0x00}, -32768, 16},
        {"32-bit order", {0x12, 0x34, 0x56, 0x78}, 0x12345678, 32},
        {"32-bit sign", {0xFF, 0xFF, 0xFF, 0xFE}, -2, 32},
        {"most negative 32-bit", {0x80, 0x00, 0x00, 0x00}, INT32_MIN, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* in = document(c.bytes);
        ASSERT_NE(in, nullptr);
        // Starts at a value other than 0, so the check proves that success is written as well as
        // failure.
        int status = -1;
        const int64_t value = c.width == 16 ? readInt16(in, &status) : readInt32(in, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(value, c.expected);
        ASSERT_EQ(closeDocumentFile(in), 0);
        // The stream was closed just above; without this TearDown would close it a second time.
        stream = nullptr;
    }
}

TEST_F(ReadersTest, floatsAreTheirBitPatternMostSignificantByteFirst) {
    struct Case {
        Bytes bytes;
        float expected;
    };
    // 3F 80 00 00 has sign 0, exponent 127 and no fraction bits, which is 1.0. 00 00 00 01 is the
    // smallest value above zero. The pattern is carried over bit for bit, so exact comparison is
    // right.
    const Case cases[] = {
        {{0x3F, 0x80, 0x00, 0x00}, 1.0f},
        {{0xC0, 0x49, 0x0F, 0xDB}, -3.14159274f},
        {{0x00, 0x00, 0x00, 0x01}, std::numeric_limits<float>::denorm_min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FILE* in = document(c.bytes);
        int status = -1;
        EXPECT_EQ(readFloat32(in, &status), c.expected);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(closeDocumentFile(in), 0);
        stream = nullptr;
    }
}

TEST_F(ReadersTest, aShortReadAtTheEndIsStatusOneWithoutReport) {
    struct Case {
        const char* what;
        Bytes bytes;
        // The three readers return different types, so each case wraps its call in a lambda that
        // returns just the status. A lambda without captures converts to this plain pointer.
        int (*read)(FILE*);
    };
    const Case cases[] = {
        {"two bytes with one left",
         {0x12},
         [](FILE* f) {
             // Left without a value: the result rests on the reader storing a status when it
             // fails.
             int s;
             (void)readInt16(f, &s);
             return s;
         }},
        {"four bytes with three left",
         {1, 2, 3},
         [](FILE* f) {
             int s;
             (void)readInt32(f, &s);
             return s;
         }},
        {"a float from an empty file",
         {},
         [](FILE* f) {
             int s;
             (void)readFloat32(f, &s);
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* in = document(c.bytes);
        EXPECT_EQ(c.read(in), 1);
        EXPECT_EQ(lastReport(), Report{});
        ASSERT_EQ(closeDocumentFile(in), 0);
        stream = nullptr;
    }
}

TEST_F(ReadersTest, theBytesOfAShortBlockStayInTheBuffer) {
    FILE* in = document({0xAA, 0xBB});
    unsigned char buffer[4] = {1, 2, 3, 4};
    // Two of the four bytes arrive. The call answers 1, but those two are stored and the third
    // place keeps its old value.
    EXPECT_EQ(readBlock(buffer, 4, in), 1);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
    EXPECT_EQ(buffer[2], 3);
}

TEST_F(ReadersTest, aBlockOfNoBytesReadsNothingEvenAtTheEnd) {
    FILE* in = document({0xAA});
    unsigned char buffer[2] = {7, 7};
    // Zero and negative lengths count as success and do not move the position. A negative length
    // must not reach the read as an unsigned size, where it would be huge.
    for (int32_t length : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(readBlock(buffer, length, in), 0);
        EXPECT_EQ(std::ftell(in), 0);
    }
    // Asks for two bytes where one exists, to bring the stream to its end before the empty read is
    // tried again.
    ASSERT_EQ(readBlock(buffer, 2, in), 1);
    ASSERT_TRUE(std::feof(in));
    EXPECT_EQ(readBlock(buffer, 0, in), 0);
    EXPECT_EQ(buffer[1], 7);
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(ReadersTest, aReadErrorIsReportedWithTheFileName) {
    // A stream opened on a directory fails its reads without reaching the end of the file.
    FILE* in = directoryAsDocument();
    ASSERT_NE(in, nullptr);
    unsigned char buffer[2];
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
    EXPECT_EQ((Report{108, "folder"}), lastReport());
    // Cleared so that the next report must come from readInt16 and not from the block read before
    // it.
    clearMessage();
    int status = 0;
    (void)readInt16(in, &status);
    EXPECT_EQ(status, 108);
    EXPECT_EQ((Report{108, "folder"}), lastReport());
}

TEST_F(ReadersTest, aReadErrorIsSilentWhileFileReportsAreOff) {
    FILE* in = directoryAsDocument();
    unsigned char buffer[2];
    setFileErrorReports(0);
    // The code stays 108; the switch only keeps the report from being made.
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
    setFileErrorReports(1);
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(ReadersTest, aFailureOnAStreamWithoutEntryIs111WithoutText) {
    std::filesystem::create_directory(temp.file("folder"));
    // Opened past the table, so no name can be found for its errors.
    FILE* foreign = std::fopen(temp.file("folder").c_str(), "rb");
    ASSERT_NE(foreign, nullptr);
    unsigned char buffer[2];
    // 111 takes the place of the 108 that the same failure gives for a stream with an entry.
    EXPECT_EQ(readBlock(buffer, 2, foreign), 111);
    EXPECT_EQ((Report{111, ""}), lastReport());
    clearMessage();
    // A position before the start is refused, and here too 111 replaces the usual seek error, 115.
    EXPECT_EQ(seekFile(-10, SEEK_SET, foreign), 111);
    EXPECT_EQ((Report{111, ""}), lastReport());
    std::fclose(foreign);

    clearMessage();
    // Null is answered like a stream without an entry instead of being passed on to the library.
    EXPECT_EQ(readBlock(buffer, 2, nullptr), 111);
    EXPECT_EQ(seekFile(0, SEEK_CUR, nullptr), 111);
}

TEST_F(ReadersTest, anEndOfFileOnAStreamWithoutEntryIsStillStatusOne) {
    writeBytes(temp.file("short"), {1});
    FILE* foreign = std::fopen(temp.file("short").c_str(), "rb");
    unsigned char buffer[2];
    // An early end needs no file name, so a missing entry makes no difference and nothing is
    // reported.
    EXPECT_EQ(readBlock(buffer, 2, foreign), 1);
    EXPECT_EQ(lastReport(), Report{});
    std::fclose(foreign);
}

TEST_F(ReadersTest, aSeekPastTheEndSucceedsAndTheNextReadEnds) {
    FILE* in = document({1, 2, 3});
    // The C library allows a position beyond the last byte, so the seek itself cannot tell that
    // the file is too short. The caller learns it from status 1 on the next read.
    EXPECT_EQ(seekFile(100, SEEK_CUR, in), 0);
    int status = 0;
    (void)readInt16(in, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(ReadersTest, aSeekSkipsFieldsFromTheCurrentPosition) {
    FILE* in = document({1, 2, 3, 0x00, 0x2A});
    // Skips 1, 2 and 3, so the read starts at 00 2A, which is 42.
    EXPECT_EQ(seekFile(3, SEEK_CUR, in), 0);
    int status = -1;
    EXPECT_EQ(readInt16(in, &status), 42);
    EXPECT_EQ(status, 0);
}

TEST_F(ReadersTest, aFailedSeekIsReportedWithTheFileName) {
    FILE* in = document({1, 2, 3});
    // Position -10 from the start does not exist, so the seek fails, while going past the end does
    // not.
    EXPECT_EQ(seekFile(-10, SEEK_SET, in), 115);
    EXPECT_EQ((Report{115, "doc.kd"}), lastReport());
}

TEST_F(ReadersTest, anInjectedFailureIsAReadErrorOfTheChosenRead) {
    FILE* in = document({0, 1, 0, 2, 0, 3});
    // Counts reads from here: the first returns 1 as usual, and the second fails although its
    // bytes 0, 2 are there.
    failRead(2);
    int first = -1, second = -1, third = -1;
    EXPECT_EQ(readInt16(in, &first), 1);
    EXPECT_FALSE(readFailureInjected());
    (void)readInt16(in, &second);
    EXPECT_TRUE(readFailureInjected());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 108);
    EXPECT_EQ((Report{108, "doc.kd"}), lastReport());
    // The stream is not read again: a later read fails in the same way, so a record whose
    // field failed is never read on out of step.
    clearMessage();
    // The value is 0, neither the skipped 2 nor the 3 that follows, so nothing was taken from the
    // file.
    EXPECT_EQ(readInt16(in, &third), 0);
    EXPECT_EQ(third, 108);
    EXPECT_EQ((Report{108, "doc.kd"}), lastReport());
}

TEST_F(ReadersTest, aReadErrorStaysWithItsStreamAndEndsWithIt) {
    FILE* in = directoryAsDocument();
    ASSERT_NE(in, nullptr);
    unsigned char buffer[2];
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
    // The seek succeeds but does not lift the error, so the read after it fails again.
    EXPECT_EQ(seekFile(0, SEEK_SET, in), 0);
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
    ASSERT_EQ(closeDocumentFile(in), 0);
    stream = nullptr;
    // A stream opened afterwards, even one the system places at the same address, reads.
    FILE* again = document({0, 7});
    int status = -1;
    EXPECT_EQ(readInt16(again, &status), 7);
    EXPECT_EQ(status, 0);
}

TEST_F(ReadersTest, anInjectedFailureAtTheEndIsStillAReadError) {
    FILE* in = document({});
    failRead(1);
    unsigned char buffer[2];
    EXPECT_EQ(readBlock(buffer, 0, in), 0);  // reads nothing, so it is not the chosen read
    // The file is empty, so an ordinary read would answer 1; the injected failure takes precedence
    // over the end of the file.
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
    // failRead chose one read only, yet this one fails too, because the error stays with the
    // stream.
    EXPECT_EQ(readBlock(buffer, 2, in), 108);
}

}  // namespace
