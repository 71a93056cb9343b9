// Documents cut short anywhere: at every chunk boundary and inside chunks, a load keeps what came
// before the cut and never reads or writes outside what it holds (run it in the sanitizer build).
// Documents with corrupt bytes likewise load what they can and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "document_fixture.h"
#include "picture_expectations.h"

namespace {

class TruncationTest : public DocumentTest {
  protected:
    struct Layout {
        Bytes bytes;
        std::vector<std::size_t> ends;  // where each chunk ends
        std::vector<int> kinds;         // each chunk's tag
    };
    static Layout layOut(const DocumentSpec& doc) {
        Layout layout;
        putDocumentHeader(layout.bytes, documentHeader(doc));
        for (const Bytes& chunk : documentChunks(doc)) {
            putBytes(layout.bytes, chunk);
            layout.ends.push_back(layout.bytes.size());
            layout.kinds.push_back(chunk[0] << 8 | chunk[1]);
        }
        return layout;
    }
    static bool isPicture(int tag) { return tag == 19 || tag == 21 || tag == 22 || tag == 24; }
};

TEST_F(TruncationTest, aDocumentCutAnywhereLoadsWhatCameBefore) {
    DocumentSpec doc;
    doc.header.version = 13;
    // Small pictures of every kind keep the number of cuts that can be tried high.
    for (const PictureSpec& p : everyPictureKind(0)) {
        PictureSpec small = p;
        small.content.clear();
        if (p.chunk == 24) small.content = shadePattern(320, 240, 1);
        doc.pictures.push_back(small);
    }
    doc.sheets.push_back({.number = 0, .layerCount = 1, .cells = {0, 1, 2}});
    doc.sheets.push_back({.number = 1, .headerChunk = 2, .cells = {3}});
    doc.sound = SoundSpec{.samples = Bytes(300, 0x44), .packed = true};
    const Layout layout = layOut(doc);

    // Every chunk boundary, a byte either side of it, and a few places inside each chunk.
    std::vector<std::size_t> cuts = {0, 1, 2, 30, headerSize(13) - 1, headerSize(13)};
    std::size_t start = headerSize(13);
    for (std::size_t end : layout.ends) {
        for (std::size_t cut : {start + 1, start + 2, start + 3, start + 5, start + 7, start + 9,
                                start + 11, (start + end) / 2, end - 1, end, end + 1}) {
            if (cut <= layout.bytes.size()) cuts.push_back(cut);
        }
        start = end;
    }

    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const Bytes head(layout.bytes.begin(), layout.bytes.begin() + static_cast<long>(cut));
        writeBytes(dir.file("CUT.KD"), head);
        const std::string result = charger(dir.file("CUT.KD"));
        ASSERT_EQ(openFileCount(), 0);
        if (cut < headerSize(13)) {
            EXPECT_EQ(lastReport(), (Report{108, "CUT.KD"}));
            EXPECT_EQ(loadedDocumentCount(), 0);
            continue;
        }
        EXPECT_EQ(result, "");
        int pictures = 0, sheets = 0;
        bool sound = false;
        for (std::size_t i = 0; i < layout.ends.size() && layout.ends[i] <= cut; ++i) {
            pictures += isPicture(layout.kinds[i]);
            sheets += layout.kinds[i] == 17;
            sound = sound || layout.kinds[i] == 20;
        }
        EXPECT_EQ(ownedRecords(0), pictures);
        EXPECT_EQ(storedCount(), 1 + pictures);
        EXPECT_EQ((sheet(0) != nullptr) + (sheet(1) != nullptr), sheets);
        EXPECT_EQ(slot().sound.size, sound ? 300 : 0);

        // The account says where the document stopped and what it lacks: the chunk the cut
        // falls in once its tag was read, the file's length, and the counts not reached.
        const BodyAccount& account = accountOfLastBody();
        EXPECT_EQ(account.picturesUnread, int(doc.pictures.size()) - pictures);
        EXPECT_EQ(account.sheetsUnread, int(doc.sheets.size()) - sheets);
        EXPECT_EQ(account.soundUnread, !sound);
        if (cut == layout.bytes.size()) {
            EXPECT_FALSE(account.stop.has_value());
            continue;
        }
        ASSERT_TRUE(account.stop.has_value());
        EXPECT_TRUE(account.stop->fileEnded);
        EXPECT_EQ(account.stop->volume, "CUT.KD");
        EXPECT_EQ(account.stop->offset, static_cast<long>(cut));
        std::size_t chunk = 0;
        while (layout.ends[chunk] <= cut) ++chunk;
        const std::size_t chunkStart = chunk == 0 ? headerSize(13) : layout.ends[chunk - 1];
        // The legacy descriptor's last 18 bytes are passed over unread: a cut there is found
        // at the next tag.
        const bool tagRead = cut - chunkStart >= 2;
        const bool inSkippedTail = layout.kinds[chunk] == 4 && layout.ends[chunk] - cut <= 18;
        EXPECT_EQ(account.stop->tag, tagRead && !inSkippedTail ? layout.kinds[chunk] : 0);
    }
}

// A load that leaves the sound out (the composed frames need none) passes over its bytes: it
// takes in the same pictures and sheets as a load with the sound, the sheets after the sound
// included, and says the same of a document cut short anywhere, inside the sound's bytes too; it
// holds no sound and tells of none that could not be held.
TEST_F(TruncationTest, aLoadWithoutTheSoundTakesInAllElseAsALoadWithIt) {
    struct Loaded {
        int32_t stored, owned;
        std::vector<int32_t> sheets;  // each sheet's counts and cells, -1 for a missing one
        std::optional<BodyStop> stop;
        int32_t picturesUnread, sheetsUnread;
        bool soundUnread;
        bool operator==(const Loaded&) const = default;
    };
    const auto load = [&](bool sound) {
        int slotIndex = -1;
        EXPECT_EQ(loadDocument(dir.file("CUT.KD").c_str(), slotIndex, {.sound = sound}),
                  LoadStatus::loaded);
        Loaded loaded{storedCount(), ownedRecords(0), {}, {}, 0, 0, false};
        for (int n = 0; n < sheetsPerDocument && slotIndex == 0; ++n) {
            const SheetTimeline* t = sheet(n);
            if (t == nullptr) {
                loaded.sheets.push_back(-1);
                continue;
            }
            loaded.sheets.insert(loaded.sheets.end(), {t->frameCount, t->layerCount});
            for (int f = 0; f < t->frameCount; ++f) {
                loaded.sheets.insert(loaded.sheets.end(), t->cells[f], t->cells[f] + t->layerCount);
            }
        }
        const BodyAccount& account = accountOfLastBody();
        loaded.stop = account.stop;
        loaded.picturesUnread = account.picturesUnread;
        loaded.sheetsUnread = account.sheetsUnread;
        loaded.soundUnread = account.soundUnread;
        if (!sound) {
            EXPECT_EQ(slot().sound.data, nullptr);
            EXPECT_FALSE(account.soundNotHeld.has_value());
        }
        unloadDocument(0);
        return loaded;
    };
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        DocumentSpec doc = smallDocument();
        doc.sheets.push_back({.number = 2, .layerCount = 1, .cells = {0, 0}});
        doc.sound = SoundSpec{.samples = Bytes(5000, 0x21), .packed = packed};
        // The sound's two chunks go before the sheets' chunks, so that what follows them counts.
        std::vector<Bytes> chunks = documentChunks(doc);
        std::stable_partition(chunks.begin(), chunks.end(), [](const Bytes& c) {
            const int tag = c[0] << 8 | c[1];
            return tag != 2 && tag != 6 && tag != 12 && tag != 17;
        });
        Bytes bytes;
        putDocumentHeader(bytes, documentHeader(doc));
        std::vector<std::size_t> cuts = {bytes.size()};
        for (const Bytes& chunk : chunks) {
            const std::size_t start = bytes.size();
            putBytes(bytes, chunk);
            for (std::size_t cut : {start + 1, start + 9, start + 13, (start + bytes.size()) / 2,
                                    bytes.size() - 1, bytes.size()}) {
                cuts.push_back(cut);
            }
        }
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(cut);
            writeBytes(dir.file("CUT.KD"), Bytes(bytes.begin(), bytes.begin() + long(cut)));
            const Loaded with = load(true);
            const Loaded without = load(false);
            EXPECT_EQ(without, with);
            if (cut == bytes.size()) {
                EXPECT_EQ(with.sheets.size(), 2u * 2 + 3 + 2 + 1) << "both sheets are there";
            }
        }
    }
}

TEST_F(TruncationTest, aChunkBeyondTheHeadersCountsIsNotCountedAsLeftOut) {
    // The header announces one picture; a second one follows it, then the sheet, and the cut falls
    // inside the second picture.
    DocumentSpec doc = smallDocument();
    doc.pictures.push_back(doc.pictures.front());
    doc.countsFromContent = false;
    doc.header.pictureCount = 1;
    doc.header.sheetCount = 1;
    const Layout layout = layOut(doc);
    const std::size_t cut = (layout.ends[2] + layout.ends[3]) / 2;
    writeBytes(dir.file("CUT.KD"),
               Bytes(layout.bytes.begin(), layout.bytes.begin() + static_cast<long>(cut)));
    ASSERT_EQ(charger(dir.file("CUT.KD")), "");
    const BodyAccount& account = accountOfLastBody();
    ASSERT_TRUE(account.stop.has_value());
    EXPECT_EQ(account.stop->tag, layout.kinds[3]);
    EXPECT_EQ(account.picturesAnnounced, 1);
    EXPECT_EQ(account.picturesUnread, 0);
    EXPECT_EQ(account.sheetsUnread, 1);
}

TEST_F(TruncationTest, aReadErrorInsideTheBodyEndsItWithWhatWasRead) {
    const std::string path = write(smallDocument());
    // The header takes the first reads; fail one of the body's.
    for (long n = 1; n < 20; ++n) {
        SCOPED_TRACE(n);
        failRead(n);
        const std::string result = charger(path);
        const bool failed = readFailureInjected();
        failRead(0);
        ASSERT_EQ(openFileCount(), 0);
        if (!failed) break;
        if (result.empty()) {
            EXPECT_EQ(lastReport().code, 108);
            EXPECT_LE(ownedRecords(0), 1);
        }
    }
}

TEST_F(TruncationTest, corruptBytesAnywhereNeverTakeALoadOutsideItsBuffers) {
    DocumentSpec doc;
    doc.header.version = 13;
    for (const PictureSpec& p : everyPictureKind(0)) {
        PictureSpec small = p;
        small.content.clear();
        doc.pictures.push_back(small);
    }
    doc.sheets.push_back({.number = 0, .layerCount = 2, .cells = {0, 1, 2, 3, 4, 5}});
    doc.sound = SoundSpec{.samples = Bytes(200, 0x10), .packed = true};
    const Bytes intact = layOut(doc).bytes;

    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes bytes = intact;
        const int flips = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < flips; ++i) {
            // The body's first bytes, where tags, numbers and lengths lie, are hit most often.
            const std::size_t limit =
                round % 2 == 0 ? std::min<std::size_t>(bytes.size(), 2000) : bytes.size();
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(headerSize(13) - 20, limit - 1)(random);
            bytes[at] = static_cast<uint8_t>(random());
        }
        writeBytes(dir.file("BAD.KD"), bytes);
        (void)charger(dir.file("BAD.KD"));
        ASSERT_EQ(openFileCount(), 0);
    }
    unloadDocument(0);
    EXPECT_EQ(storedCount(), 1);
}

}  // namespace
