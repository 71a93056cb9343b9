#include "base/memory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "system/memory_blocks.h"

namespace {

// Without XKD_MEMORY_LIMIT: half the machine's memory, so that a document that asks for more
// than the machine can give gets the allocation failures it is built to survive long before
// the system runs out and ends the process. Machines whose memory cannot be read get 1 GiB.
constexpr std::size_t budgetWithoutMachine = std::size_t(1) << 30;

std::atomic<std::size_t> bytesInUse{0};
std::size_t budgetBytes = 0;
std::once_flag budgetRead;

void readBudget() {
    const std::size_t machine = physicalMemory();
    budgetBytes = machine == 0 ? budgetWithoutMachine : machine / 2;
    std::size_t limit = 0;
    if (parseMemoryAmount(std::getenv(memoryLimitVariable), &limit)) budgetBytes = limit;
}

std::size_t budget() {
    std::call_once(budgetRead, readBudget);
    return budgetBytes;
}

// Takes `bytes` more from the budget; false, taking nothing, when they do not fit.
bool take(std::size_t bytes) {
    const std::size_t limit = budget();
    std::size_t used = bytesInUse.load();
    do {
        if (bytes > limit || used > limit - bytes) return false;
    } while (!bytesInUse.compare_exchange_weak(used, used + bytes));
    return true;
}

void giveBack(std::size_t bytes) {
    std::size_t used = bytesInUse.load();
    while (!bytesInUse.compare_exchange_weak(used, used - std::min(used, bytes))) {
    }
}

// A new block counted in the budget; the block is given back when it does not fit.
void* counted(void* block) {
    if (block == nullptr) return nullptr;
    if (take(blockSize(block))) return block;
    std::free(block);
    return nullptr;
}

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

bool parseMemoryAmount(const char* text, std::size_t* bytes) {
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    int shift = 0;
    switch (*end) {
        case '\0':
            break;
        case 'K':
        case 'k':
            shift = 10;
            ++end;
            break;
        case 'M':
        case 'm':
            shift = 20;
            ++end;
            break;
        case 'G':
        case 'g':
            shift = 30;
            ++end;
            break;
        default:
            return false;
    }
    if (*end != '\0' || number > (SIZE_MAX >> shift)) return false;
    *bytes = std::size_t(number) << shift;
    return true;
}

std::size_t memoryBudget() {
    return budget();
}

void setMemoryBudget(std::size_t bytes) {
    std::call_once(budgetRead, readBudget);
    budgetBytes = bytes;
}

std::size_t memoryInUse() {
    return bytesInUse.load();
}

void* allocateMemory(std::size_t bytes) {
    if (nextAttemptFails() || bytes > budget()) return nullptr;
    return counted(std::malloc(bytes == 0 ? 1 : bytes));
}

void* allocateZeroedMemory(std::size_t bytes) {
    if (nextAttemptFails() || bytes > budget()) return nullptr;
    return counted(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void* resizeMemory(void* block, std::size_t bytes) {
    if (nextAttemptFails()) return nullptr;
    const std::size_t before = blockSize(block);
    // Growth is taken from the budget first, so that a block never grows past it.
    const std::size_t growth = bytes > before ? bytes - before : 0;
    if (!take(growth)) return nullptr;
    void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
    if (moved == nullptr) {
        giveBack(growth);
        return nullptr;
    }
    const std::size_t after = blockSize(moved);
    // The budget holds what the blocks really take: the taken growth is set right.
    if (after > before + growth) {
        bytesInUse.fetch_add(after - before - growth);
    } else {
        giveBack(before + growth - after);
    }
    return moved;
}

void releaseMemory(void* block) {
    giveBack(blockSize(block));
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
