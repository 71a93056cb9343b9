#pragma once
// The plug-in interface between a host and libxkd.so: the types that both sides agree on. On a
// 64-bit build every word of the host interface that carries a pointer is pointer-sized.
#include <cstdint>

// A host callback: four arguments, returns a text allocated by the host (or null) that the
// plug-in copies and then hands to the host's release routine.
using HostCallback = char* (*)(const char* a1, const char* a2, const char* a3, int* status);
using HostRelease = void (*)(void* block);
// Every Xtable entry: the script's argument strings (argCount of them), the result text that the
// handler stores, and the two host flags.
using XtableHandler = void (*)(char* args[], int argCount, char** result, int* flag1, int* flag2);
using AbortRoutine = void (*)();

struct XtableEntry {
    const char* name;  // the entry's script name; "" ends the table
    const char* type;  // "C" command, "F" function
    int32_t reserved;  // 0 in every entry
    XtableHandler handler;
    AbortRoutine abort;
};

// The value handed to host callback 20 (set a variable): the text and its length in bytes,
// without the terminating zero.
struct HostValue {
    const char* data;
    int32_t length;
};

// Host callback 20 sets a variable: a1 = the variable's name, a2 = "", a3 = the address of a
// HostValue, status = the address of a status word that the host may write.
constexpr int hostCallbackSetVariable = 20;
constexpr int xtableLiveEntries = 12;

using GetXtableFunction = void (*)(HostCallback* callbacks, HostRelease hostRelease,
                                   const char** name, XtableEntry** table, void (**release)(void*));
