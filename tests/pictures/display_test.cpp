/*
 * Checks the display mode with the sizes and buffers that hang on it, then the default palette and
 * the shade tables that index it. setDisplayMode sets size and buffers directly, while
 * changeDisplayMode guards it: it refuses while a document picture is stored, goes back to the old
 * mode on failure and keeps the White picture at the display size. Mode, screen height limit and
 * the forced allocation failure are shared state, so the tests put them back before going on.
 */
#include "pictures/display.h"
#include "pictures/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "picture_state.h"

namespace {

using DisplayTest = PictureStateTest;

// The array is static and refilled by each call, so a returned pointer shows the buffers of the
// latest call and not an earlier set.
uint8_t* const* buffersNow() {
    static uint8_t* now[4];
    now[0] = workBufferA();
    now[1] = workBufferB();
    now[2] = workBufferC();
    now[3] = frameBuffer();
    return now;
}

// Writes every byte of every buffer, so the address sanitizer catches a buffer that is short.
void touchBuffers() {
    for (int i = 0; i < 4; ++i) std::memset(buffersNow()[i], 0x5A, frameBytes());
}

TEST_F(DisplayTest, everyModeSetsItsSizeAndFourFrameSizedBuffers) {
    for (int32_t mode = 0; mode < displayModeCount; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(setDisplayMode(mode), 0);
        EXPECT_EQ(currentDisplayMode(), mode);
        EXPECT_EQ(displayWidth(), displayModes[mode].width);
        EXPECT_EQ(displayHeight(), displayModes[mode].height);
        EXPECT_EQ(pixelCount(), displayModes[mode].width * displayModes[mode].height);
        // Four bytes per pixel, and the work buffers are as large as the frame buffer.
        EXPECT_EQ(frameBytes(), static_cast<uint32_t>(pixelCount()) * 4);
        // A set drops equal pointers, so four members mean that no two buffers share memory.
        std::set<uint8_t*> distinct(buffersNow(), buffersNow() + 4);
        EXPECT_EQ(distinct.size(), 4u);
        EXPECT_EQ(distinct.count(nullptr), 0u);
        touchBuffers();
    }
}

TEST_F(DisplayTest, aChangeToMode3WithOnlyWhiteStoredResizesBuffersAndWhite) {
    ASSERT_EQ(changeDisplayMode(3), 0);
    EXPECT_EQ(displayWidth(), 640);
    EXPECT_EQ(displayHeight(), 480);
    EXPECT_EQ(pixelCount(), 640 * 480);
    EXPECT_EQ(frameBytes(), 640u * 480u * 4u);
    touchBuffers();
    EXPECT_EQ(pictureRecord(whiteEntry)->width, 640);
    EXPECT_EQ(pictureRecord(whiteEntry)->height, 480);
    EXPECT_STREQ(pictureRecord(whiteEntry)->name, "White");
}

struct ClampCase {
    int32_t limit;
    int32_t mode;
    int32_t current;
    int32_t width, height;
};

// A limit of 576 still admits the 576 lines of mode 4, while 575 falls back to mode 3 and anything
// below 480 to mode 2. Lower modes are not clamped: mode 2 stays under a limit of 100 although it
// has 400 lines.
TEST_F(DisplayTest, modesAreClampedToTheScreenHeight) {
    const ClampCase cases[] = {
        {600, 4, 4, 768, 576},  // a 600-line screen takes the largest mode
        {576, 4, 4, 768, 576}, {575, 4, 3, 640, 480}, {479, 4, 2, 640, 400},
        {479, 3, 2, 640, 400}, {479, 7, 2, 640, 400},  // the test is signed and open-ended: 7 >= 3
        {479, 1, 1, 384, 240}, {100, 2, 2, 640, 400},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " mode " << c.mode);
        // Starting from mode 0 keeps the result of the previous case from passing for this one.
        ASSERT_EQ(setDisplayMode(0), 0);
        setScreenHeightLimit(c.limit);
        ASSERT_EQ(setDisplayMode(c.mode), 0);
        EXPECT_EQ(currentDisplayMode(), c.current);
        EXPECT_EQ(displayWidth(), c.width);
        EXPECT_EQ(displayHeight(), c.height);
        // The limit outlives the case and would clamp later modes.
        setScreenHeightLimit(startScreenHeightLimit);
    }
}

// Such a number is accepted with result 0: the size of mode 1 stays, and just the current mode
// number changes.
TEST_F(DisplayTest, aModeNumberOutsideTheTableKeepsTheSizeAndBecomesCurrent) {
    ASSERT_EQ(setDisplayMode(1), 0);
    for (int32_t mode : {7, -1, 5}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(setDisplayMode(mode), 0);
        EXPECT_EQ(currentDisplayMode(), mode);
        EXPECT_EQ(displayWidth(), 384);
        EXPECT_EQ(displayHeight(), 240);
        EXPECT_EQ(frameBytes(), 384u * 240u * 4u);
        touchBuffers();
    }
}

TEST_F(DisplayTest, aBufferThatCannotBeHadReports410AndKeepsTheEarlierBuffers) {
    // The number picks which allocation fails. The buffers are had in the order A, B, C, frame
    // buffer.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        ASSERT_EQ(setDisplayMode(0), 0);
        clearMessage();
        failAllocation(failing);
        EXPECT_EQ(setDisplayMode(2), -2);
        failAllocation(0);
        EXPECT_EQ(lastReport().code, 410);
        EXPECT_EQ(currentDisplayMode(), 0);
        EXPECT_EQ(displayWidth(), 640);  // the new sizes stay
        EXPECT_EQ(displayHeight(), 400);
        for (int i = 0; i < 4; ++i) {
            // With the third allocation failing, A and B exist while C and the frame buffer are
            // null.
            EXPECT_EQ(buffersNow()[i] != nullptr, i < failing - 1) << "buffer " << i;
            // A buffer that was obtained must already have the size of the new mode.
            if (buffersNow()[i] != nullptr) std::memset(buffersNow()[i], 0, frameBytes());
        }
    }
}

TEST_F(DisplayTest, changingToTheModeInForceKeepsBuffersAndContents) {
    uint8_t* const before = workBufferA();
    before[0] = 0x42;
    ASSERT_EQ(changeDisplayMode(0), 0);
    EXPECT_EQ(workBufferA(), before);
    EXPECT_EQ(workBufferA()[0], 0x42);
}

TEST_F(DisplayTest, aModeChangeIsRefusedWhileADocumentPictureIsStored) {
    PictureRecord& record = ownedRecord();
    ASSERT_EQ(storeEncodedPicture(record, nullptr, nullptr), 0);
    // White counts as one of the two, so a single document picture is enough to block the change.
    ASSERT_EQ(storedCount(), 2);
    EXPECT_EQ(changeDisplayMode(3), -1);
    EXPECT_EQ(currentDisplayMode(), 0);
    EXPECT_EQ(displayWidth(), 320);
    EXPECT_EQ(lastReport().code, 0);  // the load reports 121, not this step
}

// On a failed allocation setDisplayMode leaves the new sizes behind; this step has to bring back
// size and buffers of the old mode, and White must not have been resized.
TEST_F(DisplayTest, aFailedModeChangeRestoresThePreviousMode) {
    failAllocation(3);
    EXPECT_EQ(changeDisplayMode(4), -1);
    failAllocation(0);
    EXPECT_EQ(lastReport().code, 410);
    EXPECT_EQ(currentDisplayMode(), 0);
    EXPECT_EQ(displayWidth(), 320);
    EXPECT_EQ(displayHeight(), 240);
    touchBuffers();
    EXPECT_EQ(pictureRecord(whiteEntry)->width, 320);
}

TEST_F(DisplayTest, theDefaultPaletteHoldsTheListedEntries) {
    buildDefaultPalette();
    struct Entry {
        int index;
        // One zero byte, then red, green and blue.
        uint8_t bytes[4];
    };
    const Entry entries[] = {
        {0, {0x00, 0xFF, 0xFF, 0xFF}},   {1, {0x00, 0xFF, 0x00, 0x00}},
        {4, {0x00, 0x00, 0x00, 0xFF}},   {7, {0x00, 0xC6, 0xC6, 0xC6}},
        {16, {0x00, 0xF7, 0xF7, 0xF7}},  {43, {0x00, 0x09, 0x09, 0x09}},
        {255, {0x00, 0x00, 0x00, 0x00}}, {12, {0x00, 0x00, 0x00, 0xAA}},
        {2, {0x00, 0x00, 0xFF, 0x00}},   {3, {0x00, 0xFF, 0xFF, 0x00}},
        {5, {0x00, 0xFF, 0x00, 0xFF}},   {6, {0x00, 0x00, 0xFF, 0xFF}},
        {8, {0x00, 0x7C, 0x7C, 0x7C}},   {15, {0x00, 0x55, 0xAA, 0xAA}},
        {44, {0x00, 0xFF, 0xF7, 0xF7}},  {224, {0x00, 0x55, 0x00, 0x00}},
        {239, {0x00, 0xFF, 0x55, 0xAA}}, {254, {0x00, 0xAA, 0xAA, 0x55}},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(0, std::memcmp(defaultPalette() + 4 * e.index, e.bytes, 4));
    }
}

// The ramps must take every entry but 0, 9..15 and 224..254 exactly once, and each entry of a
// ramp holds the family's colour at v = 255 - 255·s/31.
TEST_F(DisplayTest, theRampsCoverTheirEntriesOnceWithTheFamilyColours) {
    buildDefaultPalette();
    std::multiset<int> rampEntries;
    for (int f = 0; f < colourFamilyCount; ++f) {
        // Shade 0 is entry 0 in each family, so the ramps are counted from shade 1.
        EXPECT_EQ(shadeTables[f][0], 0);
        for (int s = 1; s < shadeCount; ++s) {
            SCOPED_TRACE(testing::Message() << "family " << f + 1 << " shade " << s);
            const int index = shadeTables[f][s];
            rampEntries.insert(index);
            // Integer division: shade 1 gives 255 - 8 = 247, shade 7 gives 255 - 57 = 198, shade
            // 31 gives 0.
            const uint8_t v = static_cast<uint8_t>(255 - 255 * s / 31);
            // True marks a channel that stays at 255 while the others fall with v. The second
            // family therefore runs from near white to pure red.
            const bool red[] = {false, true, false, false, true, true, false};
            const bool green[] = {false, false, true, false, true, false, true};
            const bool blue[] = {false, false, false, true, false, true, true};
            const uint8_t* entry = defaultPalette() + 4 * index;
            EXPECT_EQ(entry[0], 0);
            EXPECT_EQ(entry[1], red[f] ? 255 : v);
            EXPECT_EQ(entry[2], green[f] ? 255 : v);
            EXPECT_EQ(entry[3], blue[f] ? 255 : v);
        }
    }
    // Seven families of 31 shades take 217 entries: 8 + 208 + 1. Multisets make an entry used
    // twice show up as a difference.
    std::multiset<int> expected;
    for (int i = 1; i <= 8; ++i) expected.insert(i);
    for (int i = 16; i <= 223; ++i) expected.insert(i);
    expected.insert(255);
    EXPECT_EQ(rampEntries, expected);
    for (int i = 0; i < paletteEntryCount; ++i) EXPECT_EQ(defaultPalette()[4 * i], 0) << i;
}

// Shades 7, 16 and 31 borrow entries 7, 8 and 255. The others count on from 16 without a gap, 21
// at shade 6 and 22 at shade 8, and end at 43, just before the second family.
TEST_F(DisplayTest, theGreyTableTakesTheTwoGreysAndBlack) {
    const uint8_t* grey = shadeTable(1);
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[1], 16);
    EXPECT_EQ(grey[6], 21);
    EXPECT_EQ(grey[7], 7);
    EXPECT_EQ(grey[8], 22);
    EXPECT_EQ(grey[15], 29);
    EXPECT_EQ(grey[16], 8);
    EXPECT_EQ(grey[17], 30);
    EXPECT_EQ(grey[30], 43);
    EXPECT_EQ(grey[31], 255);
    EXPECT_EQ(shadeTable(2)[1], 44);
    EXPECT_EQ(shadeTable(2)[31], 1);
    EXPECT_EQ(shadeTable(4)[30], 103);
    EXPECT_EQ(shadeTable(7)[31], 6);
}

// Family codes start at 1 and the table array at 0, hence the - 1. Pointers are compared, so the
// fallback must be the grey table itself and not a copy.
TEST_F(DisplayTest, aFamilyCodeWithoutATableReadsTheGreyTable) {
    for (int family : {0, 8, -1, 127}) EXPECT_EQ(shadeTable(family), shadeTables[0]) << family;
    for (int family = 1; family <= 7; ++family)
        EXPECT_EQ(shadeTable(family), shadeTables[family - 1]);
}

}  // namespace
