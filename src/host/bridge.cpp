/*
 * Connects the host with the plug-in's handlers. getXtable hands out the handler table and keeps
 * the host's callbacks and release routine, which callHost and setHostVariable use later; until
 * then callHost gives null. Each side frees its own memory: a host text is copied and handed back,
 * and the host returns the plug-in's blocks through releaseBlock.
 */
#include "host/bridge.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "host/handlers.h"

namespace {

const char pluginName[] = "Template Xternals";

HostCallback* hostCallbacks = nullptr;
HostRelease hostRelease = nullptr;

// The extra element is the entry with the empty name that ends the table. A new command goes
// before it and needs xtableLiveEntries raised.
XtableEntry xtable[xtableLiveEntries + 1] = {
    {"xKDErrorInit", "C", 0, xKDErrorInit, commandAbort},
    {"xKDInit", "C", 0, xKDInit, commandAbort},
    {"xKDExit", "C", 0, xKDExit, commandAbort},
    {"xKDErrorLanguage", "C", 0, xKDErrorLanguage, commandAbort},
    {"xKDError", "F", 0, xKDError, commandAbort},
    {"xKDMessage", "F", 0, xKDMessage, commandAbort},
    {"xKDQuestion", "F", 0, xKDQuestion, commandAbort},
    {"xKDChargerEntete", "C", 0, xKDChargerEntete, commandAbort},
    {"xKDChargerFichier", "C", 0, xKDChargerFichier, commandAbort},
    {"xKDVoirFeuille", "C", 0, xKDVoirFeuille, commandAbort},
    {"xKDVitesse", "C", 0, xKDVitesse, commandAbort},
    {"xKDLoadPrefs", "C", 0, xKDLoadPrefs, commandAbort},
    {"", "", 0, nullptr, nullptr},
};

}  // namespace

extern "C" void XKD_CDECL getXtable(HostCallback* callbacks, HostRelease release, const char** name,
                                    XtableEntry** table, PluginRelease* pluginRelease) {
    // The array is not copied, so the host must keep it valid while callbacks are made.
    hostCallbacks = callbacks;
    hostRelease = release;
    if (name != nullptr) *name = pluginName;
    if (table != nullptr) *table = xtable;
    if (pluginRelease != nullptr) *pluginRelease = releaseBlock;
}

void XKD_CDECL commandAbort() {
    std::fputs("external abort", stderr);
}

void XKD_CDECL releaseBlock(void* block) {
    releaseMemory(block);
}

// The caller owns the copy and frees it with releaseMemory. Null can mean no callback, no returned
// text or no memory for the copy.
char* callHost(int index, const char* a1, const char* a2, const char* a3, int* status) {
    if (hostCallbacks == nullptr || hostCallbacks[index] == nullptr) return nullptr;
    char* returned = hostCallbacks[index](a1, a2, a3, status);
    char* copy = nullptr;
    if (returned != nullptr) {
        const std::size_t size = std::strlen(returned) + 1;
        copy = static_cast<char*>(allocateMemory(size));
        if (copy != nullptr) std::memcpy(copy, returned, size);
    }
    if (hostRelease != nullptr) hostRelease(returned);
    return copy;
}

void setHostVariable(const char* name, const char* text) {
    const char* data = text != nullptr ? text : "";
    const std::size_t length = std::strlen(data);
    // Lives on the stack and points at the caller's text, so both are valid only during the call.
    HostValue value{data, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length)};
    int status = 0;
    // Callbacks take only text pointers, so the address of the HostValue travels as a3. Any
    // returned text is freed unread.
    releaseMemory(callHost(hostCallbackSetVariable, name != nullptr ? name : "", "",
                           reinterpret_cast<const char*>(&value), &status));
}
