/*
 * Loads small literal catalogues and compares what the loader stored, what lookup finds and what
 * the five slots set by T lines hold. Parse rows go through load and then loadedEntries, while
 * slot tests read the same global state through slotTexts. Slots outlive the catalogue that set
 * them, so the fixture empties everything around each test, and the order of loads and language
 * switches inside a test decides the expected texts.
 */
#include "messages/catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/memory.h"
#include "messages/report.h"

namespace {

// An owning copy of a stored entry: with the text as std::string, the default comparison is by
// content and a copy stays valid after the next load.
struct Entry {
    char section;
    char language;
    int kind;
    int code;
    std::string text;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{'" << e.section << "' '" << e.language << "' kind " << e.kind << " code " << e.code
        << " \"" << e.text << "\"}";
}

std::vector<Entry> loadedEntries() {
    std::vector<Entry> entries;
    for (int i = 0; i < catalogueEntryCount(); ++i) {
        const CatalogueEntry* e = catalogueEntry(i);
        entries.push_back({e->section, e->language, e->kind, e->code, e->text});
    }
    return entries;
}

class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // Slots survive a load, so without this a slot left by an earlier test in the same process
        // would show up here.
        freeCatalogue();
        clearMessage();
    }
    void TearDown() override {
        // Turned off first, because a test that stops at a failed ASSERT would leave its injected
        // failure switched on.
        failAllocation(0);
        freeCatalogue();
    }
    // ASSERT leaves only this helper, so the calling test runs on after a failed load. The text is
    // often a temporary, gone before the entries are read, so the loader has to keep its own copy.
    void load(const std::string& text, char language = 'E') {
        ASSERT_EQ(loadCatalogue(text.c_str(), language), 0);
    }
};

struct ParseCase {
    const char* fault;
    std::string text;
    std::vector<Entry> entries;
};

const std::string longText(300, 'L');

// A line reads as section, any character, kind letter, any character, language, code, then text up
// to the line feed. The next reading starts after the first line feed at or after the previous
// start, even if that feed was read as a field. An empty line before "E E 5 7 x" thus gives two
// entries: one with the line feed as section, code 5 and text "7 x", and one starting at the E
// with language 5, code 7 and text "x".
const ParseCase parseCases[] = {
    {"a final line feed adds no entry",
     "E E E 1 one\nM I E 2 two\n",
     {{'E', 'E', 3, 1, "one"}, {'M', 'E', 1, 2, "two"}}},
    {"a last line without a line feed counts", "E E E 1 one", {{'E', 'E', 3, 1, "one"}}},
    {"an empty text has no entries", "", {}},
    {"five characters and nothing more do not match", "E E E", {}},
    {"a code followed at once by its line feed ends the catalogue",
     "E E E 1 one\nE E E 2\nE E E 3 three\n",
     {{'E', 'E', 3, 1, "one"}}},
    {"an empty line ends it when the next language character is a letter",
     "E E E 1 one\n\nE E E 3 three\n",
     {{'E', 'E', 3, 1, "one"}}},
    {"the five characters run on into the next line",
     "E E E 1 one\n\nE E 5 7 x\n",
     {{'E', 'E', 3, 1, "one"}, {'\n', ' ', 0, 5, "7 x"}, {'E', '5', 3, 7, "x"}}},
    {"leading spaces are dropped, tabs stay", "E E E 1    \tText\n", {{'E', 'E', 3, 1, "\tText"}}},
    {"a carriage return stays at the end",
     "E E E 1 one\r\nE E E 2 two\r\n",
     {{'E', 'E', 3, 1, "one\r"}, {'E', 'E', 3, 2, "two\r"}}},
    {"a text of spaces only is an empty text", "E E E 1   \n", {{'E', 'E', 3, 1, ""}}},
    {"separators may be any character", "EXEYF 5 text\n", {{'E', 'F', 3, 5, "text"}}},
    {"a code may be negative and follow spaces",
     "M I E    -12 minus\n",
     {{'M', 'E', 1, -12, "minus"}}},
    {"a code may carry a plus sign", "M I E +7 plus\n", {{'M', 'E', 1, 7, "plus"}}},
    {"a code may follow the language at once", "E E E5 x\n", {{'E', 'E', 3, 5, "x"}}},
    {"a sign without digits ends the catalogue", "M I E - x\nM I E 1 y\n", {}},
    {"a letter where the code belongs ends the catalogue", "E E E x 1\n", {}},
    {"a code beyond 32 bits is held at the limit, not wrapped",
     "E E E 99999999999 big\nE E E -99999999999 small\n",
     {{'E', 'E', 3, INT32_MAX, "big"}, {'E', 'E', 3, INT32_MIN, "small"}}},
    {"kind letters give their index, any other letter 0",
     "E I E 1 a\nE Q E 2 b\nE E E 3 c\nE W E 4 d\nE F E 5 e\nE Z E 6 f\nE e E 7 g\n",
     {{'E', 'E', 1, 1, "a"},
      {'E', 'E', 2, 2, "b"},
      {'E', 'E', 3, 3, "c"},
      {'E', 'E', 4, 4, "d"},
      {'E', 'E', 5, 5, "e"},
      {'E', 'E', 0, 6, "f"},
      {'E', 'E', 0, 7, "g"}}},
    {"lines of other sections are stored",
     "# - - 0 a comment\nX E E 1 x\n",
     {{'#', '-', 0, 0, "a comment"}, {'X', 'E', 3, 1, "x"}}},
    {"a text longer than 255 characters is kept whole",
     "E E E 1 " + longText + "\n",
     {{'E', 'E', 3, 1, longText}}},
    // Readings that start on successive lines can share one text; the block holds the catalogue's
    // length in text bytes, so the second copy does not fit and the catalogue ends there.
    {"overlapping readings never outgrow the block",
     "\n\n\n\n\n\n 5 " + std::string(40, 'T'),
     {{'\n', '\n', 0, 5, std::string(40, 'T')}}},
};

TEST_F(Catalogue, LinesAreReadWithTheCataloguePattern) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.fault);
        load(c.text);
        EXPECT_EQ(loadedEntries(), c.entries);
    }
}

TEST_F(Catalogue, ALoadReplacesTheCatalogueAndEmptiesMessageBuffer) {
    load("E E E 1 first\n");
    // Fills the buffer so that the empty string checked below can only come from the load.
    setMessage("t", "an old report");
    load("E E F 2 second\n", 'F');
    EXPECT_EQ(loadedEntries(), (std::vector<Entry>{{'E', 'F', 3, 2, "second"}}));
    EXPECT_STREQ(messageBuffer, "");
    EXPECT_EQ(currentLanguage(), 'F');
}

TEST_F(Catalogue, LookupFindsTheFirstEntryOfSectionLanguageAndCode) {
    load("E E E 5 first\nE E E 5 second\nM I E 5 message\nE E F 5 french\nE E E 6 six\n");
    ASSERT_NE(lookupEntry('E', 5), nullptr);
    EXPECT_STREQ(lookupEntry('E', 5)->text, "first");
    EXPECT_STREQ(lookupEntry('M', 5)->text, "message");
    EXPECT_EQ(lookupEntry('A', 5), nullptr);
    EXPECT_EQ(lookupEntry('E', 7), nullptr);
    selectLanguage('F');
    EXPECT_STREQ(lookupEntry('E', 5)->text, "french");
    EXPECT_EQ(lookupEntry('E', 6), nullptr) << "entries of another language are never found";
    EXPECT_EQ(lookupEntry('M', 5), nullptr);
    selectLanguage('\0');
    EXPECT_EQ(lookupEntry('E', 5), nullptr) << "no line carries the character 0";
}

const char fiveSlotsE[] =
    "T - E -1 title E\nT - E -2 message E\nT - E -3 template E\nT - E -4 fallback E\n"
    "T - E -5 message fallback E\n";

// Slots in the order of their codes, -1 to -5, copied so that a later load cannot change a result
// already taken.
std::vector<std::string> slotTexts() {
    return {errorTitle(), messageTitle(), errorTemplate(), fallbackErrorTemplate(),
            fallbackMessageTemplate()};
}

// F lines stand before and after the E lines, so neither the first nor the last line could win by
// position alone.
TEST_F(Catalogue, SlotsComeFromTheTLinesOfTheLoadLanguage) {
    load(std::string("T - F -1 title F\n") + fiveSlotsE + "T - F -2 message F\n");
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"title E", "message E", "template E",
                                                     "fallback E", "message fallback E"}));
}

// The opposite of lookupEntry, which returns the first of two equal codes.
TEST_F(Catalogue, ALaterTLineOfTheSameCodeWins) {
    load("T - E -2 first\nT - E -2 second\n");
    EXPECT_STREQ(messageTitle(), "second");
    selectLanguage('E');
    EXPECT_STREQ(messageTitle(), "second");
}

TEST_F(Catalogue, TLinesOutsideTheSlotCodesAreOrdinaryEntries) {
    // Slot codes run from -1 to -5; -6, 0 and 1 lie outside, and the -1 line counts as an entry as
    // well as setting its slot.
    load("T - E -1 title\nT - E -6 six\nT - E 0 zero\nT - E 1 one\n");
    EXPECT_STREQ(errorTitle(), "title");
    EXPECT_STREQ(messageTitle(), "");
    EXPECT_EQ(catalogueEntryCount(), 4);
    EXPECT_STREQ(lookupEntry('T', -6)->text, "six");
}

TEST_F(Catalogue, ALanguageChangesOnlyTheSlotsItHasLinesFor) {
    load(std::string(fiveSlotsE) + "T - F -1 title F\nT - F -3 template F\n");
    selectLanguage('F');
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"title F", "message E", "template F",
                                                     "fallback E", "message fallback E"}));
    // E has lines for all five codes, so going back overwrites both texts that F had set.
    selectLanguage('E');
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"title E", "message E", "template E",
                                                     "fallback E", "message fallback E"}));
}

// The earlier catalogues are gone when the slots are read: their texts must still be there (the
// sanitizer build catches a slot left pointing into a released block).
TEST_F(Catalogue, SlotTextsOutliveTheCataloguesThatSetThem) {
    load(fiveSlotsE);
    load("T - E -1 second title\n");
    load("T - E -3 third template\nE E E 1 x\n");
    load("E E E 1 no slots at all\n");
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"second title", "message E", "third template",
                                                     "fallback E", "message fallback E"}));
    for (int round = 0; round < 20; ++round) {
        const std::string n = std::to_string(round);
        // Codes cycle through -1 to -5, so the last five rounds decide: round 15 gives 15 % 5 + 1
        // = 1 and sets the error title, round 19 gives 5.
        load("T - E -" + std::to_string(round % 5 + 1) + " round " + n + "\n");
    }
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"round 15", "round 16", "round 17", "round 18",
                                                     "round 19"}));
}

TEST_F(Catalogue, OutOfMemoryLeavesTheFixedReportAndAnEmptyCatalogue) {
    load(std::string(fiveSlotsE) + "E E E 1 x\n");
    failAllocation(1);
    // After the failed load the old entries are gone and the language is already F, but no T line
    // of the new text has been applied, so the slots keep their E texts.
    EXPECT_EQ(loadCatalogue("T - F -1 never\nE E F 1 y\n", 'F'), -1);
    EXPECT_TRUE(allocationFailureInjected());
    EXPECT_STREQ(messageBuffer, "error No enough memory available with Cancel titled Error");
    EXPECT_EQ(catalogueEntryCount(), 0);
    EXPECT_EQ(currentLanguage(), 'F');
    EXPECT_EQ(lookupEntry('E', 1), nullptr);
    EXPECT_EQ(slotTexts(), (std::vector<std::string>{"title E", "message E", "template E",
                                                     "fallback E", "message fallback E"}));
    failAllocation(0);
    load("E E E 1 again\n");
    EXPECT_STREQ(lookupEntry('E', 1)->text, "again");
}

TEST_F(Catalogue, FreeingEmptiesCatalogueAndSlots) {
    load(std::string(fiveSlotsE) + "E E E 1 x\n");
    freeCatalogue();
    EXPECT_EQ(catalogueEntryCount(), 0);
    EXPECT_EQ(lookupEntry('E', 1), nullptr);
    EXPECT_EQ(slotTexts(), std::vector<std::string>(5, ""));
}

TEST_F(Catalogue, KindWords) {
    // Entry kinds index this array; word 0 is empty, which is why an unknown kind letter leaves a
    // gap in a report.
    EXPECT_EQ(
        (std::vector<std::string>(kindWords, kindWords + 6)),
        (std::vector<std::string>{"", "information", "question", "error", "warning", "file"}));
}

}  // namespace
