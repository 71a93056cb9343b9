#include "system/program_functions.h"

#include <windows.h>

// The executable's own export table: a DLL's exports do not count.
void* programFunction(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
}
