/*
 * Multiplies the system's page count by its page size in 64 bits and caps the product at SIZE_MAX.
 */
#include <unistd.h>

#include <cstdint>

#include "system/memory_blocks.h"

std::size_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    const uint64_t bytes = uint64_t(pages) * uint64_t(pageSize);
    return bytes > SIZE_MAX ? SIZE_MAX : std::size_t(bytes);
}
