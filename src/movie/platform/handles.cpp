// Movable memory blocks over the system's allocation seam. A handle points at its master record,
// whose first member is the block's address, so *handle is the data as callers expect. Blocks
// never move on their own here; a locked handle refuses only what would move it (a change of
// size), so an address taken while it is locked stays valid.
#include <algorithm>
#include <cstdint>

#include "base/memory.h"
#include "movie/platform/services.h"

namespace qt {
namespace {

struct HandleRecord {
    char* data;  // first member: a Handle is the address of this field
    int32_t size;
    bool locked;
};

OSErr lastMemoryError = noErr;

HandleRecord* recordOf(Handle h) {
    return reinterpret_cast<HandleRecord*>(h);
}

OSErr resize(HandleRecord* record, int32_t size) {
    if (size < 0) return paramErr;
    if (size == record->size) return noErr;
    if (record->locked) return memLockedErr;
    char* grown = static_cast<char*>(resizeMemory(record->data, static_cast<std::size_t>(size)));
    if (grown == nullptr) return memFullErr;
    record->data = grown;
    record->size = size;
    return noErr;
}

}  // namespace

Handle newHandle(int32_t size) {
    if (size < 0) {
        lastMemoryError = paramErr;
        return nullptr;
    }
    auto* record = static_cast<HandleRecord*>(allocateMemory(sizeof(HandleRecord)));
    if (record == nullptr) {
        lastMemoryError = memFullErr;
        return nullptr;
    }
    record->data = static_cast<char*>(allocateMemory(static_cast<std::size_t>(size)));
    if (record->data == nullptr) {
        releaseMemory(record);
        lastMemoryError = memFullErr;
        return nullptr;
    }
    record->size = size;
    record->locked = false;
    lastMemoryError = noErr;
    return &record->data;
}

OSErr memError() {
    return lastMemoryError;
}

int32_t getHandleSize(Handle h) {
    if (h == nullptr) {
        lastMemoryError = nilHandleErr;
        return 0;
    }
    lastMemoryError = noErr;
    return recordOf(h)->size;
}

void setHandleSize(Handle h, int32_t size) {
    lastMemoryError = h == nullptr ? nilHandleErr : resize(recordOf(h), size);
}

OSErr ptrAndHand(const void* data, Handle h, int32_t size) {
    if (h == nullptr) return lastMemoryError = nilHandleErr;
    if (size < 0 || (size > 0 && data == nullptr)) return lastMemoryError = paramErr;
    HandleRecord* record = recordOf(h);
    const int32_t start = record->size;
    if (size > INT32_MAX - start) return lastMemoryError = memFullErr;
    lastMemoryError = resize(record, start + size);
    if (lastMemoryError == noErr && size > 0) {
        const auto* bytes = static_cast<const char*>(data);
        std::copy(bytes, bytes + size, record->data + start);
    }
    return lastMemoryError;
}

void hLock(Handle h) {
    if (h != nullptr) recordOf(h)->locked = true;
    lastMemoryError = h == nullptr ? nilHandleErr : noErr;
}

void hUnlock(Handle h) {
    if (h != nullptr) recordOf(h)->locked = false;
    lastMemoryError = h == nullptr ? nilHandleErr : noErr;
}

// Blocks are never compacted here, so there is nothing to move out of the way.
void moveHHi(Handle h) {
    lastMemoryError = h == nullptr ? nilHandleErr : noErr;
}

void disposeHandle(Handle h) {
    lastMemoryError = noErr;
    if (h == nullptr) return;
    HandleRecord* record = recordOf(h);
    releaseMemory(record->data);
    releaseMemory(record);
}

uint8_t* newPtr(int32_t size) {
    if (size < 0) {
        lastMemoryError = paramErr;
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(allocateMemory(static_cast<std::size_t>(size)));
    lastMemoryError = block == nullptr ? memFullErr : noErr;
    return block;
}

void disposePtr(void* block) {
    releaseMemory(block);
    lastMemoryError = noErr;
}

}  // namespace qt
