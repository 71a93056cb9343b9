#pragma once
// What the allocation seam needs of the system's memory: the size a block really takes, and how
// much memory the machine has.
#include <cstddef>

// The bytes the C library set aside for a block of malloc, calloc or realloc (0 for nullptr).
std::size_t blockSize(void* block);

// The machine's physical memory in bytes, 0 when it cannot be read.
std::size_t physicalMemory();
