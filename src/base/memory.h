#pragma once
// The one allocation seam of the system. Every allocation that may fail in a way the user must
// hear about (frame buffers, the picture store and its records' data, Huffman nodes, descriptor
// tables, sheets and cell bytes, sound data, the catalogue block, movie handles) goes through
// allocateMemory or resizeMemory, so that a test can make the n-th one fail and check that the
// right error is reported and nothing leaks.
#include <cstddef>

//
// The blocks of the seam share one budget: an allocation that would take the bytes in use past it
// fails like any other, so a document that declares more than the machine can give is reported
// (410 and its kin) instead of being ended by the system. The budget is XKD_MEMORY_LIMIT, a
// number of bytes with K, M or G (1024, 1024², 1024³) accepted, or half the machine's memory.
constexpr const char* memoryLimitVariable = "XKD_MEMORY_LIMIT";

// Reads "123", "64K", "512M", "2G"; false for anything else.
bool parseMemoryAmount(const char* text, std::size_t* bytes);
// The budget, and the bytes its blocks take now.
std::size_t memoryBudget();
std::size_t memoryInUse();

// A block of `bytes` bytes (a request of 0 bytes gives a valid, unique block), or nullptr.
[[nodiscard]] void* allocateMemory(std::size_t bytes);
// Like allocateMemory, but the block is zero-filled.
[[nodiscard]] void* allocateZeroedMemory(std::size_t bytes);
// The block moved or grown to `bytes`; nullptr on failure, when `block` stays as it was.
[[nodiscard]] void* resizeMemory(void* block, std::size_t bytes);
// Releases a block of this seam; nullptr is ignored.
void releaseMemory(void* block);

// Test seam: the budget from now on.
void setMemoryBudget(std::size_t bytes);

// Test seam. failAllocation(n) makes the n-th allocation from now fail (1 = the next one);
// failAllocation(0) turns injection off. Resizes count as allocations.
void failAllocation(long n);
// Allocations attempted since the program started (resizes included).
long allocationCount();
// Whether an injected failure has happened since the last failAllocation call.
bool allocationFailureInjected();

// Scratch room: what a piece of work takes beside the blocks above only to go faster, and gives
// back before it ends (a load's worker buffers and the bytes of its pictures in flight). The work
// comes to the same end without it, only slower (the load reads on one thread), so its failure is
// never reported. It is neither counted among the attempts above nor taken from the budget: a
// load's outcome, its allocations and what the budget refuses are then the same whether or not
// it had scratch room (the load starts its workers only when the budget spares their room many
// times over). A block of `bytes` bytes, or nullptr; may be released on any thread.
[[nodiscard]] void* allocateScratchMemory(std::size_t bytes);
void releaseScratchMemory(void* block);

// Test seam. failScratchAllocation(n) makes the n-th scratch allocation from now fail (1 = the
// next one); failScratchAllocation(0) turns injection off.
void failScratchAllocation(long n);
// Scratch allocations attempted since the program started.
long scratchAllocationCount();
