/*
 * Plays the host's side of the plug-in boundary: a fake host passes its callback array and release
 * routine to getXtable, and the tests examine the command table that comes back and the calls that
 * setHostVariable and callHost make through callback 20. What the fake receives is kept in static
 * members, because the callbacks are plain function pointers with no object to write to.
 * Constructing a FakeHost clears those records and registers its callbacks again, so it has to
 * come before any other bridge call in a test.
 */
#include "host/bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"

namespace {

struct Expected {
    const char* name;
    const char* type;
};
// Compared by position, so a right name in the wrong place fails. With twelve commands the closing
// entry stands at index 12.
const Expected tableOrder[] = {
    {"xKDErrorInit", "C"},     {"xKDInit", "C"},          {"xKDExit", "C"},
    {"xKDErrorLanguage", "C"}, {"xKDError", "F"},         {"xKDMessage", "F"},
    {"xKDQuestion", "F"},      {"xKDChargerEntete", "C"}, {"xKDChargerFichier", "C"},
    {"xKDVoirFeuille", "C"},   {"xKDVitesse", "C"},       {"xKDLoadPrefs", "C"},
};

// A host whose callback 20 answers with a text of its own, or with null, and that records what
// it was asked and what it was given back.
struct FakeHost {
    static inline std::vector<std::string> names, values, seconds;
    static inline std::vector<void*> released;
    static inline bool answerNull = false;
    // One static array, so its address identifies the host's block when the tests look through the
    // released pointers.
    static inline char answer[] = "host text";

    static char* setVariable(const char* name, const char* a2, const char* a3, int* status) {
        // The third argument is typed as text but carries the address of a HostValue; callers of
        // callHost cast the other way.
        const auto* value = reinterpret_cast<const HostValue*>(a3);
        names.emplace_back(name);
        seconds.emplace_back(a2);
        // Built from the pointer and the length, not up to a terminating null: a length of 0 is
        // recorded as an empty string.
        values.emplace_back(value->data, value->length);
        *status = 12345;  // the plug-in must not care
        return answerNull ? nullptr : answer;
    }
    static void release(void* block) { released.push_back(block); }

    // Index 20 is the only slot filled, so a call through another index would meet a null function
    // pointer.
    static inline HostCallback callbacks[21] = {};
    FakeHost() {
        names.clear();
        values.clear();
        seconds.clear();
        released.clear();
        answerNull = false;
        callbacks[20] = setVariable;
        getXtable(callbacks, release, &name, &table, &pluginRelease);
    }
    // An injected failure that a test left armed would otherwise strike an allocation of a later
    // test.
    ~FakeHost() { failAllocation(0); }

    const char* name = nullptr;
    XtableEntry* table = nullptr;
    void (*pluginRelease)(void*) = nullptr;
};

TEST(Bridge, GetXtableHandsOverNameTableAndReleaseRoutine) {
    FakeHost host;
    EXPECT_STREQ(host.name, "Template Xternals");
    EXPECT_EQ(host.pluginRelease, &releaseBlock);
    ASSERT_NE(host.table, nullptr);
    int i = 0;
    for (const Expected& e : tableOrder) {
        SCOPED_TRACE(e.name);
        const XtableEntry& entry = host.table[i++];
        EXPECT_STREQ(entry.name, e.name);
        EXPECT_STREQ(entry.type, e.type);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_NE(entry.handler, nullptr);
        EXPECT_EQ(entry.abort, &commandAbort);
    }
    // The closing entry has empty strings for name and type, not null pointers; its two function
    // pointers are null.
    const XtableEntry& end = host.table[12];
    EXPECT_STREQ(end.name, "");
    EXPECT_STREQ(end.type, "");
    EXPECT_EQ(end.reserved, 0);
    EXPECT_EQ(end.handler, nullptr);
    EXPECT_EQ(end.abort, nullptr);
}

TEST(Bridge, EveryAbortRoutineWritesExternalAbort) {
    FakeHost host;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(host.table[i].name);
        // Captured anew for each command, so that the text is compared alone and not after the
        // output of the commands before it.
        testing::internal::CaptureStderr();
        host.table[i].abort();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "external abort");
    }
}

TEST(Bridge, SetHostVariableHandsNameAndValueToCallback20) {
    FakeHost host;
    // Bytes above 0x7F must arrive unchanged; the comparison of the recorded values would show a
    // conversion to UTF-8 as extra bytes.
    setHostVariable("title", "A \xE9t\xE9 day");
    setHostVariable("empty", "");
    EXPECT_EQ(FakeHost::names, (std::vector<std::string>{"title", "empty"}));
    EXPECT_EQ(FakeHost::values, (std::vector<std::string>{"A \xE9t\xE9 day", ""}));
    EXPECT_EQ(FakeHost::seconds, (std::vector<std::string>{"", ""}));
    // The host's own text goes back to the host, once per call.
    EXPECT_EQ(FakeHost::released, (std::vector<void*>{FakeHost::answer, FakeHost::answer}));
}

TEST(Bridge, ANullFromTheHostIsStillHandedToHostRelease) {
    FakeHost host;
    FakeHost::answerNull = true;
    setHostVariable("v", "x");
    // One entry holding null: the release routine was called once, with the null itself.
    EXPECT_EQ(FakeHost::released, std::vector<void*>{nullptr});
    HostValue value{"x", 1};
    int status = 0;
    EXPECT_EQ(callHost(20, "v", "", reinterpret_cast<const char*>(&value), &status), nullptr);
}

TEST(Bridge, CallHostReturnsACopyOfTheHostsText) {
    FakeHost host;
    HostValue value{"x", 1};
    int status = 0;
    char* copy = callHost(20, "v", "", reinterpret_cast<const char*>(&value), &status);
    ASSERT_NE(copy, nullptr);
    // The host's block has gone back by the time callHost returns, so the caller needs memory of
    // its own, which it gives up through releaseBlock.
    EXPECT_NE(copy, FakeHost::answer);
    EXPECT_STREQ(copy, "host text");
    EXPECT_EQ(FakeHost::released, std::vector<void*>{FakeHost::answer});
    releaseBlock(copy);
}

TEST(Bridge, WithoutMemoryForTheCopyTheHostsTextIsStillReleased) {
    FakeHost host;
    // The next allocation fails, which here is the one for the copy of the host's text.
    failAllocation(1);
    setHostVariable("v", "x");
    // Without this the test could pass although no allocation was ever refused.
    EXPECT_TRUE(allocationFailureInjected());
    EXPECT_EQ(FakeHost::released, std::vector<void*>{FakeHost::answer});
}

TEST(Bridge, ALaterGetXtableReplacesTheCallbacks) {
    FakeHost first;
    // Static because a lambda that becomes a plain function pointer cannot capture a local; set to
    // zero below because a static keeps its value if the test runs again in the same process.
    static int calls;
    calls = 0;
    static HostCallback other[21] = {};
    other[20] = [](const char*, const char*, const char*, int*) -> char* {
        ++calls;
        return nullptr;
    };
    const char* name;
    XtableEntry* table;
    void (*release)(void*);
    getXtable(other, FakeHost::release, &name, &table, &release);
    setHostVariable("v", "x");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(FakeHost::names.empty());
    EXPECT_EQ(FakeHost::released, std::vector<void*>{nullptr});
}

}  // namespace
