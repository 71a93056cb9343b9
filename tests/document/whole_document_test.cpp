// Whole documents written with the document writer and loaded through xKDChargerFichier, then
// checked in the slot, the store and the sheet cells.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/huffman_encoder.h"
#include "document/load_failure.h"
#include "document_fixture.h"
#include "picture_expectations.h"

namespace {

// Builds documents and checks their pictures. The two helpers depend on each other's layout:
// expectPictures finds picture i through frame i of sheet 0, which is how everything() fills that
// sheet.
class WholeDocumentTest : public DocumentTest {
  protected:
    // A document of display mode `mode` with every picture kind, sheet 0 showing picture f in
    // frame f, two more sheets and a packed sound.
    static DocumentSpec everything(int mode) {
        DocumentSpec doc;
        doc.header.version = 13;
        doc.header.displayMode = mode;
        doc.header.title = "Everything";
        doc.pictures = everyPictureKind(mode);
        std::vector<int> frames;
        // Frame f gets picture number f; expectPictures relies on this order.
        for (std::size_t i = 0; i < doc.pictures.size(); ++i) frames.push_back(static_cast<int>(i));
        // The three sheets use header chunks 12, 2 and 6, so one load covers these three forms of
        // sheet header.
        doc.sheets.push_back(
            {.number = 0, .headerChunk = 12, .syncFrame = 2, .rate = 15, .cells = frames});
        // Four cells over two layers make two frames: frame 0 shows pictures 0 and 1, frame 1
        // shows an empty cell (-1) and picture 2.
        doc.sheets.push_back(
            {.number = 1, .headerChunk = 2, .layerCount = 2, .cells = {0, 1, -1, 2}});
        doc.sheets.push_back({.number = 2, .headerChunk = 6, .syncFrame = 1, .cells = {3}});
        Bytes samples;
        // The largest product, 19999 * 19999 = 399960001, still fits an int, and the remainder
        // keeps samples within 0 to 250.
        for (int i = 0; i < 20000; ++i) samples.push_back(static_cast<uint8_t>((i * i / 7) % 251));
        doc.sound = SoundSpec{.samples = samples,
                              .packed = true,
                              .channels = 2,
                              .sampleBytes = 1,
                              .rateCode = 5,
                              .syncOffset = 400,
                              .syncTime = 0.0125f};
        return doc;
    }

    // Checks every picture of `doc` through sheet 0, frame i showing picture i.
    void expectPictures(const DocumentSpec& doc, int mode, int owner = 0) {
        for (std::size_t i = 0; i < doc.pictures.size(); ++i) {
            const PictureSpec& p = doc.pictures[i];
            SCOPED_TRACE(p.name);
            const int32_t index = sheet(0, owner)->cells[i][0];
            // Index 0 marks an empty cell, so a picture that was not stored is caught here. The
            // ASSERT leaves only this helper; the calling test goes on.
            ASSERT_GT(index, 0);
            const PictureRecord& record = *pictureRecord(index);
            EXPECT_EQ(record.owner, owner);
            EXPECT_EQ(std::string(record.name), p.name.substr(0, 5)) << "five characters kept";
            // A record has the size of the display mode, not of the written content: a 320 by 200
            // picture loaded in mode 2 still gets that mode's width and height.
            EXPECT_EQ(record.width, displayWidthOf(mode));
            EXPECT_EQ(record.height, displayHeightOf(mode));
            // p.mapped describes the picture as written and selects the check. The stored record
            // has mapped set to 1 either way, so that field cannot tell the two cases apart.
            if (p.mapped) {
                // Stored as read, in its own encoding.
                const Bytes data = storedPictureData(p, mode);
                EXPECT_EQ(record.encoding, p.encoding);
                EXPECT_EQ(record.mapped, 1);
                // The sizes must agree before the record's data is read as a range of that length.
                ASSERT_EQ(record.size, data.size());
                EXPECT_EQ(Bytes(record.data, record.data + record.size), data);
            } else {
                // These pictures are compared as pixels at depth 8, not as the bytes the document
                // held.
                EXPECT_EQ(record.mapped, 1);
                EXPECT_EQ(record.depth, 8);
                EXPECT_TRUE(storedPixels(index) == expectedPicture(p, mode));
            }
        }
    }
};

TEST_F(WholeDocumentTest, everyChunkKindAndEncodingLoadsIntoTheSlotTheStoreAndTheCells) {
    const DocumentSpec doc = everything(0);
    ASSERT_EQ(charger(write(doc)), "");
    EXPECT_EQ(loadedDocumentCount(), 1);
    EXPECT_STREQ(slot().name, "DOC");
    EXPECT_EQ(ownedRecords(0), static_cast<int>(doc.pictures.size()));
    // The extra record is entry 0, the White entry, which belongs to the store and remains when no
    // document is loaded.
    EXPECT_EQ(storedCount(), 1 + static_cast<int>(doc.pictures.size()));
    expectPictures(doc, 0);

    EXPECT_EQ(sheet(0)->frameCount, static_cast<int>(doc.pictures.size()));
    EXPECT_EQ(sheet(0)->layerCount, 1);
    EXPECT_EQ(sheet(0)->rate, 15);
    EXPECT_EQ(sheet(0)->syncFrame, 2);
    EXPECT_EQ(sheet(1)->frameCount, 2);
    EXPECT_EQ(sheet(1)->layerCount, 2);
    // Cells hold store indices, not picture numbers. Picture 1 therefore has the same value in
    // sheet 1, frame 0, layer 1 as in sheet 0, frame 1.
    EXPECT_EQ(sheet(1)->cells[0][1], sheet(0)->cells[1][0]);
    // The -1 written for this cell is stored as 0.
    EXPECT_EQ(sheet(1)->cells[1][0], 0);
    EXPECT_EQ(sheet(1)->rate, 25);
    EXPECT_EQ(sheet(2)->syncFrame, 1);
    EXPECT_EQ(sheet(2)->cells[0][0], sheet(0)->cells[3][0]);

    const SoundClip& sound = slot().sound;
    ASSERT_EQ(sound.size, static_cast<int32_t>(doc.sound->samples.size()));
    EXPECT_EQ(Bytes(sound.data, sound.data + sound.size), doc.sound->samples);
    EXPECT_EQ(soundChannels(sound), 2);
    EXPECT_EQ(soundSampleRate(sound), 16490);
    EXPECT_EQ(sound.syncOffset, 400);
    EXPECT_EQ(sound.syncTime, 0.0125f);
    // 20000 bytes at 2 channels of 1 byte and 16490 samples a second last about 0.606 seconds.
    EXPECT_NEAR(sound.duration, 20000.0 / (2 * 16490), 1e-6);
}

TEST_F(WholeDocumentTest, everyKindLoadsInTheLargerDisplayModes) {
    for (int mode : {1, 2, 4}) {
        SCOPED_TRACE(mode);
        DocumentSpec doc = everything(mode);
        doc.sound.reset();
        // Each load empties slot 0 first, so the previous round's pictures do not block the change
        // of display mode.
        ASSERT_EQ(charger(write(doc)), "");
        EXPECT_EQ(currentDisplayMode(), mode);
        expectPictures(doc, mode);
    }
}

TEST_F(WholeDocumentTest, theLegacyVersionsLoadInTheirOwnModes) {
    struct Case {
        int version;
        int mode;
    };
    // The document sets no display mode of its own, so the mode has to follow from the version: 5
    // gives 0, 7 gives 2 and 11 gives 1.
    for (const Case c : {Case{5, 0}, Case{7, 2}, Case{11, 1}}) {
        SCOPED_TRACE(c.version);
        DocumentSpec doc;
        doc.header.version = c.version;
        // Picture a is 320 by 200 in every case, while b has the full size of the mode, so both a
        // fixed and a mode-dependent size are loaded.
        doc.pictures = {
            {.name = "a", .chunk = 19, .content = colourPattern(320, 200, 3)},
            {.name = "b",
             .chunk = 22,
             .encoding = 2,
             .content = colourPattern(displayWidthOf(c.mode), displayHeightOf(c.mode), 4)}};
        doc.sheets.push_back({.cells = {0, 1}});
        ASSERT_EQ(charger(write(doc)), "");
        EXPECT_EQ(currentDisplayMode(), c.mode);
        expectPictures(doc, c.mode);
    }
}

TEST_F(WholeDocumentTest, aDocumentWhoseCountsAreZeroStillHasItsFirstChunkRead) {
    DocumentSpec doc;
    // Without this the writer would count the pictures, and the body would be read beyond its
    // first chunk.
    doc.countsFromContent = false;
    doc.pictures = {{.name = "first", .writeDescriptor = false}, {.name = "second"}};
    // Header counts 0 and no descriptor table: only the first chunk, a descriptor-less picture
    // whose number lies outside the empty table, is read; the rest is never reached.
    std::vector<Bytes> chunks = documentChunks(doc);
    Bytes sheetHeader;
    putSheetHeaderChunk(sheetHeader, chunkTag::sheetWithRate,
                        {.sheet = 0, .frameCount = 1, .layerCount = 1, .rate = 7});
    // The sheet header goes to the very front and its cells right behind it, ahead of both
    // pictures.
    chunks.insert(chunks.begin(), sheetHeader);
    Bytes cells;
    putSheetCellsChunk(cells, 2, 0, {-1});
    chunks.insert(chunks.begin() + 1, cells);
    ASSERT_EQ(charger(write(layOutVolumes(doc, doc.header, chunks))), "");
    EXPECT_EQ(loadedDocumentCount(), 1);
    // The sheet header was the first chunk and the loop then stopped: no sheet was made.
    EXPECT_EQ(sheet(0), nullptr);
    EXPECT_EQ(ownedRecords(0), 0);

    // With the cells first, they are applied.
    chunks.erase(chunks.begin());
    unloadDocument(0);
    ASSERT_EQ(charger(write(layOutVolumes(doc, doc.header, chunks))), "");
    ASSERT_NE(sheet(0), nullptr);
    // No sheet header came before the cells, so the sheet exists but has no frames.
    EXPECT_EQ(sheet(0)->frameCount, 0);
}

TEST_F(WholeDocumentTest, aTagOutsideTheTableEndsTheBodyKeepingWhatCameBefore) {
    DocumentSpec doc;
    doc.pictures = {{.name = "before"}, {.name = "after"}};
    doc.sheets.push_back({.cells = {0, 1}});
    std::vector<Bytes> chunks = documentChunks(doc);
    // The values cover a tag above those in use, an unused one among them, zero and a negative
    // one.
    for (const int tag : {0x0063, 3, 0, -1}) {
        SCOPED_TRACE(tag);
        std::vector<Bytes> cut = chunks;
        Bytes outside;
        putInt16(outside, tag);
        cut.insert(cut.begin() + 2, outside);  // after the first picture's two chunks
        // The header still announces two pictures and a sheet, so it is the stray tag that ends
        // the body and not the counts.
        ASSERT_EQ(charger(write(layOutVolumes(doc, documentHeader(doc), cut))), "");
        EXPECT_EQ(lastReport().code, 0) << "nothing is reported";
        EXPECT_EQ(loadedDocumentCount(), 1);
        EXPECT_EQ(ownedRecords(0), 1);
        // The first picture takes the entry after White, and its name is cut to five characters.
        EXPECT_EQ(std::string(pictureRecord(1)->name), "befor");
        EXPECT_EQ(sheet(0), nullptr);
    }
}

TEST_F(WholeDocumentTest, theDisplayModeFollowsTheDocumentUnlessPicturesAreHeld) {
    DocumentSpec wide = smallDocument();
    wide.header.displayMode = 3;
    // A name of its own keeps this document from overwriting the small one in the same directory.
    wide.fileName = "WIDE.KD";
    const std::string widePath = write(wide);
    const std::string smallPath = write(smallDocument());

    ASSERT_EQ(charger(smallPath), "");
    EXPECT_EQ(currentDisplayMode(), 0);
    // Slot 0 is emptied first, so nothing holds the store: the switch succeeds.
    ASSERT_EQ(charger(widePath), "");
    EXPECT_EQ(currentDisplayMode(), 3);
    EXPECT_EQ(displayWidth(), 640);
    EXPECT_EQ(pictureRecord(sheet(0)->cells[0][0])->width, 640);
    EXPECT_EQ(pictureRecord(0)->width, 640) << "the White entry takes the new size";

    // A second slot loaded through loadDocument holds pictures of mode 3.
    ASSERT_EQ(loadedSlot(widePath.c_str()), 1);
    // Slot 0 is emptied before the load, but slot 1 still holds mode 3 pictures. Going back to
    // mode 0 is refused with 121, and slot 0 stays empty.
    const std::string refused = charger(smallPath);
    EXPECT_EQ(lastReport().code, 121);
    EXPECT_EQ(refused, std::string(messageBuffer));
    EXPECT_EQ(currentDisplayMode(), 3);
    EXPECT_STREQ(slot(0).name, "");
    EXPECT_EQ(openFileCount(), 0);

    // The same mode needs no switch.
    EXPECT_EQ(charger(widePath), "");
    unloadDocument(1);
}

TEST_F(WholeDocumentTest, thirtyTwoSlotsInUseRefuseALoadWith401BeforeOpeningAFile) {
    const std::string path = write(smallDocument());
    // Loads take the lowest free slot, so the slot numbers run in step with i.
    for (int i = 0; i < documentSlotCount; ++i) ASSERT_EQ(loadedSlot(path.c_str()), i);
    EXPECT_EQ(loadedDocumentCount(), 32);
    int slot = 0;
    // The file does not exist, yet the status is slotsFull rather than missing, which shows that
    // the slots are checked before the path.
    EXPECT_EQ(loadDocument(dir.file("MISSING.KD").c_str(), slot), LoadStatus::slotsFull);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(lastReport().code, 401);
    EXPECT_EQ(openFileCount(), 0);
    // xKDChargerFichier empties slot 0 first, which makes room.
    EXPECT_EQ(charger(path), "");
    EXPECT_EQ(loadedDocumentCount(), 32);
}

TEST_F(WholeDocumentTest, loadingAndUnloadingAgainNeverReaches401) {
    DocumentSpec doc = smallDocument();
    doc.sound = SoundSpec{.samples = Bytes(500, 3)};
    const std::string path = write(doc);
    // With 32 slots, a load that failed to give its slot back would run out well before round 100.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(charger(path), "") << "round " << round;
        ASSERT_EQ(loadedDocumentCount(), 1);
        // One entry for White and one for the document's single picture; a higher number would
        // mean records pile up from round to round.
        ASSERT_EQ(storedCount(), 2);
    }
}

TEST_F(WholeDocumentTest, unloadingLeavesNoRecordSheetOrSoundOfTheSlot) {
    DocumentSpec doc = smallDocument();
    doc.pictures.push_back({.name = "two", .chunk = 21, .encoding = 0});
    doc.sound = SoundSpec{.samples = Bytes(100, 9)};
    ASSERT_EQ(charger(write(doc)), "");
    ASSERT_EQ(ownedRecords(0), 2);
    // Makes sure there is a sound to release, or the null check after the failed load would prove
    // nothing.
    ASSERT_NE(slot().sound.data, nullptr);

    // A missing document still empties slot 0, and says why with the resolved path.
    const std::string missing = charger(dir.file("NONE.KD"));
    EXPECT_EQ(lastReport(), (Report{103, dir.systemForm("NONE.KD")}));
    EXPECT_EQ(missing, std::string(messageBuffer));
    EXPECT_EQ(ownedRecords(0), 0);
    EXPECT_EQ(storedCount(), 1);
    for (int s = 0; s < sheetsPerDocument; ++s) EXPECT_EQ(sheet(s), nullptr);
    EXPECT_EQ(slot().sound.data, nullptr);
    EXPECT_EQ(slot().sound.size, 0);
    EXPECT_EQ(loadedDocumentCount(), 0);
}

TEST_F(WholeDocumentTest, aHeaderThatEndsEarlyIsReportedWithTheFilesName) {
    Bytes header;
    putDocumentHeader(header, headerWith(13, 1, 1));
    // The lengths run from an empty file to one byte short of a whole header, so even the last
    // header byte is required.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, header.size() - 1}) {
        SCOPED_TRACE(length);
        writeBytes(dir.file("SHORT.KD"),
                   Bytes(header.begin(), header.begin() + static_cast<long>(length)));
        const std::string result = charger(dir.file("SHORT.KD"));
        // Code 108 carries the bare file name, unlike the 103 of a missing file, which carries the
        // resolved path.
        EXPECT_EQ(lastReport(), (Report{108, "SHORT.KD"}));
        EXPECT_EQ(result, std::string(messageBuffer));
        EXPECT_EQ(loadedDocumentCount(), 0);
    }
}

TEST_F(WholeDocumentTest, aFailedLoadKeepsTheReportOfItsCause) {
    // A version the reader does not know is reported as such, not replaced by row-6 wording.
    HeaderFields header = headerWith(9, 0, 0);
    writeBytes(dir.file("NINE.KD"), [&] {
        Bytes b;
        putDocumentHeader(b, header);
        return b;
    }());
    EXPECT_NE(charger(dir.file("NINE.KD")), "");
    // The header was written in full, so the version is the cause here and not an early end, which
    // would give 108.
    EXPECT_EQ(lastReport().code, 120);
}

// Each failure keeps its reason in the status; reportLoadFailure words the two the load leaves
// unreported and keeps every report made before it.
TEST_F(WholeDocumentTest, aLoadSaysWhatHappenedAndTheFailuresAreReportedOnce) {
    const std::string good = write(smallDocument());
    writeBytes(dir.file("EMPTY.KD"), {});
    Bytes nine;
    putDocumentHeader(nine, headerWith(9, 0, 0));
    writeBytes(dir.file("NINE.KD"), nine);
    // A directory stands in for a file whose contents cannot be read as a header.
    std::filesystem::create_directory(dir.file("FOLDER.KD"));
    struct Case {
        const char* what;
        std::string path;
        LoadStatus status;
        Report report;  // after reportLoadFailure
    };
    // Status and code are separate: the empty file and the directory both report 108 but differ in
    // status, and the missing file and missing directory share a status but report 103 and 102.
    const Case cases[] = {
        {"a document", good, LoadStatus::loaded, {}},
        {"a missing file",
         dir.file("NONE.KD"),
         LoadStatus::missing,
         {103, dir.systemForm("NONE.KD")}},
        {"a missing directory: its 102 stays",
         dir.file("NONE/A.KD"),
         LoadStatus::missing,
         {102, dir.systemForm("NONE")}},
        {"an empty file", dir.file("EMPTY.KD"), LoadStatus::headerEndedEarly, {108, "EMPTY.KD"}},
        {"a version the reader does not know",
         dir.file("NINE.KD"),
         LoadStatus::headerUnreadable,
         {120, ""}},
        {"a directory read as a document",
         dir.file("FOLDER.KD"),
         LoadStatus::headerUnreadable,
         {108, "FOLDER.KD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's report, so the document that loads is expected to leave an
        // empty one.
        clearMessage();
        // Starts at a value that no case expects, so both the 0 of a load and the -1 of a failure
        // must have been written by loadDocument.
        int slot = 7;
        const LoadStatus status = loadDocument(c.path.c_str(), slot);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(slot, status == LoadStatus::loaded ? 0 : -1);
        std::string systemForm;
        normalizeSeparators(c.path.c_str(), systemForm);
        if (status != LoadStatus::loaded) reportLoadFailure(status, systemForm.c_str());
        EXPECT_EQ(lastReport(), c.report);
        unloadDocument(0);
    }
}

TEST_F(WholeDocumentTest, theDocumentIsNamedByItsFileUpToTheFirstDot) {
    DocumentSpec doc = smallDocument();
    doc.fileName = "WALK.V2.KD";
    ASSERT_EQ(charger(write(doc)), "");
    EXPECT_STREQ(slot().name, "WALK");
    doc.fileName = "ABCDEFGHIJKLMNOP.KD";
    ASSERT_EQ(charger(write(doc)), "");
    // Sixteen letters are cut to the first eleven.
    EXPECT_STREQ(slot().name, "ABCDEFGHIJK");
}

TEST_F(WholeDocumentTest, aDocumentWithoutANameIsRefusedWith406) {
    DocumentSpec doc = smallDocument();
    // Nothing stands before the first dot, so the name taken from the file is empty.
    doc.fileName = ".KD";
    EXPECT_NE(charger(write(doc)), "");
    EXPECT_EQ(lastReport().code, 406);
    EXPECT_EQ(loadedDocumentCount(), 0);
    EXPECT_EQ(openFileCount(), 0);
}

TEST_F(WholeDocumentTest, aDescriptorTableThatCannotBeHadReports402) {
    const std::string path = write(smallDocument());
    // The descriptor table is the first allocation of a load, so failing number 1 hits it.
    failAllocation(1);
    EXPECT_NE(charger(path), "");
    failAllocation(0);
    EXPECT_EQ(lastReport().code, 402);
    EXPECT_EQ(loadedDocumentCount(), 0);
    EXPECT_EQ(openFileCount(), 0);
}

TEST_F(WholeDocumentTest, aLoadWithoutTheStateOfStartUpFailsWithoutReadingAByte) {
    const std::string path = write(smallDocument());
    // Each case takes away one piece of the start-up state with undo and puts it back with redo,
    // so a load lacks just that piece.
    struct Case {
        const char* what;
        void (*undo)();
        void (*redo)();
        int code;
    };
    // Missing work buffers give 121, the same code as a refused change of display mode, while the
    // other two pieces give 410. Setting display mode 0 is what brings the buffers back.
    const Case cases[] = {
        {"no picture store", destroyPictureStore, [] { ASSERT_EQ(createPictureStore(), 0); }, 410},
        {"no Huffman nodes", releaseHuffmanNodes, [] { ASSERT_EQ(allocHuffmanNodes(), 0); }, 410},
        {"no work buffers", releaseFrameBuffers, [] { ASSERT_EQ(setDisplayMode(0), 0); }, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.undo();
        EXPECT_NE(charger(path), "");
        EXPECT_EQ(lastReport().code, c.code);
        EXPECT_EQ(loadedDocumentCount(), 0);
        EXPECT_EQ(openFileCount(), 0);
        c.redo();
    }
    // The same file loads once everything is restored, so the failures came from the missing state
    // and not from the document.
    EXPECT_EQ(charger(path), "");
}

}  // namespace
