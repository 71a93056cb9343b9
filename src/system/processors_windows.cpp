/*
 * Counts the bits set in the process's affinity mask.
 */
#include "system/processors.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

int affinityProcessors() {
    DWORD_PTR process = 0, system = 0;
    // A process with threads in several processor groups can get a zero mask from a successful
    // call.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
