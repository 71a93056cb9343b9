// Documents spread over several files: the header names the second volume, chunk 33 the next.
#include <gtest/gtest.h>

#include <filesystem>

#include "document_fixture.h"

namespace {

class VolumesTest : public DocumentTest {
  protected:
    // Pictures v0, v1, ... shown in frame order by sheet 0.
    static DocumentSpec pictures(int count, int version = 13) {
        DocumentSpec doc;
        doc.header.version = version;
        std::vector<int> cells;
        for (int i = 0; i < count; ++i) {
            doc.pictures.push_back({.name = "v" + std::to_string(i), .encoding = 4});
            cells.push_back(i);
        }
        doc.sheets.push_back({.cells = cells});
        return doc;
    }
    // The names of the pictures sheet 0 shows, "" for empty cells.
    static std::vector<std::string> shownNames(int frames) {
        std::vector<std::string> names;
        for (int f = 0; f < frames; ++f) {
            const int32_t index = sheet(0) == nullptr ? 0 : sheet(0)->cells[f][0];
            names.push_back(index == 0 ? "" : pictureRecord(index)->name);
        }
        return names;
    }
    static std::vector<std::string> expectedNames(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back("v" + std::to_string(i));
        return names;
    }
};

TEST_F(VolumesTest, twoAndThreeVolumesReadOnAtTheFirstByteOfTheNext) {
    struct Case {
        const char* what;
        int version;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"two volumes", 13, {4}},
        {"three volumes, chunk 33 naming the third", 13, {2, 6}},
        {"three volumes of generation 1", 5, {3, 5}},
        {"four volumes of version 7", 7, {1, 2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentSpec doc = pictures(4, c.version);
        doc.volumeStarts = c.starts;
        const std::vector<Volume> volumes = buildDocument(doc);
        ASSERT_EQ(volumes.size(), c.starts.size() + 1);
        ASSERT_EQ(charger(write(volumes)), "");
        EXPECT_EQ(shownNames(4), expectedNames(4));
        EXPECT_EQ(ownedRecords(0), 4);
        EXPECT_EQ(openFileCount(), 0);
        // A whole document: every volume present and nothing left out.
        const BodyAccount& account = accountOfLastBody();
        EXPECT_EQ(account.volumes.size(), volumes.size());
        for (const VolumeRecord& v : account.volumes) EXPECT_TRUE(v.present) << v.name;
        EXPECT_FALSE(account.stop.has_value());
        EXPECT_EQ(account.picturesUnread + account.sheetsUnread, 0);
        EXPECT_FALSE(account.soundUnread || account.soundNotHeld.has_value());
    }
}

TEST_F(VolumesTest, volumesCutBySizeHoldTheWholeDocument) {
    DocumentSpec doc = pictures(30);
    doc.sound = SoundSpec{.samples = Bytes(5000, 0x20), .packed = true};
    doc.volumeSize = 4000;
    const std::vector<Volume> volumes = buildDocument(doc);
    ASSERT_GT(volumes.size(), 4u);
    ASSERT_EQ(charger(write(volumes)), "");
    EXPECT_EQ(shownNames(30), expectedNames(30));
    EXPECT_EQ(slot().sound.size, 5000);
}

TEST_F(VolumesTest, chunk33InTheFirstVolumeReplacesTheHeadersName) {
    DocumentSpec doc = pictures(2);
    doc.volumeStarts = {2};
    doc.volumeNames = {"PART.B"};
    doc.header.nextVolume = "WRONG.B";  // named by the header, replaced before the volume ends
    std::vector<Volume> volumes = buildDocument(doc);
    Bytes link;
    putNextVolumeChunk(link, 2, "PART.B");
    Bytes& first = volumes[0].bytes;
    first.insert(first.begin() + static_cast<long>(headerSize(13)), link.begin(), link.end());
    ASSERT_EQ(charger(write(volumes)), "");
    EXPECT_EQ(shownNames(2), expectedNames(2));
}

TEST_F(VolumesTest, aVolumeIsNeverOpenedTwice) {
    struct Case {
        const char* what;
        std::string headerName;
        std::vector<std::string> links;  // chunk 33 at the start of each continuing volume
    };
    // The counts are never reached (pictures are missing), so a chain that comes back on itself
    // would be followed for ever.
    const Case cases[] = {
        {"the header names its own file", "DOC.KD", {}},
        {"the second volume names itself", "DOC.2", {"DOC.2"}},
        {"the second volume carries no chunk 33", "DOC.2", {""}},
        {"the second volume leads back to the first", "DOC.2", {"DOC.KD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentSpec doc = pictures(2);
        doc.countsFromContent = false;
        doc.header.pictureCount = 5;
        doc.header.sheetCount = 1;
        doc.header.nextVolume = c.headerName;
        std::vector<Bytes> chunks = documentChunks(doc);
        // Volume 1: picture 0 and the sheet; volume 2: picture 1.
        std::vector<Volume> volumes;
        volumes.push_back({"DOC.KD", {}});
        putDocumentHeader(volumes[0].bytes, doc.header);
        for (std::size_t i : {0, 1, 4, 5}) putBytes(volumes[0].bytes, chunks[i]);
        volumes.push_back({"DOC.2", {}});
        for (const std::string& link : c.links) {
            if (!link.empty()) putNextVolumeChunk(volumes[1].bytes, 2, link);
        }
        putBytes(volumes[1].bytes, chunks[2]);
        putBytes(volumes[1].bytes, chunks[3]);

        ASSERT_EQ(charger(write(volumes)), "");
        const bool secondRead = c.headerName != "DOC.KD";
        EXPECT_EQ(ownedRecords(0), secondRead ? 2 : 1);
        EXPECT_EQ(openFileCount(), 0);
    }
}

TEST_F(VolumesTest, aMissingNextVolumeEndsTheBodyWithWhatWasRead) {
    DocumentSpec doc = pictures(4);
    doc.volumeStarts = {4};
    std::vector<Volume> volumes = buildDocument(doc);
    volumes.pop_back();
    ASSERT_EQ(charger(write(volumes)), "") << "the load counts as done";
    EXPECT_EQ(lastReport(), (Report{106, dir.systemForm("DOC.2")}));
    EXPECT_EQ(ownedRecords(0), 2);
    EXPECT_EQ(sheet(0), nullptr);
    EXPECT_EQ(openFileCount(), 0);
    // The account names the volume and what the document lacks without it; the end of the first
    // volume is no place the document stopped short.
    const BodyAccount& account = accountOfLastBody();
    ASSERT_EQ(account.volumes.size(), 2u);
    EXPECT_TRUE(account.volumes[0].present);
    EXPECT_EQ(account.volumes[1].name, "DOC.2");
    EXPECT_FALSE(account.volumes[1].present);
    EXPECT_FALSE(account.stop.has_value());
    EXPECT_EQ(account.picturesUnread, 2);
    EXPECT_EQ(account.picturesAnnounced, 4);
    EXPECT_EQ(account.sheetsUnread, 1);
}

TEST_F(VolumesTest, aNextVolumeOutsideTheDocumentsDirectoryIsNeverOpened) {
    // The named volume exists where each name leads (sub/ beside the document), and a volume of
    // the plain name sits in the document's own directory: neither is read.
    for (const char* name : {"sub\\DOC.2", "..\\DOC.2", "sub/DOC.2"}) {
        SCOPED_TRACE(name);
        DocumentSpec doc = pictures(4);
        doc.volumeStarts = {4};
        doc.volumeNames = {name};
        std::vector<Volume> volumes = buildDocument(doc);
        ASSERT_EQ(volumes.size(), 2u);
        volumes[1].fileName = "DOC.2";
        std::filesystem::create_directories(dir.path() + "/sub");
        writeVolumes({volumes[1]}, dir.path() + "/sub");
        writeVolumes({volumes[1]}, dir.path());
        ASSERT_EQ(charger(write(std::vector<Volume>{volumes[0]})), "") << "the load counts as done";
        EXPECT_EQ(lastReport().code, 106);
        EXPECT_EQ(ownedRecords(0), 2);
        EXPECT_EQ(openFileCount(), 0);
    }
}

}  // namespace
