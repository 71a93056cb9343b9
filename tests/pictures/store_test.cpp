/*
 * Exercises the table of picture records through its life: creation, handing out, growth, storing,
 * release and shrinking. A caller takes an index from allocatePictureRecord, sets the owner and,
 * for encoded data, size and encoding, and then stores; storing raises the count, and release
 * resets the record and may shrink the table. An owner of -1 marks a record as free, and index 0
 * holds White, which lets 0 double as the answer for "no record". The fixtures supply the shared
 * state, and failAllocation and failRead inject faults.
 */
#include "pictures/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "files/directories.h"
#include "files/file_access.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "picture_state.h"
#include "pictures/run_length.h"

namespace {

using StoreTest = PictureStateTest;

// The state of a free record, which release has to restore in full. The name is compared over its
// six bytes, because a string comparison would stop at the first zero and miss leftovers behind
// it.
void expectDefaults(const PictureRecord& r) {
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.encoding, 13);
    EXPECT_EQ(r.owner, -1);
    EXPECT_EQ(r.width, displayWidth());
    EXPECT_EQ(r.height, displayHeight());
    EXPECT_EQ(r.depth, 8);
    EXPECT_EQ(r.mapped, 1);
    EXPECT_EQ(r.family, 1);
    EXPECT_EQ(std::memcmp(r.name, "\0\0\0\0\0\0", 6), 0);
}

// Hands out every free record of the table to slot 0 without storing anything in it.
void ownEveryRecord() {
    // Setting the owner is enough to take a record. The stored count does not change, as it rises
    // when a picture is stored.
    for (int32_t i = 1; i < storeCapacity(); ++i) pictureRecord(i)->owner = 0;
}

TEST_F(StoreTest, aNewStoreHoldsWhiteAndFortyNineFreeRecords) {
    EXPECT_EQ(storeCapacity(), 50);
    EXPECT_EQ(storedCount(), 1);
    const PictureRecord& white = *pictureRecord(whiteEntry);
    EXPECT_STREQ(white.name, "White");
    EXPECT_EQ(white.size, 0u);
    EXPECT_EQ(white.owner, -1);
    EXPECT_EQ(white.width, 320);
    EXPECT_EQ(white.height, 240);
    for (int32_t i = 1; i < 50; ++i) expectDefaults(*pictureRecord(i));
    EXPECT_EQ(pictureRecord(50), nullptr);
    EXPECT_EQ(pictureRecord(-1), nullptr);
    // White has owner -1 as well, yet the search must pass over it and begin at record 1.
    EXPECT_EQ(allocatePictureRecord(), 1);
}

TEST_F(StoreTest, theLowestFreeRecordIsHandedOut) {
    ownEveryRecord();
    pictureRecord(17)->owner = -1;
    pictureRecord(30)->owner = -1;
    EXPECT_EQ(allocatePictureRecord(), 17);
    // Handing out does not reserve: a caller that asks twice before it sets the owner gets the
    // same record twice.
    EXPECT_EQ(allocatePictureRecord(), 17);  // it stays free until the caller fills it
}

TEST_F(StoreTest, aFullTableGrowsByFiftyAndHandsOutTheFirstNewRecord) {
    ownEveryRecord();
    std::strcpy(pictureRecord(49)->name, "last");
    // With records 1 to 49 owned, the first index of the added block is 50. Growth can move the
    // table, so records are looked up again by index instead of through references taken earlier.
    EXPECT_EQ(allocatePictureRecord(), 50);
    EXPECT_EQ(storeCapacity(), 100);
    EXPECT_STREQ(pictureRecord(49)->name, "last");  // records are carried over
    EXPECT_STREQ(pictureRecord(whiteEntry)->name, "White");
    for (int32_t i = 50; i < 100; ++i) expectDefaults(*pictureRecord(i));
}

TEST_F(StoreTest, growthThatCannotBeAllocatedHandsOutNothingAndReportsNothing) {
    ownEveryRecord();
    // Makes the next allocation fail, here the one for the larger table. The old table must
    // survive it, and the caller learns of it from the 0 alone.
    failAllocation(1);
    EXPECT_EQ(allocatePictureRecord(), 0);
    EXPECT_TRUE(allocationFailureInjected());
    EXPECT_EQ(storeCapacity(), 50);
    EXPECT_EQ(lastReport().code, 0);
}

TEST_F(StoreTest, growthStopsAt9950Records) {
    for (;;) {
        const int32_t index = allocatePictureRecord();
        if (index == 0) break;
        // Without an owner the same index would come back on each pass and the loop would not end.
        pictureRecord(index)->owner = 0;
    }
    EXPECT_EQ(storeCapacity(), storeLimit);
    // 9950 is 199 blocks of 50, so 9949 is the last index.
    EXPECT_EQ(storeLimit, 9950);
    EXPECT_EQ(pictureRecord(9949)->owner, 0);
    EXPECT_EQ(allocatePictureRecord(), 0);
    // These records were marked as owned but not stored, so resetting the owner is enough to free
    // them.
    for (int32_t i = 1; i < storeCapacity(); ++i) pictureRecord(i)->owner = -1;
}

// Counts `count` owned pictures (empty ones) from record 1 on.
void storeEmptyPictures(int32_t count, int32_t slot) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = allocatePictureRecord();
        // A failed ASSERT leaves this helper but not the test that called it, so the callers check
        // count or capacity themselves.
        ASSERT_GT(index, 0);
        PictureRecord& r = *pictureRecord(index);
        r.owner = slot;
        // A default record has size 0, so neither bytes nor a stream are needed.
        ASSERT_EQ(storeEncodedPicture(r, nullptr, nullptr), 0);
    }
}

TEST_F(StoreTest, releasingBelowFiftyStoredShrinksAFreeTailBackToFifty) {
    storeEmptyPictures(50, 0);  // records 1..50: the table has grown to 100
    ASSERT_EQ(storeCapacity(), 100);
    ASSERT_EQ(storedCount(), 51);
    // White counts too, so 50 pictures make 51. The table shrinks once the count is below capacity
    // - 50 and the last 50 records are free. This release leaves 50, which is not below 50; the
    // next leaves 49 and cuts the table to 50.
    releasePictureRecord(50);
    EXPECT_EQ(storedCount(), 50);
    EXPECT_EQ(storeCapacity(), 100);  // 50 is not below 100 - 50
    releasePictureRecord(49);
    EXPECT_EQ(storedCount(), 49);
    EXPECT_EQ(storeCapacity(), 50);
    EXPECT_STREQ(pictureRecord(whiteEntry)->name, "White");
    EXPECT_EQ(pictureRecord(48)->owner, 0);
}

TEST_F(StoreTest, anOwnedRecordInTheTailKeepsTheTable) {
    storeEmptyPictures(50, 0);
    // Owned but not counted: the count falls to 49 just as in the test before, so this owner alone
    // holds the table at 100. Shrinking would cut record 60 off.
    pictureRecord(60)->owner = 3;
    releasePictureRecord(50);
    releasePictureRecord(49);
    EXPECT_EQ(storeCapacity(), 100);
    pictureRecord(60)->owner = -1;
}

TEST_F(StoreTest, aShrinkWhoseNewTableCannotBeHadResizesInPlace) {
    storeEmptyPictures(50, 0);
    releasePictureRecord(50);
    // Set between the two releases, so that it meets the shrink and not the release of record 50,
    // which leaves the table as it is.
    failAllocation(1);
    releasePictureRecord(49);
    EXPECT_EQ(storeCapacity(), 50);
    EXPECT_EQ(pictureRecord(48)->owner, 0);
    EXPECT_STREQ(pictureRecord(whiteEntry)->name, "White");
}

TEST_F(StoreTest, releasingAFreeRecordOnlyResetsIt) {
    PictureRecord& r = *pictureRecord(5);
    r.depth = 4;
    r.width = 1;
    // The record was not stored, so its fields return to their defaults while the count stays at
    // 1; lowering it here would lose White from the count.
    releasePictureRecord(5);
    expectDefaults(*pictureRecord(5));
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(StoreTest, whiteAndIndicesOutsideTheTableAreNeverReleased) {
    releasePictureRecord(whiteEntry);
    releasePictureRecord(-3);
    // The capacity is the first index past the table.
    releasePictureRecord(storeCapacity());
    EXPECT_STREQ(pictureRecord(whiteEntry)->name, "White");
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(StoreTest, releasingADocumentReleasesOnlyItsOwnRecords) {
    storeEmptyPictures(30, 0);
    storeEmptyPictures(30, 1);  // records 31..60, the table grows to 100
    ASSERT_EQ(storedCount(), 61);
    // 61 less 30 leaves 31, below 100 - 50, and the tail is free by then, so the table returns to
    // 50. Records 1 to 30 keep their indices, which matters to whoever refers to pictures by
    // number.
    releaseDocumentPictures(1);
    EXPECT_EQ(storedCount(), 31);
    EXPECT_EQ(storeCapacity(), 50);
    for (int32_t i = 1; i <= 30; ++i) EXPECT_EQ(pictureRecord(i)->owner, 0) << i;
    for (int32_t i = 31; i < 50; ++i) EXPECT_EQ(pictureRecord(i)->owner, -1) << i;
    releaseDocumentPictures(0);
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(StoreTest, aFlatPictureIsStoredRunLengthCodedIn1210Bytes) {
    std::vector<uint8_t> pixels(pixelCount(), 0x2B);
    PictureRecord& r = ownedRecord();
    // Equal pixels compress well, so the coded form is kept under encoding 2, and unpacking it
    // must give back the same pixels.
    ASSERT_EQ(storePicture(r, pixels.data(), workBufferA()), 0);
    EXPECT_EQ(r.encoding, 2);
    EXPECT_EQ(r.size, 1210u);
    EXPECT_EQ(storedCount(), 2);
    std::vector<uint8_t> unpacked(pixelCount(), 0);
    ASSERT_EQ(unpackStoredPicture(r, unpacked.data(), static_cast<uint32_t>(unpacked.size())), 0);
    EXPECT_EQ(unpacked, pixels);
}

TEST_F(StoreTest, aPictureWithoutEqualNeighboursIsStoredRawAsAnExactCopy) {
    std::vector<uint8_t> pixels(pixelCount());
    // The values run from 0 to 250 and start over, so neighbours differ at the wrap as well. The
    // coder refuses such input, and the picture is kept raw under encoding 13.
    for (int32_t i = 0; i < pixelCount(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    PictureRecord& r = ownedRecord();
    ASSERT_EQ(storePicture(r, pixels.data(), workBufferA()), 0);
    EXPECT_EQ(r.encoding, 13);
    ASSERT_EQ(r.size, static_cast<uint32_t>(pixelCount()));
    EXPECT_EQ(std::memcmp(r.data, pixels.data(), r.size), 0);
    // The store needs memory of its own, since the caller may reuse or free the pixels.
    EXPECT_NE(r.data, pixels.data());
}

TEST_F(StoreTest, aPictureWhoseDataCannotBeAllocatedIsStoredEmptyAndCounted) {
    std::vector<uint8_t> pixels(pixelCount(), 7);
    PictureRecord& r = ownedRecord();
    failAllocation(1);
    // Running out of memory is not an error to the caller: the picture keeps its owner and its
    // place in the count but has no data, and unpacking it succeeds without writing.
    ASSERT_EQ(storePicture(r, pixels.data(), workBufferA()), 0);
    EXPECT_TRUE(allocationFailureInjected());
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.owner, 0);
    EXPECT_EQ(storedCount(), 2);
    std::vector<uint8_t> target(16, 0xEE);
    EXPECT_EQ(unpackStoredPicture(r, target.data(), 16), 0);
    EXPECT_EQ(target, std::vector<uint8_t>(16, 0xEE));
}

TEST_F(StoreTest, anEncodedPictureOfNoBytesIsCountedWithoutData) {
    PictureRecord& r = ownedRecord();
    r.encoding = 7;
    ASSERT_EQ(storeEncodedPicture(r, nullptr, nullptr), 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0u);
    // The encoding survives even though there is nothing to decode.
    EXPECT_EQ(r.encoding, 7);
    EXPECT_EQ(storedCount(), 2);
}

TEST_F(StoreTest, anEncodedPictureIsCopiedFromTheGivenBytes) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    PictureRecord& r = ownedRecord();
    // Size and encoding are inputs: the size tells the store how many bytes to copy.
    r.size = 5;
    r.encoding = 4;
    ASSERT_EQ(storeEncodedPicture(r, bytes, nullptr), 0);
    ASSERT_NE(r.data, nullptr);
    EXPECT_NE(r.data, bytes);
    EXPECT_EQ(std::memcmp(r.data, bytes, 5), 0);
    EXPECT_EQ(r.encoding, 4);
    EXPECT_EQ(storedCount(), 2);
}

TEST_F(StoreTest, anEncodedPictureFromBytesWhoseDataCannotBeAllocatedIsStoredEmpty) {
    const uint8_t bytes[] = {1, 2, 3};
    PictureRecord& r = ownedRecord();
    r.size = 3;
    failAllocation(1);
    ASSERT_EQ(storeEncodedPicture(r, bytes, nullptr), 0);
    // The size goes back to 0 together with the pointer, so no later reader relies on three bytes
    // that are not there.
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(storedCount(), 2);
}

TEST_F(StoreTest, namesKeepAtMostFiveCharactersAndTheirTerminator) {
    PictureRecord r{};
    resetPictureRecord(r);
    setPictureName(r, "Abcdef");
    EXPECT_EQ(std::memcmp(r.name, "Abcde\0", 6), 0);
    // A shorter name after a longer one must end at its own terminator and show nothing of
    // "Abcde"; a null name clears the field.
    setPictureName(r, "Tom");
    EXPECT_STREQ(r.name, "Tom");
    setPictureName(r, nullptr);
    EXPECT_STREQ(r.name, "");
}

TEST(PictureStoreCreation, aTableThatCannotBeHadReports410) {
    loadCodeCatalogue();
    clearMessage();
    failAllocation(1);
    EXPECT_EQ(createPictureStore(), -1);
    // Ends the injection before the report is read. Creation reports its failure as 410, while a
    // failed growth stays silent.
    failAllocation(0);
    EXPECT_EQ(lastReport().code, 410);
    EXPECT_EQ(storeCapacity(), 0);
    // With no table there is no record to hand out, and the answer is the same 0 as for a full
    // one.
    EXPECT_EQ(allocatePictureRecord(), 0);
}

// Pictures stored straight from a document stream.
class StreamStoreTest : public PictureStateTest {
  protected:
    void SetUp() override {
        PictureStateTest::SetUp();
        initFileAccess();
        std::string dir = temp.systemForm();
        // Documents are opened by bare name, so the directory has to be set before document() is
        // called.
        ASSERT_EQ(setDocumentDirectory(dir), 0);
    }
    void TearDown() override {
        // Clears a read fault that a test left set, so it cannot reach the clean-up or the next
        // test. The stream is closed here because `temp` is destroyed after TearDown has run.
        failRead(0);
        if (stream != nullptr) (void)closeDocumentFile(stream);
        PictureStateTest::TearDown();
    }
    // Writes the bytes to a file and opens it for reading. The member keeps one stream for
    // TearDown to close, so a second call in the same test would lose track of the first.
    FILE* document(const Bytes& bytes) {
        writeBytes(temp.file("pictures.kd"), bytes);
        stream = openDocumentFile("pictures.kd", "rb");
        return stream;
    }
    TemporaryDirectory temp;
    FILE* stream = nullptr;
};

TEST_F(StreamStoreTest, anEncodedPictureIsReadFromTheStreamAndTheStreamGoesOn) {
    ASSERT_NE(document({9, 8, 7, 6, 0xAB}), nullptr);
    PictureRecord& r = ownedRecord();
    r.size = 4;
    // With null bytes the data comes from the stream. Exactly four bytes may be taken, so the next
    // read finds 0xAB.
    ASSERT_EQ(storeEncodedPicture(r, nullptr, stream), 0);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(std::memcmp(r.data, "\x09\x08\x07\x06", 4), 0);
    EXPECT_EQ(storedCount(), 2);
    uint8_t next = 0;
    ASSERT_EQ(readBlock(&next, 1, stream), 0);
    EXPECT_EQ(next, 0xAB);
}

TEST_F(StreamStoreTest, aPictureCutShortFreesItsRecordAndFails) {
    ASSERT_NE(document({9, 8}), nullptr);
    PictureRecord& r = ownedRecord();
    r.size = 4;
    // Four bytes are announced and two are there. Unlike a lack of memory, this fails: the record
    // is free again and the count unchanged.
    EXPECT_EQ(storeEncodedPicture(r, nullptr, stream), -1);
    EXPECT_EQ(r.owner, -1);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(StreamStoreTest, aReadErrorFreesItsRecordAndFails) {
    ASSERT_NE(document({9, 8, 7, 6}), nullptr);
    PictureRecord& r = ownedRecord();
    r.size = 4;
    // Set after the document is open, so it meets the picture's own read. The four bytes are
    // present, which leaves the read error as the sole cause.
    failRead(1);
    EXPECT_EQ(storeEncodedPicture(r, nullptr, stream), -1);
    EXPECT_EQ(r.owner, -1);
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(StreamStoreTest, aPictureWhoseDataCannotBeAllocatedIsReadPastAndStoredEmpty) {
    Bytes file(10000, 0x11);
    file.push_back(0xCD);
    ASSERT_NE(document(file), nullptr);
    PictureRecord& r = ownedRecord();
    r.size = 10000;
    failAllocation(1);
    // Although there is no memory for them, the 10000 bytes must still be read past; otherwise
    // whatever follows in the document would be read from the middle of this picture.
    ASSERT_EQ(storeEncodedPicture(r, nullptr, stream), 0);
    EXPECT_TRUE(allocationFailureInjected());
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.owner, 0);
    EXPECT_EQ(storedCount(), 2);
    uint8_t next = 0;
    ASSERT_EQ(readBlock(&next, 1, stream), 0);
    EXPECT_EQ(next, 0xCD);
}

TEST_F(StreamStoreTest, aPictureThatCannotBeAllocatedAndIsCutShortStillFails) {
    ASSERT_NE(document(Bytes(100, 1)), nullptr);
    PictureRecord& r = ownedRecord();
    r.size = 5000;
    failAllocation(1);
    // Skipping meets the end of the file after 100 of 5000 bytes, and that failure outweighs the
    // lack of memory: the record is freed instead of being kept empty.
    EXPECT_EQ(storeEncodedPicture(r, nullptr, stream), -1);
    EXPECT_EQ(r.owner, -1);
    EXPECT_EQ(storedCount(), 1);
}

}  // namespace
