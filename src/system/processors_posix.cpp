/*
 * Counts the CPUs in the calling thread's affinity mask, falling back on hardware_concurrency,
 * whose 0 for "unknown" becomes 1.
 */
#include "system/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int affinityProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
