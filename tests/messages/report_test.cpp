/*
 * Composes errors, messages and questions from a small catalogue and compares messageBuffer, where
 * each result lands. Catalogue, slots, buffer and the file error switch are global, so the fixture
 * reloads the catalogue in language E and turns the switch off for each test. For an error, the
 * kind word and entry text fill a template, the caller's texts go in next and the title follows;
 * without an entry a fallback template takes the code.
 */
#include "messages/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "messages/catalogue.h"

namespace {

// Read before main(), before any test can turn the switch.
const int switchAtLoad = fileErrorReportsOn();

// Language F sets only the error title and has no entry for 107 or for questions, so after a
// switch those show kept slots and fallbacks. The letter Z gives an empty kind word, and code 5
// appears twice to show which entry is taken.
const char reportCatalogue[] =
    "T - E -1 Problem\n"
    "T - E -2 Note\n"
    "T - E -3 answer %s %s\n"
    "T - E -4 answer %s %d\n"
    "T - E -5 ask %s %d\n"
    "E W E 106 Cannot open %s\n"
    "E Z E 107 odd kind\n"
    "E E E 108 %s and %s and %s and %s\n"
    "E E E 5 first five\n"
    "E E E 5 second five\n"
    "E E E 50 100%% sure\n"
    "E E E 51 %n%\n"
    "M I E 1 Hello\n"
    "M F E 2 Pick a file\n"
    "M Z E 3 plain\n"
    "A Q E 1 Really?\n"
    "A F E 2 Pick\n"
    "T - F -1 Erreur\n"
    "E E F 106 Ouverture impossible de %s\n"
    "M I F 1 Bonjour\n";

// The call is wrapped in a function because the table is built before main, when no catalogue is
// loaded; it runs inside the test.
struct ReportCase {
    const char* fault;
    std::function<void()> report;
    std::string expected;
};

class Reports : public ::testing::Test {
  protected:
    void SetUp() override {
        freeCatalogue();
        ASSERT_EQ(loadCatalogue(reportCatalogue, 'E'), 0);
        setFileErrorReports(0);
    }
    void TearDown() override {
        freeCatalogue();
        setFileErrorReports(0);
        clearMessage();
    }
};

// Code 999 has no entry: "answer %s %d" takes "error" and 999, and the title with the code
// follows. Code 106 first becomes "answer warning Cannot open %s" and only then receives its text,
// so conversions inside that text are never interpreted.
const ReportCase reportCases[] = {
    {"an error entry fills the template, then receives the text",
     [] { reportError(106, "C:\\a\\b.x"); },
     "answer warning Cannot open C:\\a\\b.x titled \"Problem 106\""},
    {"an error without a text leaves its conversion empty", [] { reportError(106); },
     "answer warning Cannot open  titled \"Problem 106\""},
    {"a code without an entry uses the fallback template with the code",
     [] { reportError(999, "ignored"); }, "answer error 999 titled \"Problem 999\""},
    {"a kind letter outside E F I Q W gives an empty kind word", [] { reportError(107); },
     "answer  odd kind titled \"Problem 107\""},
    {"the second pass receives text 1, text 2, text 1, text 2", [] { reportError(108, "x", "y"); },
     "answer error x and y and x and y titled \"Problem 108\""},
    {"the first of two entries of a code is used", [] { reportError(5); },
     "answer error first five titled \"Problem 5\""},
    {"a doubled percent sign in a text is one", [] { reportError(50); },
     "answer error 100% sure titled \"Problem 50\""},
    {"%n and a lone % in a text stay as they are", [] { reportError(51, "x"); },
     "answer error %n% titled \"Problem 51\""},
    {"a report text is never taken as a format", [] { reportError(106, "%s%n%d%99999d"); },
     "answer warning Cannot open %s%n%d%99999d titled \"Problem 106\""},
    {"a negative code", [] { reportError(-3); }, "answer error -3 titled \"Problem -3\""},
    {"a message is an answer command titled messageTitle", [] { composeMessage(1); },
     "answer information Hello titled Note"},
    {"a message of kind F has no title", [] { composeMessage(2); }, "answer file Pick a file"},
    {"a message of another kind letter has an empty kind word", [] { composeMessage(3); },
     "answer  plain titled Note"},
    {"a message code found only among the errors falls back", [] { composeMessage(5); },
     "ask error 5 titled Note"},
    {"a question is an ask command", [] { composeQuestion(1); },
     "ask question Really? titled Note"},
    {"a question of kind F has no title", [] { composeQuestion(2); }, "ask file Pick"},
    {"a question code without an entry falls back with the title", [] { composeQuestion(1000); },
     "ask error 1000 titled Note"},
    {"a negative message code without an entry falls back", [] { composeMessage(-7); },
     "ask error -7 titled Note"},
};

TEST_F(Reports, ComposeFromTheCatalogueOfTheCurrentLanguage) {
    for (const ReportCase& c : reportCases) {
        SCOPED_TRACE(c.fault);
        // Emptied first, so that a row whose call writes nothing cannot pass on the text of the
        // row before.
        clearMessage();
        c.report();
        EXPECT_EQ(messageBuffer, c.expected);
    }
}

TEST_F(Reports, AnotherLanguageUsesItsEntriesAndKeepsTheSlotsItDoesNotSet) {
    selectLanguage('F');
    reportError(106, "x.doc");
    EXPECT_STREQ(messageBuffer, "answer error Ouverture impossible de x.doc titled \"Erreur 106\"");
    reportError(107);
    EXPECT_STREQ(messageBuffer, "answer error 107 titled \"Erreur 107\"");
    composeMessage(1);
    EXPECT_STREQ(messageBuffer, "answer information Bonjour titled Note");
    composeQuestion(1);
    EXPECT_STREQ(messageBuffer, "ask error 1 titled Note");
}

TEST_F(Reports, WithoutACatalogueTheSlotsReadAsEmpty) {
    freeCatalogue();
    reportError(106, "x");
    // Only the fixed parts of an error remain: the word titled, the quotes and the code. Messages
    // and questions drop the title altogether when it is empty.
    EXPECT_STREQ(messageBuffer, " titled \" 106\"");
    composeMessage(1);
    EXPECT_STREQ(messageBuffer, "");
    composeQuestion(1);
    EXPECT_STREQ(messageBuffer, "");
}

TEST_F(Reports, ACompositionIsCutAt255Bytes) {
    const std::string longText(1000, 'p');
    // The title comes after the text, so a long text pushes it out of the 255 characters that are
    // kept.
    reportError(106, longText.c_str());
    EXPECT_EQ(std::strlen(messageBuffer), 255u);
    EXPECT_EQ(std::string(messageBuffer).substr(0, 26), "answer warning Cannot open");

    // The loader keeps a text of 400 characters whole, so the cut happens when the message is
    // composed.
    const std::string longEntry = "M I E 9 " + std::string(400, 'm') + "\n";
    ASSERT_EQ(loadCatalogue((std::string(reportCatalogue) + longEntry).c_str(), 'E'), 0);
    composeMessage(9);
    EXPECT_EQ(std::strlen(messageBuffer), 255u);

    setMessage(std::string(300, 't').c_str(), "text");
    EXPECT_EQ(std::strlen(messageBuffer), 255u);
    // The prefix takes 12 of the 255 characters, leaving room for 243 of the 300 in the title.
    EXPECT_EQ(std::string(messageBuffer).substr(0, 12), "text titled ");
}

TEST_F(Reports, SetMessageAddsTheTitleOnlyWhenThereIsOne) {
    setMessage("Title", "text");
    EXPECT_STREQ(messageBuffer, "text titled Title");
    setMessage("", "text");
    EXPECT_STREQ(messageBuffer, "text");
    setMessage(nullptr, nullptr);
    EXPECT_STREQ(messageBuffer, "");
    setMessage("T", "x");
    // Source and target are the same buffer here, so the old text must be read or copied before it
    // is overwritten.
    setMessage("again", messageBuffer);
    EXPECT_STREQ(messageBuffer, "x titled T titled again") << "a text taken from messageBuffer";
    clearMessage();
    EXPECT_STREQ(messageBuffer, "");
}

TEST_F(Reports, FileErrorsAreShownOnlyWhileTheSwitchIsOn) {
    EXPECT_EQ(switchAtLoad, 0) << "off until file access is started";
    // A marker: a suppressed file error must leave the earlier report in place, not empty it.
    setMessage("", "earlier report");
    reportFileError(106, "a.doc");
    EXPECT_STREQ(messageBuffer, "earlier report");
    setFileErrorReports(1);
    reportFileError(106, "a.doc");
    EXPECT_STREQ(messageBuffer, "answer warning Cannot open a.doc titled \"Problem 106\"");
    setFileErrorReports(0);
    reportFileError(111);
    EXPECT_STREQ(messageBuffer, "answer warning Cannot open a.doc titled \"Problem 106\"");
    reportError(111);
    EXPECT_STREQ(messageBuffer, "answer error 111 titled \"Problem 111\"") << "always shown";
}

}  // namespace
