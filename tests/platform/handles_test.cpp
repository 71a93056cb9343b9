// Handles over the allocation seam: contents kept across growth, locked handles that keep their
// address, and refusals that leave a status and the handle as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/memory.h"
#include "movie/platform/services.h"

namespace {

using namespace qt;

// The allocation failure setting outlives a test, so it is switched off afterwards, even when a
// test stops early.
class Handles : public testing::Test {
  protected:
    void TearDown() override { failAllocation(0); }
};

// Handle data has no terminator, so the length comes from the handle.
std::string contents(Handle h) {
    return std::string(*h, std::size_t(getHandleSize(h)));
}

TEST_F(Handles, appendingKeepsWhatTheHandleHeld) {
    Handle h = newHandle(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(memError(), noErr);
    EXPECT_EQ(getHandleSize(h), 0);
    EXPECT_EQ(ptrAndHand("abc", h, 3), noErr);
    EXPECT_EQ(ptrAndHand("defgh", h, 5), noErr);
    // A null source is accepted for zero bytes; with a positive count it is a paramErr, as a later
    // test checks.
    EXPECT_EQ(ptrAndHand(nullptr, h, 0), noErr);
    EXPECT_EQ(contents(h), "abcdefgh");
    setHandleSize(h, 2);
    EXPECT_EQ(memError(), noErr);
    EXPECT_EQ(contents(h), "ab");
    disposeHandle(h);
}

TEST_F(Handles, aLockedHandleKeepsItsAddressAndRefusesToChangeSize) {
    Handle h = newHandle(16);
    std::memset(*h, 'x', 16);
    moveHHi(h);
    hLock(h);
    // The data pointer is kept to compare with after the refused changes, since an unlocked
    // handle's data may move when it is resized.
    char* fixed = *h;
    EXPECT_EQ(ptrAndHand("more", h, 4), memLockedErr);
    EXPECT_EQ(memError(), memLockedErr);
    setHandleSize(h, 1);
    EXPECT_EQ(memError(), memLockedErr);
    EXPECT_EQ(*h, fixed);
    EXPECT_EQ(contents(h), std::string(16, 'x'));
    hUnlock(h);
    EXPECT_EQ(ptrAndHand("more", h, 4), noErr);
    EXPECT_EQ(contents(h), std::string(16, 'x') + "more");
    disposeHandle(h);
}

TEST_F(Handles, refusedAllocationsLeaveAStatusAndNothingHalfMade) {
    // A handle is two blocks (its master record and its data): either refusal gives no handle.
    for (long n = 1; n <= 2; ++n) {
        failAllocation(n);
        EXPECT_EQ(newHandle(8), nullptr);
        EXPECT_EQ(memError(), memFullErr);
    }
    failAllocation(0);
    Handle h = newHandle(3);
    std::memcpy(*h, "abc", 3);
    // Growing the handle needs an allocation. When that is refused, the old three bytes must still
    // be there, so the old block cannot be given up first.
    failAllocation(1);
    EXPECT_EQ(ptrAndHand("def", h, 3), memFullErr);
    EXPECT_EQ(contents(h), "abc");
    failAllocation(1);
    EXPECT_EQ(newPtr(10), nullptr);
    EXPECT_EQ(memError(), memFullErr);
    failAllocation(0);
    uint8_t* block = newPtr(10);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(memError(), noErr);
    disposePtr(block);
    disposeHandle(h);
}

TEST_F(Handles, nullHandlesAndNegativeSizesAnswerWithAStatus) {
    EXPECT_EQ(newHandle(-1), nullptr);
    EXPECT_EQ(memError(), paramErr);
    EXPECT_EQ(ptrAndHand("a", nullptr, 1), nilHandleErr);
    // A size of 0 is also what an empty handle gives, so memError is what tells the two apart.
    EXPECT_EQ(getHandleSize(nullptr), 0);
    EXPECT_EQ(memError(), nilHandleErr);
    Handle h = newHandle(1);
    EXPECT_EQ(ptrAndHand("a", h, -1), paramErr);
    EXPECT_EQ(ptrAndHand(nullptr, h, 1), paramErr);
    EXPECT_EQ(getHandleSize(h), 1);
    disposeHandle(h);
    disposeHandle(nullptr);
    EXPECT_EQ(memError(), noErr);
}

}  // namespace
