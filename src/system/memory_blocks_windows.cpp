#include <windows.h>

#include <cstdint>

#include "system/memory_blocks.h"

// A 32-bit process has far less room than the machine: the smaller of the two counts.
std::size_t physicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    const uint64_t bytes =
        status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
    return bytes > SIZE_MAX ? SIZE_MAX : std::size_t(bytes);
}
