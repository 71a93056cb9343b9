#pragma once
// The one allocation seam of the system. Every allocation that may fail in a way the user must
// hear about (frame buffers, the picture store and its records' data, Huffman nodes, descriptor
// tables, sheets and cell bytes, sound data, the catalogue block, movie handles) goes through
// allocateMemory or resizeMemory, so that a test can make the n-th one fail and check that the
// right error is reported and nothing leaks.
#include <cstddef>

// A block of `bytes` bytes (a request of 0 bytes gives a valid, unique block), or nullptr.
[[nodiscard]] void* allocateMemory(std::size_t bytes);
// Like allocateMemory, but the block is zero-filled.
[[nodiscard]] void* allocateZeroedMemory(std::size_t bytes);
// The block moved or grown to `bytes`; nullptr on failure, when `block` stays as it was.
[[nodiscard]] void* resizeMemory(void* block, std::size_t bytes);
// Releases a block of this seam; nullptr is ignored.
void releaseMemory(void* block);

// Test seam. failAllocation(n) makes the n-th allocation from now fail (1 = the next one);
// failAllocation(0) turns injection off. Resizes count as allocations.
void failAllocation(long n);
// Allocations attempted since the program started (resizes included).
long allocationCount();
// Whether an injected failure has happened since the last failAllocation call.
bool allocationFailureInjected();
