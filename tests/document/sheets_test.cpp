/*
 * Checks how sheet chunks become the timelines that tell which picture each frame shows on each
 * layer. A test describes pictures and sheets, has them written as a document, loads it and reads
 * the cells back; a cell holds a store index, with 0 for an empty cell, and shown() turns it into
 * the picture's name. Some tests reorder or add chunks, or set the header counts by hand, to reach
 * states the plain writer does not produce. Others make a chosen allocation fail during the load,
 * which must leave the rest of the document readable.
 */
#include "document/sheets.h"

#include <gtest/gtest.h>

#include "authoring/chunk_writers.h"
#include "document_fixture.h"

namespace {

// Names stand in for pixels in these tests: the pictures are given no content, and a cell is
// recognised by the name of the picture it leads to.
class SheetsTest : public DocumentTest {
  protected:
    // A document of `count` pictures named p0, p1, ... and the sheets given.
    static DocumentSpec withPictures(int count, std::vector<SheetSpec> sheets) {
        DocumentSpec doc;
        for (int i = 0; i < count; ++i) {
            doc.pictures.push_back({.name = "p" + std::to_string(i), .encoding = 4});
        }
        doc.sheets = std::move(sheets);
        return doc;
    }
    // The name of the picture a cell shows ("" for an empty cell).
    static std::string shown(int frame, int layer, int sheetNumber = 0) {
        // The sheet must be loaded, since its pointer is used unchecked. Index 0 is tested first
        // because it means no picture; the store hands out records from 1 upwards.
        const int32_t index = sheet(sheetNumber)->cells[frame][layer];
        return index == 0 ? "" : pictureRecord(index)->name;
    }
    // Used as cell values, these give each cell its own picture, so a cell that lands in the wrong
    // place shows a wrong name.
    static std::vector<int> counting(int n) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i) values.push_back(i);
        return values;
    }
};

TEST_F(SheetsTest, twelveFramesOfThreeLayersComeFrom72Bytes) {
    // 12 frames of 3 layers are 36 cells of 2 bytes each, 72 in all.
    ASSERT_EQ(charger(write(
                  withPictures(36, {{.frameCount = 12, .layerCount = 3, .cells = counting(36)}}))),
              "");
    const SheetTimeline* s = sheet(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frameCount, 12);
    EXPECT_EQ(s->layerCount, 3);
    EXPECT_EQ(s->firstLayer, 0);
    for (int f = 0; f < 12; ++f) {
        // Cells are stored frame by frame, so frame 5, layer 2 is value 3 * 5 + 2 = 17 and shows
        // p17. The layers from 3 to 9 exist in the timeline but have no data and must be empty.
        for (int l = 0; l < 3; ++l) EXPECT_EQ(shown(f, l), "p" + std::to_string(3 * f + l));
        for (int l = 3; l < 10; ++l) EXPECT_EQ(s->cells[f][l], 0);
    }
    // Every cell beyond the counts was converted too.
    for (int f = 12; f < maxSheetFrames; ++f) EXPECT_EQ(s->cells[f][0], 0);
}

TEST_F(SheetsTest, twelveLayersKeepTheFirstTenOfEachFrame) {
    ASSERT_EQ(charger(write(
                  withPictures(36, {{.frameCount = 3, .layerCount = 12, .cells = counting(36)}}))),
              "");
    EXPECT_EQ(sheet(0)->layerCount, 10);
    EXPECT_EQ(sheet(0)->frameCount, 3);
    for (int f = 0; f < 3; ++f) {
        // The step between frames is still the file's 12 layers, not the 10 that are kept: frame 1
        // starts at p12, and p10 and p11 are passed over.
        for (int l = 0; l < 10; ++l) EXPECT_EQ(shown(f, l), "p" + std::to_string(12 * f + l));
    }
}

TEST_F(SheetsTest, twelveHundredFramesKeep999) {
    ASSERT_EQ(charger(write(withPictures(
                  2, {{.frameCount = 1200, .layerCount = 1, .cells = std::vector<int>(1200, 1)}}))),
              "");
    EXPECT_EQ(sheet(0)->frameCount, 999);
    // Frame 998 is the last of the 999 kept. It must hold a real picture, so the cut may not lose
    // the final frame.
    EXPECT_EQ(shown(998, 0), "p1");
}

TEST_F(SheetsTest, emptyAndUnstoredPicturesBecomeEmptyCells) {
    // -1 and -7 are empty; 1 has a descriptor but no picture chunk; 5 lies outside the table of
    // 2 descriptors; 0 is stored.
    DocumentSpec doc = withPictures(1, {{.layerCount = 5, .cells = {-1, -7, 1, 5, 0}}});
    // The counts are set by hand because the content has one picture while the table must have
    // room for two; this places number 1 inside the table and 5 outside it.
    doc.header.pictureCount = 2;
    doc.countsFromContent = false;
    doc.header.sheetCount = 1;
    Bytes unstored;
    putDescriptorChunk(unstored, chunkTag::familyDescriptor, {.number = 1, .name = "ghost"});
    std::vector<Bytes> chunks = documentChunks(doc);
    // The extra descriptor goes to the front, ahead of the sheet whose cell refers to it.
    chunks.insert(chunks.begin(), unstored);
    ASSERT_EQ(charger(write(layOutVolumes(doc, doc.header, chunks))), "");
    EXPECT_EQ(sheet(0)->cells[0][0], 0);
    EXPECT_EQ(sheet(0)->cells[0][1], 0);
    EXPECT_EQ(sheet(0)->cells[0][2], 0);
    EXPECT_EQ(sheet(0)->cells[0][3], 0);
    EXPECT_EQ(shown(0, 4), "p0");
}

TEST_F(SheetsTest, aPictureWithoutARecordBecomesAnEmptyCell) {
    // Records 1 to 49 are held by another owner, so the picture needs the store to grow, and
    // that growth fails: 402, the picture is passed over and its cells are empty.
    for (int i = 1; i < storeStep; ++i) {
        const int32_t index = allocatePictureRecord();
        ASSERT_EQ(index, i);
        pictureRecord(index)->owner = 31;
    }
    // The document is written before the failure is set up, so that the count starts with the
    // load's own allocations.
    const std::string path = write(withPictures(1, {{.layerCount = 1, .cells = {0, 0}}}));
    failAllocation(2);  // the descriptor table, then the store's growth
    EXPECT_EQ(loadedSlot(path.c_str()), 0);
    failAllocation(0);
    EXPECT_EQ(lastReport().code, 402);
    // The sheet keeps both its frames; only the cells that pointed to the lost picture are
    // cleared.
    EXPECT_EQ(sheet(0)->frameCount, 2);
    EXPECT_EQ(sheet(0)->cells[0][0], 0);
    EXPECT_EQ(sheet(0)->cells[1][0], 0);
    // These records belong to owner 31, not to the document in slot 0, so the test that took them
    // gives them back itself.
    releaseDocumentPictures(31);
}

TEST_F(SheetsTest, headerChunksSetRateAndSyncFrame) {
    // Differs from the 30 in the sheets, so each rate shows where it came from. It has to be set
    // before the load, which is when the default is copied into a sheet.
    defaultFrameRate = 12;
    ASSERT_EQ(charger(write(withPictures(
                  1,
                  {
                      {.number = 0, .headerChunk = 2, .syncFrame = 4, .rate = 30, .cells = {0}},
                      {.number = 1, .headerChunk = 6, .syncFrame = 4, .rate = 30, .cells = {0}},
                      {.number = 2, .headerChunk = 12, .syncFrame = 4, .rate = 30, .cells = {0}},
                  }))),
              "");
    EXPECT_EQ(sheet(0)->rate, 12);  // the rate in force when the document was loaded
    EXPECT_EQ(sheet(0)->syncFrame, 0);
    EXPECT_EQ(sheet(1)->rate, 12);
    EXPECT_EQ(sheet(1)->syncFrame, 4);
    EXPECT_EQ(sheet(2)->rate, 30);
    EXPECT_EQ(sheet(2)->syncFrame, 4);
}

TEST_F(SheetsTest, theCellChunkSkipsFourBytesOnlyInGenerationTwo) {
    // Byte-exact chunks: sheet 0, 4 bytes, cells 0 and -1.
    struct Case {
        int version;
        Bytes cells;
    };
    // The version 7 chunk is 14 bytes long and the version 5 chunk 10. A loader that skipped in
    // the wrong case would read the fields after the skip four bytes off, and the cells checked
    // below would not come out.
    const Case cases[] = {
        {5, {0x00, 0x11, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF}},
        {7, {0x00, 0x11, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        unloadDocument(0);
        const HeaderFields header = headerWith(c.version, 1, 1);
        Bytes sheetHeader, descriptor, picture;
        putSheetHeaderChunk(sheetHeader, chunkTag::sheetShort, {.frameCount = 1, .layerCount = 2});
        // Depth 0 and an empty list of planes agree with each other, so no plane data is expected
        // after the picture chunk.
        putDescriptorChunk(descriptor, chunkTag::legacyDescriptor, {.name = "leg", .depth = 0});
        putLegacyPictureChunk(picture, 0, std::vector<Bytes>{});
        ASSERT_EQ(charger(writeChunks(header, {descriptor, picture, sheetHeader, c.cells})), "");
        ASSERT_NE(sheet(0), nullptr);
        EXPECT_EQ(std::string(pictureRecord(sheet(0)->cells[0][0])->name), "leg");
        EXPECT_EQ(sheet(0)->cells[0][1], 0);
    }
}

TEST_F(SheetsTest, cellsTheDataHasNoValueForStayEmpty) {
    // Four frames of two layers need 8 cells, but only 5 values are given: they fill frames 0 and
    // 1 and the first layer of frame 2. The frame count stays 4, and the last three cells are
    // empty.
    ASSERT_EQ(charger(write(
                  withPictures(1, {{.frameCount = 4, .layerCount = 2, .cells = {0, 0, 0, 0, 0}}}))),
              "");
    EXPECT_EQ(sheet(0)->frameCount, 4);
    EXPECT_EQ(shown(2, 0), "p0");
    EXPECT_EQ(sheet(0)->cells[2][1], 0);
    EXPECT_EQ(sheet(0)->cells[3][0], 0);
    EXPECT_EQ(sheet(0)->cells[3][1], 0);
}

TEST_F(SheetsTest, aNegativeByteCountEndsTheBody) {
    DocumentSpec doc = withPictures(0, {{.cells = {0}, .byteCount = -2}});
    doc.pictures.push_back({.name = "after"});
    // The header still announces one sheet and one picture, so reading stops because of the
    // negative count and not because the announced chunks have run out.
    doc.countsFromContent = false;
    doc.header.sheetCount = 1;
    doc.header.pictureCount = 1;
    // The sheet's chunks first, then the picture, which is never reached.
    std::vector<Bytes> chunks = documentChunks(doc);
    // Moves the two chunks of the only picture, descriptor and data, from the front to the back.
    std::rotate(chunks.begin(), chunks.begin() + 2, chunks.end());
    ASSERT_EQ(charger(write(layOutVolumes(doc, doc.header, chunks))), "");
    EXPECT_EQ(sheet(0), nullptr);
    EXPECT_EQ(ownedRecords(0), 0);
}

TEST_F(SheetsTest, aSheetNumberOutsideTheThreeIsReadAndIgnored) {
    // Sheet 1 follows the ignored sheet 3, so it loads correctly only if the cells of sheet 3 were
    // read to their end.
    DocumentSpec doc = withPictures(1, {{.number = 3, .cells = {0}}, {.number = 1, .cells = {0}}});
    ASSERT_EQ(charger(write(doc)), "");
    EXPECT_EQ(sheet(0), nullptr);
    EXPECT_EQ(sheet(2), nullptr);
    ASSERT_NE(sheet(1), nullptr);
    EXPECT_EQ(shown(0, 0, 1), "p0");
}

TEST_F(SheetsTest, sheetMemoryThatCannotBeHadReports403AndLoadingGoesOn) {
    struct Case {
        const char* what;
        long failing;  // allocations counted from the load's first (the descriptor table)
    };
    // Sheet chunks come first: the cell bytes are the second allocation, the timeline the third.
    for (const Case c : {Case{"cell bytes", 2}, Case{"timeline", 3}}) {
        SCOPED_TRACE(c.what);
        DocumentSpec doc = withPictures(1, {{.cells = {0, 0}}});
        std::vector<Bytes> chunks = documentChunks(doc);
        std::rotate(chunks.begin(), chunks.begin() + 2, chunks.end());
        const std::string path = write(layOutVolumes(doc, documentHeader(doc), chunks));
        unloadDocument(0);
        // Clears the 403 of the previous pass, which would otherwise satisfy the check even if
        // this load reported nothing.
        clearMessage();
        failAllocation(c.failing);
        EXPECT_EQ(loadedSlot(path.c_str()), 0);
        failAllocation(0);
        EXPECT_EQ(lastReport().code, 403);
        EXPECT_EQ(sheet(0), nullptr);
        EXPECT_EQ(ownedRecords(0), 1) << "the picture after the sheet is still read";
        EXPECT_EQ(accountOfLastBody().sheetsNotHeld, std::vector<int16_t>{0});
    }
    // A later cell chunk of the sheet that is held takes it off the account.
    DocumentSpec doc = withPictures(1, {{.cells = {0, 0}}, {.number = 0, .cells = {0}}});
    std::vector<Bytes> chunks = documentChunks(doc);
    std::rotate(chunks.begin(), chunks.begin() + 2, chunks.end());
    const std::string path = write(layOutVolumes(doc, documentHeader(doc), chunks));
    unloadDocument(0);
    // The second allocation is for the cell bytes of the first cell chunk. That chunk is lost, but
    // the failure does not repeat, so the second chunk for sheet 0 succeeds and the sheet is held
    // after all.
    failAllocation(2);
    EXPECT_EQ(loadedSlot(path.c_str()), 0);
    failAllocation(0);
    ASSERT_NE(sheet(0), nullptr);
    EXPECT_EQ(accountOfLastBody().sheetsNotHeld, std::vector<int16_t>{});
}

TEST_F(SheetsTest, aLaterCellChunkReplacesTheSheet) {
    // Both sheets leave the number at its default and so are sheet 0. They differ in length and
    // picture, which shows that nothing of the first one remains.
    ASSERT_EQ(charger(write(withPictures(2, {{.cells = {0}}, {.cells = {1, 1}}}))), "");
    EXPECT_EQ(sheet(0)->frameCount, 2);
    EXPECT_EQ(shown(0, 0), "p1");
}

}  // namespace
