#include "base/memory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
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

// Every block of the seam starts with a header holding the bytes it was asked for, which is what
// the budget counts. What the C library sets aside for a request depends on what the heap held
// before (a free block a little larger may be handed out whole), so counting that would make the
// budget's decisions depend on every allocation outside the seam, on any thread; the bytes asked
// for depend only on the seam's own calls. The header keeps the blocks aligned as malloc's are.
constexpr std::size_t headerBytes = alignof(std::max_align_t);
static_assert(headerBytes >= sizeof(std::size_t));

void* blockOf(void* raw, std::size_t bytes) {
    std::memcpy(raw, &bytes, sizeof bytes);
    return static_cast<char*>(raw) + headerBytes;
}
void* rawOf(void* block) {
    return static_cast<char*>(block) - headerBytes;
}
std::size_t bytesOf(void* block) {
    std::size_t bytes = 0;
    if (block != nullptr) std::memcpy(&bytes, rawOf(block), sizeof bytes);
    return bytes;
}
// The size to ask the C library for: the header and at least one byte, or 0 when that does not
// fit in a size_t.
std::size_t rawSize(std::size_t bytes) {
    const std::size_t wanted = bytes == 0 ? 1 : bytes;
    return wanted > SIZE_MAX - headerBytes ? 0 : wanted + headerBytes;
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
    if (nextAttemptFails() || rawSize(bytes) == 0 || !take(bytes)) return nullptr;
    void* raw = std::malloc(rawSize(bytes));
    if (raw == nullptr) {
        giveBack(bytes);
        return nullptr;
    }
    return blockOf(raw, bytes);
}

void* allocateZeroedMemory(std::size_t bytes) {
    if (nextAttemptFails() || rawSize(bytes) == 0 || !take(bytes)) return nullptr;
    void* raw = std::calloc(rawSize(bytes), 1);
    if (raw == nullptr) {
        giveBack(bytes);
        return nullptr;
    }
    return blockOf(raw, bytes);
}

void* resizeMemory(void* block, std::size_t bytes) {
    if (nextAttemptFails() || rawSize(bytes) == 0) return nullptr;
    const std::size_t before = bytesOf(block);
    // Growth is taken from the budget first, so that a block never grows past it.
    const std::size_t growth = bytes > before ? bytes - before : 0;
    if (!take(growth)) return nullptr;
    void* moved = std::realloc(block != nullptr ? rawOf(block) : nullptr, rawSize(bytes));
    if (moved == nullptr) {
        giveBack(growth);
        return nullptr;
    }
    if (bytes < before) giveBack(before - bytes);
    return blockOf(moved, bytes);
}

void releaseMemory(void* block) {
    if (block == nullptr) return;
    giveBack(bytesOf(block));
    std::free(rawOf(block));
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

namespace {

// The scratch blocks are asked for on the thread that runs the work and given back on any.
std::atomic<long> scratchAttempts{0};
std::atomic<long> scratchFailAt{0};

}  // namespace

void* allocateScratchMemory(std::size_t bytes) {
    const long attempt = ++scratchAttempts;
    if (attempt == scratchFailAt.load()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void releaseScratchMemory(void* block) {
    std::free(block);
}

void failScratchAllocation(long n) {
    scratchFailAt = n > 0 ? scratchAttempts.load() + n : 0;
}

long scratchAllocationCount() {
    return scratchAttempts.load();
}
