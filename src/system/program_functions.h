#pragma once
// Functions that the program a library was loaded into exports from its executable, found by
// name at run time. The xkd tool exports the receivers the plug-in reports to (its progress, the
// account of each document load); any other host exports none of them, and the plug-in then
// reports nothing. No environment variable or other outside input names where to report.

// Marks a function of the program for export from its executable.
#if defined(_WIN32)
#define XKD_PROGRAM_EXPORT __declspec(dllexport)
#else
#define XKD_PROGRAM_EXPORT __attribute__((visibility("default")))
#endif

// The function the executable exports under `name`, or nullptr when it exports none.
void* programFunction(const char* name);
