/*
 * Checks how document headers are read, using headers built by the header writer and others
 * spelled out byte by byte. HeaderTest writes the bytes to a file in a temporary directory, opens
 * it as the reader's current file and reads from there, so a test that reads repeatedly has to
 * close that file in between. DocumentInfoTest adds the route through readDocumentInfo, which
 * starts from a path and leaves no file open. Failures are judged by the status, by the last
 * report and by marks placed in the record beforehand.
 */
#include "document/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "authoring/header_writer.h"
#include "document/body_state.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "messages/report.h"
#include "support/file_fixtures.h"

namespace {

Bytes headerBytes(const HeaderFields& fields) {
    Bytes out;
    putDocumentHeader(out, fields);
    return out;
}

// The reader is held by reference and not owned by the fixture, so tear-down has to put it back:
// it closes the current file and clears the pointer, leaving nothing for the next test to trip
// over.
class HeaderTest : public testing::Test {
  protected:
    void SetUp() override {
        loadCodeCatalogue();
        initFileAccess();
        std::string dir = temp.systemForm();
        // Makes the temporary directory the document directory, so that the bare name "doc.kd" is
        // found there.
        ASSERT_EQ(setDocumentDirectory(dir), 0);
        // Cleared last, so that a message from the set-up cannot pass for one from the test.
        clearMessage();
    }
    void TearDown() override {
        failRead(0);
        // Some tests end with the stream still open, for example the one that reads a directory.
        if (reader.currentFile != nullptr) (void)closeDocumentFile(reader.currentFile);
        reader.currentFile = nullptr;
        initFileAccess();
    }
    // Reads the header of a document holding bytes as the loader does: through the reader's
    // stream, the reader taking a header read whole.
    int readHeaderOf(const Bytes& bytes, DocumentHeader& header) {
        writeBytes(temp.file("doc.kd"), bytes);
        reader.currentFile = openDocumentFile("doc.kd", "rb");
        // -100 is a status that no test expects, so a failed open shows as a mismatch and not as a
        // header result.
        if (reader.currentFile == nullptr) return -100;
        const int status = readDocumentHeader(reader, header);
        if (status == 0) takeHeader(reader, header);
        return status;
    }
    void closeCurrent() {
        (void)closeDocumentFile(reader.currentFile);
        reader.currentFile = nullptr;
    }
    // The record with marks in the fields that only a complete header may change.
    static DocumentHeader markedRecord() {
        DocumentHeader h;
        // No test writes -77 as a count, so a field that still holds it was left alone. The title,
        // date and time carry no mark, and the tests claim nothing about them after a failure.
        h.displayMode = h.sheetCount = h.pictureCount = h.soundCount = -77;
        h.fileName = "untouched";
        return h;
    }

    TemporaryDirectory temp;
    BodyState& reader = documentReader();
};

// Each case checks the record, the reader's own copies and the position in the stream. The
// expected mode and sound count stand apart from the written fields because they can differ:
// version 5 is given mode 3 and 9 sounds but must read as 0 and 0, and version 7 is given mode 3
// but must read as 2.
TEST_F(HeaderTest, everyVersionIsReadInItsOwnLayout) {
    struct Case {
        const char* what;
        HeaderFields fields;
        int displayMode;
        int sounds;
        // The expected formatGeneration: 1 for version 5, 2 for versions 7, 11 and 13.
        int generation;
    };
    const Case cases[] = {
        {"version 5 means mode 0 and has no sounds",
         {5, "Ballon", "02/03/1994", "09:05", 3, 2, 35, 9, "ball2.kd"},
         0,
         0,
         1},
        {"version 7 selects display mode 2",
         {7, "Le chat", "31/05/1996", "13:07", 3, 2, 35, 1, ""},
         2,
         1,
         2},
        {"version 11 selects display mode 1",
         {11, "Le chien", "01/12/1999", "00:00", 0, 1, 4, 2, "chien.k2"},
         1,
         2,
         2},
        {"version 13 keeps its stored display mode",
         {13, "Ville", "15/07/2001", "23:59", 4, 3, 999, 1, ""},
         4,
         1,
         2},
        {"version 13 with a mode outside the table",
         {13, "Nuit", "15/07/2001", "12:30", 9, 1, 1, 0, ""},
         9,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = headerBytes(c.fields);
        putInt8(bytes, 0x5A);  // the body follows at once
        // The marks make sure that the zeros of version 5 were set by the read and not merely left
        // in the record.
        DocumentHeader header = markedRecord();
        ASSERT_EQ(readHeaderOf(bytes, header), 0);
        EXPECT_STREQ(header.title, c.fields.title.c_str());
        EXPECT_STREQ(header.date, c.fields.date.c_str());
        EXPECT_STREQ(header.time, c.fields.time.c_str());
        EXPECT_EQ(header.displayMode, c.displayMode);
        EXPECT_EQ(header.sheetCount, c.fields.sheetCount);
        EXPECT_EQ(header.pictureCount, c.fields.pictureCount);
        EXPECT_EQ(header.soundCount, c.sounds);
        EXPECT_EQ(header.fileName, c.fields.nextVolume);
        EXPECT_EQ(reader.documentDisplayMode, c.displayMode);
        EXPECT_EQ(reader.sheetsToRead, c.fields.sheetCount);
        EXPECT_EQ(reader.picturesToRead, c.fields.pictureCount);
        EXPECT_EQ(reader.soundsToRead, c.sounds);
        EXPECT_EQ(reader.formatGeneration, c.generation);
        EXPECT_STREQ(reader.continuationName, c.fields.nextVolume.c_str());
        // The byte after the header must come next. A layout that takes one byte too many or too
        // few would miss 0x5A here even if all the fields looked right.
        unsigned char next = 0;
        EXPECT_EQ(readBlock(&next, 1, reader.currentFile), 0);
        EXPECT_EQ(next, 0x5A);
        EXPECT_EQ(lastReport(), Report{});
        closeCurrent();
    }
}

// Byte-exact headers, so that the writer and the reader cannot agree on the same mistake.
TEST_F(HeaderTest, handWrittenHeadersReadAsTheirFieldsSay) {
    // Numbers take two bytes, high byte first: 0x01 0x2C is 1 * 256 + 44 = 300. The skipped byte
    // is 0xEE so that a reader that takes it for text gives a wrong time.
    const Bytes versionFive = {0x00, 0x05,                              // version
                               'T',  'i',  't', 'r', 'e', '5', 0,   0,  // title, 8 bytes
                               '0',  '2',  '/', '0', '3', '/', '1', '9', '9', '4', 0,  // date
                               0xEE,                                                   // skipped
                               '0',  '9',  ':', '0', '5', 0,                           // time
                               0x00, 0x03,                                             // sheets
                               0x01, 0x2C,  // pictures: 300
                               'n',  'e',  'x', 't', '.', 'k', 'd', 0,   0,   0,   0, 0, 0, 0};
    // Against version 5 this layout has four skipped bytes ahead of the title, a longer title, no
    // skipped byte after the date, and two more numbers. The sheet count 0xFFFF must come out as
    // -1, which shows that counts are signed 16-bit values.
    const Bytes versionThirteen = {
        0x00, 0x0D,                                                         // version
        0xEE, 0xEE, 0xEE, 0xEE,                                             // skipped
        'T',  'i',  't',  'r',  'e', ' ', '1', '3', 0,   0,   0, 0, 0,      // title, 13 bytes
        '3',  '1',  '-',  '0',  '5', '-', '1', '9', '9', '6', 0,            // date
        '1',  '3',  'h',  '0',  '7', 0,                                     // time
        0x00, 0x03,                                                         // display mode
        0xFF, 0xFF,                                                         // sheets: -1
        0x00, 0x23,                                                         // pictures: 35
        0x00, 0x01,                                                         // sounds
        0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0, 0, 0, 0};  // single file
    // A byte too many or too few in the arrays would shift the later fields, so the sizes are
    // settled before anything is read.
    ASSERT_EQ(versionFive.size(), 46u);
    ASSERT_EQ(versionThirteen.size(), 58u);

    DocumentHeader five;
    ASSERT_EQ(readHeaderOf(versionFive, five), 0);
    // Closed before the next read, which overwrites reader.currentFile and would lose the open
    // stream.
    closeCurrent();
    EXPECT_STREQ(five.title, "Titre5");
    EXPECT_STREQ(five.date, "02/03/1994");
    EXPECT_STREQ(five.time, "09:05");
    EXPECT_EQ(five.sheetCount, 3);
    EXPECT_EQ(five.pictureCount, 300);
    EXPECT_EQ(five.soundCount, 0);
    EXPECT_EQ(five.fileName, "next.kd");

    DocumentHeader thirteen;
    ASSERT_EQ(readHeaderOf(versionThirteen, thirteen), 0);
    closeCurrent();
    EXPECT_STREQ(thirteen.title, "Titre 13");
    EXPECT_STREQ(thirteen.date, "31-05-1996");
    EXPECT_STREQ(thirteen.time, "13h07");
    EXPECT_EQ(thirteen.displayMode, 3);
    EXPECT_EQ(thirteen.sheetCount, -1);
    EXPECT_EQ(reader.sheetsToRead, -1);
    EXPECT_EQ(thirteen.pictureCount, 35);
    EXPECT_EQ(thirteen.soundCount, 1);
    EXPECT_EQ(thirteen.fileName, "");

    // The writer produces the same bytes for the same fields.
    EXPECT_EQ(headerBytes({5, "Titre5", "02/03/1994", "09:05", 0, 3, 300, 0, "next.kd"}), [&] {
        Bytes b = versionFive;
        // Offset 21 is the 2 bytes of the version, 8 of the title and 11 of the date.
        b[21] = 0;  // the writer leaves the skipped byte 0
        return b;
    }());
}

// Versions 1 and 9 are included although the reader refuses them, because other tests need the
// writer to produce such headers.
TEST_F(HeaderTest, theWriterGivesEachVersionItsSize) {
    for (int version : {5, 7, 11, 13, 1, 9}) {
        SCOPED_TRACE(version);
        HeaderFields fields;
        fields.version = version;
        EXPECT_EQ(headerBytes(fields).size(), headerSize(version));
    }
    // Fixed numbers, since the loop alone would pass if the writer and headerSize were wrong in
    // the same way.
    EXPECT_EQ(headerSize(5), 46u);
    EXPECT_EQ(headerSize(7), 56u);
    EXPECT_EQ(headerSize(11), 56u);
    EXPECT_EQ(headerSize(13), 58u);
}

// Every length from 0 to one byte short is tried, 46 + 56 + 56 + 58 = 216 files in all. An early
// end is status 1 and silent, unlike a read error, which is 108 with a report. As even the last
// missing byte leaves the marks in place, the numbers and the next volume's name may be stored
// only once the whole header has arrived.
TEST_F(HeaderTest, aHeaderCutShortAnywhereEndsWithStatusOneAndNoMessage) {
    for (int version : {5, 7, 11, 13}) {
        HeaderFields fields{version, "Titre", "31/05/1996", "13:07", 2, 2, 35, 1, "suite.kd"};
        const Bytes whole = headerBytes(fields);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", " << length << " bytes");
            DocumentHeader header = markedRecord();
            EXPECT_EQ(readHeaderOf(Bytes(whole.begin(), whole.begin() + length), header), 1);
            EXPECT_EQ(lastReport(), Report{});
            EXPECT_EQ(header.displayMode, -77);
            EXPECT_EQ(header.sheetCount, -77);
            EXPECT_EQ(header.pictureCount, -77);
            EXPECT_EQ(header.soundCount, -77);
            EXPECT_EQ(header.fileName, "untouched");
            // Left open, the files would soon reach maxOpenFiles and the next opens would fail.
            closeCurrent();
        }
    }
}

TEST_F(HeaderTest, unusableVersionsAreAlwaysReported) {
    struct Case {
        int version;
        int code;
    };
    // Version 1 has a code of its own. The neighbours 12 and 14 show that 13 is matched exactly
    // and not as part of a range.
    const Case cases[] = {{1, 124}, {9, 120}, {0, 120}, {-1, 120}, {12, 120}, {14, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        HeaderFields fields;
        fields.version = c.version;
        DocumentHeader header = markedRecord();
        clearMessage();
        setFileErrorReports(0);  // these are not file errors
        EXPECT_EQ(readHeaderOf(headerBytes(fields), header), c.code);
        // Switched on again right after the read, so that the rest of the test does not run with
        // file error reports off.
        setFileErrorReports(1);
        EXPECT_EQ((Report{c.code, ""}), lastReport());
        EXPECT_EQ(header.fileName, "untouched");
        closeCurrent();
    }
}

// Texts with no zero byte in their field must still end inside the record. Of the 11 date bytes 10
// are kept, of the 6 time bytes 5, and of the 14 bytes of the next volume's name 13. The version 5
// title is the exception: its 8 bytes all survive, because the record has room for the longer
// titles of other versions.
TEST_F(HeaderTest, textsThatFillTheirFieldsAreTerminatedWithinThem) {
    struct Case {
        const char* what;
        int version;
        const char* title;
        const char* expectedTitle;
    };
    const Case cases[] = {
        {"version 5: eight characters all kept", 5, "ABCDEFGH", "ABCDEFGH"},
        {"version 7: thirteen bytes keep twelve", 7, "ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
        {"version 13: thirteen bytes keep twelve", 13, "ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderFields fields{c.version, c.title, "31/05/19961",   "13:075", 0, 1,
                            1,         0,       "abcdefghijklmn"};
        DocumentHeader header;
        // With every byte set to Z, only a terminator written by this read can end the title at
        // the expected length.
        std::memset(header.title, 'Z', sizeof header.title);  // what an earlier read left
        ASSERT_EQ(readHeaderOf(headerBytes(fields), header), 0);
        EXPECT_STREQ(header.title, c.expectedTitle);
        EXPECT_STREQ(header.date, "31/05/1996");
        EXPECT_STREQ(header.time, "13:07");
        EXPECT_EQ(header.fileName, "abcdefghijklm");
        EXPECT_STREQ(reader.continuationName, "abcdefghijklm");
        closeCurrent();
    }
}

// A directory serves as a file that opens but cannot be read. The header is read directly here, as
// readHeaderOf would create and open doc.kd instead.
TEST_F(HeaderTest, aReadErrorIsReportedWithTheFileName) {
    std::filesystem::create_directory(temp.file("folder.kd"));
    reader.currentFile = openDocumentFile("folder.kd", "rb");
    ASSERT_NE(reader.currentFile, nullptr);
    DocumentHeader header = markedRecord();
    EXPECT_EQ(readDocumentHeader(reader, header), 108);
    EXPECT_EQ((Report{108, "folder.kd"}), lastReport());
    EXPECT_EQ(header.fileName, "untouched");
}

// A reader that looked only at the outcome of its last read would accept a header with a gap in
// the middle, so each read is made to fail once while the others go through.
TEST_F(HeaderTest, aReadErrorInsideTheHeaderFailsItEvenWhenLaterReadsSucceed) {
    const Bytes bytes = headerBytes({13, "Titre", "31/05/1996", "13:07", 1, 2, 3, 4, ""});
    // Every read of the header in turn: the version, the skip, three texts, four numbers, the
    // next-volume name.
    for (long k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        clearMessage();
        failRead(k);
        DocumentHeader header = markedRecord();
        EXPECT_EQ(readHeaderOf(bytes, header), 108);
        // Confirms that the k-th read really took place, so the loop does not count past the reads
        // of the header.
        EXPECT_TRUE(readFailureInjected());
        EXPECT_EQ((Report{108, "doc.kd"}), lastReport());
        EXPECT_EQ(header.sheetCount, -77);
        closeCurrent();
    }
    // The header has no eleventh read, so this failure is never reached and the header is
    // accepted. Together with the loop this pins the number of reads at ten; tear-down disarms the
    // failure.
    failRead(11);
    DocumentHeader header;
    EXPECT_EQ(readHeaderOf(bytes, header), 0);
    EXPECT_FALSE(readFailureInjected());
}

class DocumentInfoTest : public HeaderTest {
  protected:
    // Writes a document and gives its path in the system's form.
    std::string document(const std::string& name, const HeaderFields& fields) {
        writeBytes(temp.file(name), headerBytes(fields));
        return temp.systemForm(name);
    }
    // A valid header that names a next volume, so that a test can tell that name from the
    // document's own.
    HeaderFields fields{13, "Titre", "31/05/1996", "13:07", 2, 2, 35, 1, "suite.kd"};
};

// A plain header read puts the next volume's name into fileName. readDocumentInfo must replace it
// with the document's own name, while the next volume stays known through the reader's
// continuationName. The document directory also moves to the folder of the path.
TEST_F(DocumentInfoTest, theRecordNamesTheDocumentItselfAfterReading) {
    std::filesystem::create_directory(temp.file("docs"));
    const std::string path = document("docs/un nom bien long.kd", fields);
    DocumentHeader header;
    ASSERT_EQ(readDocumentInfo(path.c_str(), header), 0);
    EXPECT_EQ(header.fileName, "un nom bien long.kd");
    EXPECT_STREQ(reader.continuationName, "suite.kd");
    EXPECT_EQ(header.pictureCount, 35);
    EXPECT_EQ(documentDirectory(), temp.systemForm("docs"));
    EXPECT_EQ(reader.currentFile, nullptr);
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_EQ(lastReport(), Report{});
}

// The result gives the stage that failed: -3 when no document was found or named, -1 when it
// opened but its header could not be used. The open that fails for lack of a free slot, -2, has
// its own test below.
TEST_F(DocumentInfoTest, eachFailureHasItsResultAndItsReport) {
    std::filesystem::create_directory(temp.file("folder.kd"));
    HeaderFields versionOne = fields;
    versionOne.version = 1;
    HeaderFields versionNine = fields;
    versionNine.version = 9;
    const Bytes whole = headerBytes(fields);
    // 2 + 4 + 13 + 11 + 6 + 2 + 2 = 40, so this file ends right after the sheet count.
    writeBytes(temp.file("cut.kd"), Bytes(whole.begin(), whole.begin() + 40));
    writeBytes(temp.file("empty.kd"), {});
    struct Case {
        const char* what;
        std::string path;
        int result;
        Report report;
    };
    // No a.kd exists in this test, so the case with the missing directory finds nothing in the
    // previous directory either and ends with -3.
    const Case cases[] = {
        {"missing file: nothing shown", temp.systemForm("none.kd"), -3, {}},
        {"no path: no document named", "", -3, {}},
        {"a directory named without its document", temp.systemForm() + "\\", -3, {}},
        {"missing directory: 102, then missing in the previous one",
         temp.systemForm("none\\a.kd"),
         -3,
         {102, temp.systemForm("none")}},
        {"a directory read as a document", temp.systemForm("folder.kd"), -1, {108, "folder.kd"}},
        {"header cut short", temp.systemForm("cut.kd"), -1, {}},
        {"empty file", temp.systemForm("empty.kd"), -1, {}},
        {"version 1", document("one.kd", versionOne), -1, {124, ""}},
        {"version 9", document("nine.kd", versionNine), -1, {120, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearMessage();
        DocumentHeader header;
        EXPECT_EQ(readDocumentInfo(c.path.c_str(), header), c.result);
        EXPECT_EQ(lastReport(), c.report);
        EXPECT_EQ(reader.currentFile, nullptr);
        EXPECT_EQ(openFileCount(), 0);
        // The switch for file error reports must be on after every outcome, the silent ones
        // included.
        EXPECT_EQ(fileErrorReportsOn(), 1);
    }
}

// The same path as in the table above, but now a.kd exists in the current document directory and
// is read from there. The result is 0 although 102 was reported, so a report alone does not mean
// that the read failed.
TEST_F(DocumentInfoTest, aMissingDirectoryLeavesTheNameToThePreviousDirectory) {
    const std::string path = document("a.kd", fields);  // in the current document directory
    DocumentHeader header;
    EXPECT_EQ(readDocumentInfo(temp.systemForm("none\\a.kd").c_str(), header), 0);
    EXPECT_EQ((Report{102, temp.systemForm("none")}), lastReport());
    EXPECT_EQ(header.fileName, "a.kd");
}

// The file and its directory both exist, so only the number of open files stands in the way.
TEST_F(DocumentInfoTest, fiveOpenFilesMakeTheOpenFailWith107) {
    const std::string path = document("a.kd", fields);
    std::vector<FILE*> held;
    for (int i = 0; i < maxOpenFiles; ++i) held.push_back(openDocumentFile("a.kd", "rb"));
    DocumentHeader header;
    EXPECT_EQ(readDocumentInfo(path.c_str(), header), -2);
    EXPECT_EQ((Report{107, ""}), lastReport());
    // Closed by hand, as tear-down knows only the stream in reader.currentFile.
    for (FILE* f : held) (void)closeDocumentFile(f);
}

TEST_F(DocumentInfoTest, aStreamLeftOpenByAnEarlierCommandIsClosedFirst) {
    const std::string path = document("a.kd", fields);
    reader.currentFile = openDocumentFile("a.kd", "rb");
    ASSERT_EQ(openFileCount(), 1);
    DocumentHeader header;
    EXPECT_EQ(readDocumentInfo(path.c_str(), header), 0);
    // Zero means that both the leftover stream and the one opened for this read were closed;
    // merely clearing the pointer would leave the count at 1.
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_EQ(reader.currentFile, nullptr);
}

}  // namespace
