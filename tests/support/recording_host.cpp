/*
 * Plays the plug-in's host: the callback handed to getXtable puts each variable into one map,
 * which the tests then read. The map and the first fault are shared by the whole process without a
 * lock, and both last until the next clearing.
 */
#include "support/recording_host.h"

#include <cstring>

#include "host/bridge.h"

namespace {

const char* fault = nullptr;

char* XKD_CDECL recordVariable(const char* a1, const char* a2, const char* a3, int* status) {
    const auto* value = reinterpret_cast<const HostValue*>(a3);
    const char* wrong = nullptr;
    // The pointers are tested first because the later branches read through a3. A text with a zero
    // byte inside is a fault too: "a\0b" with length 3 has a strlen of 1.
    if (a1 == nullptr || a2 == nullptr || a3 == nullptr) {
        wrong = "a variable call without texts";
    } else if (value->data == nullptr || value->length < 0) {
        wrong = "a variable value without text";
    } else if (std::strlen(value->data) != static_cast<std::size_t>(value->length)) {
        wrong = "a variable value whose length disagrees with its text";
    }
    if (wrong != nullptr) {
        if (fault == nullptr) fault = wrong;
        return nullptr;
    }
    hostVariables()[a1] = std::string(value->data, static_cast<std::size_t>(value->length));
    if (status != nullptr) *status = 0;
    return nullptr;
}

void XKD_CDECL releaseNothing(void*) {}

// Just long enough for the index of the one entry filled in; the others stay null.
HostCallback callbacks[hostCallbackSetVariable + 1] = {};

}  // namespace

void connectRecordingHost() {
    callbacks[hostCallbackSetVariable] = recordVariable;
    const char* name = nullptr;
    XtableEntry* table = nullptr;
    PluginRelease release = nullptr;
    getXtable(callbacks, releaseNothing, &name, &table, &release);
    // Comes last, so anything recorded while connecting is dropped too.
    clearHostVariables();
}

HostVariables& hostVariables() {
    static HostVariables variables;  // made on first use, so a test may name it while starting
    return variables;
}

void clearHostVariables() {
    hostVariables().clear();
    fault = nullptr;
}

const std::string* hostVariable(const std::string& name) {
    const auto found = hostVariables().find(name);
    return found == hostVariables().end() ? nullptr : &found->second;
}

const char* hostCallFault() {
    return fault;
}
