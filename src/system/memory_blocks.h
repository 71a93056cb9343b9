#pragma once
// What the allocation seam needs of the system's memory: how much the machine has.
#include <cstddef>

// The machine's physical memory in bytes, 0 when it cannot be read.
std::size_t physicalMemory();
