#include "base/memory.h"

#include <cstdlib>
#include <cstring>

namespace {
long attempts = 0;
long failAt = 0;  // absolute attempt number that fails; 0 = none
bool injected = false;

bool nextAttemptFails() {
    ++attempts;
    if (failAt != 0 && attempts == failAt) {
        injected = true;
        return true;
    }
    return false;
}
}  // namespace

void* allocateMemory(std::size_t bytes) {
    if (nextAttemptFails()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateZeroedMemory(std::size_t bytes) {
    if (nextAttemptFails()) return nullptr;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* resizeMemory(void* block, std::size_t bytes) {
    if (nextAttemptFails()) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void releaseMemory(void* block) {
    std::free(block);
}

void failAllocation(long n) {
    failAt = n > 0 ? attempts + n : 0;
    injected = false;
}

long allocationCount() {
    return attempts;
}

bool allocationFailureInjected() {
    return injected;
}
