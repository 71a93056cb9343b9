/*
 * Calls the message commands as a host does, through Call, and compares the whole reply text, the
 * flags and, for replies that must lie in messageBuffer, the address. The catalogue, the language
 * and messageBuffer belong to the process, so the fixture frees the catalogue around each test and
 * each test loads its own through xKDErrorInit. Errors, messages and questions then take their
 * wording from the entries of the current language.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "support/host_call.h"

namespace {

// The second letter of a line is the kind, the third the language. Report 106 is a warning in E
// and an error in F, so a reply shows which entry was used. F has no -2 line, yet its messages are
// still titled Note.
const char catalogueE[] =
    "T - E -1 Problem\nT - E -2 Note\nT - E -3 answer %s %s\nT - E -4 answer %s %d\n"
    "T - E -5 answer %s %d\nE W E 106 Cannot open %s\nM I E 1 Hello\nA Q E 1 Really?\n"
    "T - F -1 Souci\nT - F -3 answer %s %s\nE E F 106 Impossible\nM I F 1 Bonjour\n";

class MessageCommands : public ::testing::Test {
  protected:
    void SetUp() override { freeCatalogue(); }
    void TearDown() override {
        failAllocation(0);
        freeCatalogue();
    }
};

TEST_F(MessageCommands, ErrorInitLoadsTheCatalogueInTheLanguageOfItsFirstCharacter) {
    // Leaves a text behind, so that the empty buffer below must come from the load.
    setMessage("", "old");
    // Of "French" only the F counts.
    const Call init(xKDErrorInit, {catalogueE, "French"});
    EXPECT_EQ(init.text(), "");
    EXPECT_EQ(init.flag1, 0);
    EXPECT_EQ(init.flag2, 0);
    EXPECT_STREQ(messageBuffer, "") << "a successful load empties messageBuffer";
    EXPECT_EQ(currentLanguage(), 'F');
    EXPECT_EQ(Call(xKDError, {"106"}).text(), "answer error Impossible titled \"Souci 106\"");
}

TEST_F(MessageCommands, ErrorInitWithoutMemoryReturnsTheFixedReport) {
    failAllocation(1);
    const Call init(xKDErrorInit, {catalogueE, "E"});
    EXPECT_EQ(init.result, messageBuffer);
    // A fixed sentence, because the catalogue that would word the report is what could not be
    // loaded.
    EXPECT_EQ(init.text(), "error No enough memory available with Cancel titled Error");
    EXPECT_EQ(init.flag1, 0);
    EXPECT_EQ(init.flag2, 0);
}

TEST_F(MessageCommands, ErrorLanguageSwitchesLanguageAndLeavesTheFlags) {
    const Call init(xKDErrorInit, {catalogueE, "E"});
    const Call language(xKDErrorLanguage, {"Francais"});
    EXPECT_EQ(language.text(), "");
    // Still -1, unlike the 0 that the other message commands leave.
    EXPECT_EQ(language.flag1, -1);
    EXPECT_EQ(language.flag2, -1);
    EXPECT_EQ(Call(xKDMessage, {"1"}).text(), "answer information Bonjour titled Note");
    const Call none(xKDErrorLanguage, {});
    EXPECT_EQ(currentLanguage(), '\0') << "no argument selects the character 0";
    // No entry belongs to language 0, so the number itself becomes the text and the reply is an
    // error.
    EXPECT_EQ(Call(xKDMessage, {"1"}).text(), "answer error 1 titled Note");
}

TEST_F(MessageCommands, TheThreeFunctionsReturnMessageBufferEveryTime) {
    const Call init(xKDErrorInit, {catalogueE, "E"});
    const Call error(xKDError, {"106"});
    EXPECT_EQ(error.result, messageBuffer);
    // The entry's %s has no argument to fill it and becomes empty, which leaves the two spaces
    // before "titled".
    EXPECT_EQ(error.text(), "answer warning Cannot open  titled \"Problem 106\"");
    // The leading space is skipped when the number is read, so this asks for message 1.
    const Call message(xKDMessage, {" 1"});
    EXPECT_EQ(message.result, messageBuffer);
    EXPECT_EQ(message.text(), "answer information Hello titled Note");
    const Call question(xKDQuestion, {"1"});
    EXPECT_EQ(question.result, messageBuffer);
    EXPECT_EQ(question.text(), "ask question Really? titled Note");
    for (const Call* c : {&error, &message, &question}) {
        EXPECT_EQ(c->flag1, 0);
        EXPECT_EQ(c->flag2, 0);
    }
}

TEST_F(MessageCommands, MissingAndOddArgumentsReadAsEmptyOrZero) {
    const Call init(xKDErrorInit, {});
    EXPECT_EQ(init.text(), "");
    // No argument reads as an empty catalogue text: the load succeeds with nothing in it.
    EXPECT_EQ(catalogueEntryCount(), 0);
    const Call loaded(xKDErrorInit, {catalogueE, "E"});
    EXPECT_EQ(Call(xKDError, {}).text(), "answer error 0 titled \"Problem 0\"");
    EXPECT_EQ(Call(xKDMessage, {""}).text(), "answer error 0 titled Note");
    // "abc" reads as 0, which has no question, so the reply is an error and not a question.
    EXPECT_EQ(Call(xKDQuestion, {"abc"}).text(), "answer error 0 titled Note");
    // A number too large for an int stops at 2147483647 and is then looked up and shown like any
    // other.
    EXPECT_EQ(Call(xKDError, {"99999999999999999999"}).text(),
              "answer error 2147483647 titled \"Problem 2147483647\"");
}

}  // namespace
