/*
 * Checks the table of 32 document slots: how a slot gets its name, which slot is taken next, and
 * what unloading releases. Most tests take slots directly by name; the last one loads a real
 * document, so that pictures and sheets are there to be released.
 */
#include "document/slots.h"

#include <gtest/gtest.h>

#include "document_fixture.h"

namespace {

using SlotsTest = DocumentTest;

TEST_F(SlotsTest, aSlotIsNamedByItsFileUpToTheFirstDotAndCutToElevenCharacters) {
    struct Case {
        const char* name;
        const char* kept;
    };
    // The dot is looked for first and the cut comes after: 11 characters before a dot are kept
    // whole, 16 without a dot lose the last five.
    const Case cases[] = {{"WALK", "WALK"},
                          {"A.B.C", "A"},
                          {"ABCDEFGHIJK.KD", "ABCDEFGHIJK"},
                          {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = allocDocumentSlot(c.name);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(documentSlot(index)->name, c.kept);
        unloadDocument(index);
    }
    EXPECT_EQ(loadedDocumentCount(), 0);
}

TEST_F(SlotsTest, anEmptyNameReports406AndTakesNoSlot) {
    // The second name is empty only after the cut at its first dot.
    for (const char* name : {"", ".KD"}) {
        SCOPED_TRACE(name);
        clearMessage();
        EXPECT_EQ(allocDocumentSlot(name), -1);
        EXPECT_EQ(lastReport().code, 406);
        EXPECT_EQ(loadedDocumentCount(), 0);
    }
}

TEST_F(SlotsTest, slotsAreTakenLowestFirstUpToThirtyTwo) {
    // Equal names are allowed, so one name can fill the whole table.
    for (int i = 0; i < documentSlotCount; ++i) ASSERT_EQ(allocDocumentSlot("D"), i);
    EXPECT_EQ(allocDocumentSlot("D"), -1);
    EXPECT_EQ(lastReport().code, 401);
    unloadDocument(7);
    EXPECT_EQ(loadedDocumentCount(), 31);
    // Slot 7 is the only free one.
    EXPECT_EQ(allocDocumentSlot("E"), 7);
    EXPECT_EQ(loadedDocumentCount(), 32);
}

TEST_F(SlotsTest, unloadingAFreeSlotFreesNothingAndChangesNoCount) {
    ASSERT_EQ(allocDocumentSlot("KEEP"), 0);
    unloadDocument(1);
    unloadDocument(-1);
    unloadDocument(documentSlotCount);
    EXPECT_EQ(loadedDocumentCount(), 1);
    EXPECT_STREQ(documentSlot(0)->name, "KEEP");
    EXPECT_EQ(documentSlot(documentSlotCount), nullptr);
}

TEST_F(SlotsTest, unloadingAllLeavesTheNamesUntilTheSlotsAreEmptied) {
    const std::string path = write(smallDocument());
    ASSERT_EQ(loadedSlot(path.c_str()), 0);
    ASSERT_EQ(loadedSlot(path.c_str()), 1);
    unloadAllDocuments();
    // Both loads own pictures, so both slots are counted.
    EXPECT_EQ(ownedRecords(0) + ownedRecords(1), 0);
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(documentSlot(1)->sheets[0], nullptr);
    EXPECT_STREQ(documentSlot(1)->name, "DOC");
    initDocumentSlots();
    EXPECT_EQ(loadedDocumentCount(), 0);
    EXPECT_STREQ(documentSlot(1)->name, "");
}

}  // namespace
