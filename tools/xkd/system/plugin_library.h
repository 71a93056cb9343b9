#pragma once
// The plug-in as the system's dynamic loader opens it, and where the running tool lies (the
// plug-in is looked for beside it): dlopen and /proc/self/exe on POSIX, LoadLibrary and
// GetModuleFileName on Windows.
#include <string>

// The plug-in's file name on this system: libxkd.so, xkd.dll.
extern const char pluginFileName[];
// Where the tool looks for it, in the words of --plugin's help: beside the tool, and on POSIX in
// the lib folder of an installed tool's prefix; on Windows the DLL is only ever beside xkd.exe.
extern const char pluginPlaces[];

// The library at path, opened with its symbols bound now; nullptr and the loader's reason in
// error when it cannot be opened. Libraries stay open until the process ends, as in a host.
void* openPluginLibrary(const std::string& path, std::string& error);
// The address of the exported symbol, or nullptr.
void* pluginSymbol(void* library, const char* name);
void closePluginLibrary(void* library);

// The running executable's full path, "" when it cannot be had.
std::string executablePath();
