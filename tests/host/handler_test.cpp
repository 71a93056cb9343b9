/*
 * Checks how handler arguments are read and what runHandler leaves for the host. The first tests
 * call decimalValue and HandlerArgs directly, with malformed text, out-of-range indices and a null
 * array. The rest run small lambdas through runHandler, then look at the result pointer, the two
 * flags and messageBuffer. That buffer is shared state that outlasts a call, so tests that depend
 * on its earlier content set it first.
 */
#include "host/handler.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "messages/catalogue.h"

namespace {

struct NumberCase {
    const char* text;
    int value;
};

TEST(HandlerSteps, NumbersAreReadAsDecimalText) {
    // White space and then one sign may lead; digits are read up to the first other character, and
    // no digits give 0. So "1e3" stops at the e and gives 1, while " - 5" gives 0 because a space
    // follows the sign. Values beyond int stick at the nearer limit, and the last two rows are the
    // limits themselves.
    const NumberCase cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+5", 5},
        {"\t\n 3x", 3},
        {"x3", 0},
        {"", 0},
        {"-", 0},
        {" - 5", 0},
        {"007", 7},
        {"1e3", 1},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimalValue(c.text), c.value);
    }
    EXPECT_EQ(decimalValue(nullptr), 0);
}

TEST(HandlerSteps, ArgumentsPastTheCountReadAsEmpty) {
    char first[] = "first";
    char second[] = "B";
    char* args[] = {first, second, nullptr};
    const HandlerArgs two(args, 2);
    EXPECT_STREQ(two.text(0), "first");
    EXPECT_EQ(two.letter(1), 'B');
    EXPECT_STREQ(two.text(2), "") << "a null string reads as empty";
    EXPECT_STREQ(two.text(7), "");
    EXPECT_STREQ(two.text(-1), "");
    EXPECT_EQ(two.letter(6), '\0');
    EXPECT_EQ(two.number(5), 0);

    // The array still holds "B" at index 1, so the empty text here comes from the count of 1 and
    // not from a null entry.
    const HandlerArgs one(args, 1);
    EXPECT_STREQ(one.text(1), "") << "only argCount strings are read";
    // A null array overrides the count given with it: 3 is passed, yet count() is 0 and no element
    // is read.
    const HandlerArgs none(nullptr, 3);
    EXPECT_STREQ(none.text(0), "");
    EXPECT_EQ(none.count(), 0);
    const HandlerArgs negative(args, -4);
    EXPECT_STREQ(negative.text(0), "");
}

class HandlerBoundary : public ::testing::Test {
  protected:
    void SetUp() override {
        // Error 410 needs its wording here, since the tests compare the whole report: "no memory"
        // is that wording and the P in "P 410" is the title from the first entry. A failed load
        // ends the test before its body runs.
        ASSERT_EQ(loadCatalogue("T - E -1 P\nT - E -3 %s %s\nE E E 410 no memory\n", 'E'), 0);
    }
    void TearDown() override { freeCatalogue(); }

    template <typename Work>
    void call(HostFlags flags, Work work) {
        runHandler(nullptr, 0, &result, &flag1, &flag2, flags, work);
    }
    char* result = nullptr;
    // Starting at -1 lets a flag cleared to 0 be told from one never written.
    int flag1 = -1, flag2 = -1;
};

TEST_F(HandlerBoundary, FlagsAreClearedAndTheResultStored) {
    call(HostFlags::clear, [](const HandlerArgs&) -> const char* { return emptyResult; });
    // Both sides are char pointers, so this compares addresses: the host must get emptyResult
    // itself, not another empty string.
    EXPECT_EQ(result, emptyResult);
    EXPECT_EQ(flag1, 0);
    EXPECT_EQ(flag2, 0);
}

TEST_F(HandlerBoundary, FlagsCanBeLeftAsTheHostSetThem) {
    call(HostFlags::leave, [](const HandlerArgs&) -> const char* { return emptyResult; });
    EXPECT_EQ(flag1, -1);
    EXPECT_EQ(flag2, -1);
    EXPECT_EQ(result, emptyResult);
}

TEST_F(HandlerBoundary, AnEscapingAllocationFailureIsReportedAs410) {
    // The work never returns a value here, so the result must come from the handling of the
    // exception, and the flags must be 0 all the same.
    call(HostFlags::clear, [](const HandlerArgs&) -> const char* { throw std::bad_alloc(); });
    EXPECT_EQ(result, messageBuffer);
    EXPECT_STREQ(messageBuffer, "error no memory titled \"P 410\"");
    EXPECT_EQ(flag1, 0);
    EXPECT_EQ(flag2, 0);
}

TEST_F(HandlerBoundary, NothingElseEscapesEither) {
    // An exception other than bad_alloc writes no report of its own: the host is given
    // messageBuffer with the text it already held.
    setMessage("", "last report");
    call(HostFlags::clear,
         [](const HandlerArgs&) -> const char* { throw std::runtime_error("unexpected"); });
    EXPECT_EQ(result, messageBuffer);
    EXPECT_STREQ(messageBuffer, "last report");
}

// A host may give no place for the result or for either flag: each missing one is passed over
// (a write through it would end the test program), each given one is still written, and the work
// still runs, its failure still reported.
TEST_F(HandlerBoundary, NullHostPointersAreNotWritten) {
    struct PointerCase {
        const char* what;
        bool result, flag1, flag2;  // whether the host gives a place for each
    };
    const PointerCase cases[] = {
        {"no place at all", false, false, false},
        {"no result", false, true, true},
        {"no first flag", true, false, true},
        {"no second flag", true, true, false},
    };
    for (const PointerCase& c : cases) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (failing ? ", the work failing" : ""));
            // Without this, the report of a failing round would still be in the buffer when the
            // next case's succeeding round expects it empty.
            setMessage("", "");
            char* text = nullptr;
            int one = -1, two = -1, runs = 0;
            runHandler(nullptr, 0, c.result ? &text : nullptr, c.flag1 ? &one : nullptr,
                       c.flag2 ? &two : nullptr, HostFlags::clear,
                       [&runs, failing](const HandlerArgs&) -> const char* {
                           // Counted before the throw, so a failing run also counts as one.
                           ++runs;
                           if (failing) throw std::bad_alloc();
                           return emptyResult;
                       });
            EXPECT_EQ(runs, 1);
            const char* given = failing ? messageBuffer : emptyResult;
            // With no place given, text keeps its initial null; otherwise it must hold the very
            // address the work or the failure report supplies.
            EXPECT_EQ(text, c.result ? given : nullptr);
            EXPECT_EQ(one, c.flag1 ? 0 : -1);
            EXPECT_EQ(two, c.flag2 ? 0 : -1);
            EXPECT_STREQ(messageBuffer, failing ? "error no memory titled \"P 410\"" : "");
        }
    }
}

}  // namespace
