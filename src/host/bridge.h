#pragma once
// The host bridge: the one exported entry point, the Xtable, and the one host callback that the
// plug-in uses. HostCallbacks and hostRelease are kept from the last getXtable call.
#include "host/abi.h"

extern "C" XKD_EXPORT void XKD_CDECL getXtable(HostCallback* callbacks, HostRelease hostRelease,
                                               const char** name, XtableEntry** table,
                                               PluginRelease* release);

// The abort routine of every entry: writes "external abort" to standard error, nothing else.
void XKD_CDECL commandAbort();
// Releases a block of the plug-in's own allocator (the allocation seam); null is ignored.
void XKD_CDECL releaseBlock(void* block);

// Calls HostCallbacks[index] and returns a copy of the text it returned (from the allocation seam,
// for the caller to release with releaseMemory), or nullptr when it returned null or no copy
// could be had. The host's text is handed to hostRelease in every case, null included. Without
// callbacks (getXtable never called) nothing is called and nullptr is returned.
[[nodiscard]] char* callHost(int index, const char* a1, const char* a2, const char* a3,
                             int* status);
// Sets the host variable `name` to `text` through host callback 20. Cannot fail as far as the
// plug-in is concerned.
void setHostVariable(const char* name, const char* text);
