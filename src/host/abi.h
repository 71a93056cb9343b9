#pragma once
// The plug-in interface between a host and the plug-in (libxkd.so, xkd.dll): the types that both
// sides agree on. On the host's own platform, 32-bit Windows, every word is 32 bits: pointers,
// the flags, the argument count, and the HostValue of a pointer and a 32-bit length; on a 64-bit
// build every word that carries a pointer is pointer-sized.
//
// Every function that crosses the interface, in either direction (getXtable, the handlers, the
// abort routines, the host's callbacks and release routine, the plug-in's release routine), uses
// the C calling convention: arguments pushed right to left, removed by the caller. On i686 that
// must be spelt out, since a Windows compiler may be told to default to another (__stdcall);
// elsewhere there is only one convention.
#include <cstdint>

#if defined(_WIN32)
#define XKD_CDECL __cdecl
#define XKD_EXPORT __declspec(dllexport)
#else
#define XKD_CDECL
#define XKD_EXPORT __attribute__((visibility("default")))
#endif

// A host callback: four arguments, returns a text allocated by the host (or null) that the
// plug-in copies and then hands to the host's release routine.
using HostCallback = char*(XKD_CDECL*)(const char* a1, const char* a2, const char* a3, int* status);
using HostRelease = void(XKD_CDECL*)(void* block);
// Every Xtable entry: the script's argument strings (argCount of them), the result text that the
// handler stores, and the two host flags.
using XtableHandlerFunction = void XKD_CDECL(char* args[], int argCount, char** result, int* flag1,
                                             int* flag2);
using XtableHandler = XtableHandlerFunction*;
using AbortRoutine = void(XKD_CDECL*)();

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

using PluginRelease = void(XKD_CDECL*)(void* block);
using GetXtableFunction = void(XKD_CDECL*)(HostCallback* callbacks, HostRelease hostRelease,
                                           const char** name, XtableEntry** table,
                                           PluginRelease* release);

// The layout the 32-bit host reads.
static_assert(sizeof(void*) != 4 ||
                  (sizeof(XtableEntry) == 20 && sizeof(HostValue) == 8 && sizeof(int) == 4),
              "the 32-bit host interface is five words per entry and two per value");
