// Sinks and the big-endian atom writer. An atom is its size (u32, the whole atom including these
// 8 bytes), its type (four bytes) and its payload; a full atom begins its payload with a version
// byte and 24 bits of flags.
#include <cstring>

#include "base/memory.h"
#include "movie/platform/atom_writer.h"

namespace qt {
namespace {
// Shared by all sinks in the process, but write() heeds it only for a sink whose limited flag is
// set. A negative value means no limit.
int64_t writeLimit = -1;
}

// Every negative argument becomes -1. With 0, the first write of at least one byte to a limited
// sink fails.
void failMovieWritesAfter(int64_t bytes) {
    writeLimit = bytes < 0 ? -1 : bytes;
}
int64_t movieWriteLimit() {
    return writeLimit;
}

// The first failure sticks: later writes and patches do nothing, so a caller may emit a whole run
// of fields and check the status once at the end. The size grows only after append() succeeds, so
// it counts accepted bytes.
void ByteSink::write(const void* bytes, std::size_t count) {
    if (failure != noErr || count == 0) return;
    // A write that would cross the limit is refused whole, not cut short: with limit 10 and size
    // 8, four bytes give 12 > 10 and nothing is appended.
    if (limited && writeLimit >= 0 && size + count > static_cast<uint64_t>(writeLimit)) {
        fail(ioErr);
        return;
    }
    const OSErr status = append(bytes, count);
    if (status != noErr) {
        fail(status);
        return;
    }
    size += count;
}

void ByteSink::patch(uint64_t at, const void* bytes, std::size_t count) {
    if (failure != noErr) return;
    // Only bytes already written can be patched. A patch may end exactly at the current size but
    // never extends the sink.
    if (at + count > size) {
        fail(paramErr);
        return;
    }
    fail(overwrite(at, bytes, count));
}

void ByteSink::patchUint32(uint64_t at, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                          uint8_t(value)};
    patch(at, b, sizeof b);
}

MemorySink::~MemorySink() {
    releaseMemory(block);
}

OSErr MemorySink::append(const void* bytes, std::size_t count) {
    if (used + count > capacity) {
        // Doubling keeps regrowth rare. With 4000 bytes used of 4096 and 10000 more coming, wanted
        // goes 4096, 8192, 16384.
        std::size_t wanted = capacity == 0 ? 4096 : capacity;
        while (wanted < used + count) wanted *= 2;
        auto* grown = static_cast<uint8_t*>(resizeMemory(block, wanted));
        if (grown == nullptr) return memFullErr;
        // Replaced only once growth has succeeded, so after a failure the destructor still holds
        // the old address.
        block = grown;
        capacity = wanted;
    }
    std::memcpy(block + used, bytes, count);
    used += count;
    return noErr;
}

// Has no range check of its own; it relies on patch() having made it.
OSErr MemorySink::overwrite(uint64_t at, const void* bytes, std::size_t count) {
    std::memcpy(block + at, bytes, count);
    return noErr;
}

OSErr FileSink::sync() {
    return std::fflush(file) == 0 ? noErr : ioErr;
}

OSErr FileSink::append(const void* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, file) == count ? noErr : ioErr;
}

OSErr FileSink::overwrite(uint64_t at, const void* bytes, std::size_t count) {
    if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) return ioErr;
    const bool written = std::fwrite(bytes, 1, count, file) == count;
    // The return to the end comes before the write's result is examined, because append() writes
    // at the current file position and would otherwise land in the middle of earlier data.
    if (fseeko(file, 0, SEEK_END) != 0 || !written) return ioErr;
    return noErr;
}

// The caller keeps the returned offset and hands it to end(), so atoms nest without a stack here.
uint64_t AtomWriter::begin(OSType type) {
    const uint64_t start = sink.position();
    u32(0);  // size, patched by end()
    u32(type);
    return start;
}

uint64_t AtomWriter::beginFull(OSType type, uint8_t version, uint32_t flags) {
    const uint64_t start = begin(type);
    // Version 1 with flags 0xF gives 0x0100000F; the mask keeps stray high flag bits out of the
    // version byte.
    u32(uint32_t(version) << 24 | (flags & 0xFFFFFF));
    return start;
}

// An expected size of 0 means the size is not checked, for atoms of variable length.
void AtomWriter::end(uint64_t start, uint32_t expected) {
    const uint64_t size = sink.position() - start;
    // A sink that failed has stopped counting, so only a sound one can show a wrong size.
    if (sink.status() == noErr && expected != 0 && size != expected) sink.refuse(atomLayoutFault);
    sink.patchUint32(start, static_cast<uint32_t>(size));
}

void AtomWriter::u16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    sink.write(b, sizeof b);
}

void AtomWriter::u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    sink.write(b, sizeof b);
}

void AtomWriter::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    u32(static_cast<uint32_t>(v));
}

void AtomWriter::zeros(std::size_t count) {
    static const uint8_t none[64] = {};
    while (count > 0) {
        const std::size_t n = count < sizeof none ? count : sizeof none;
        sink.write(none, n);
        count -= n;
    }
}

void AtomWriter::matrix() {
    // The first two ones are 16.16 fixed point, the last is 2.30, hence 0x40000000.
    const uint32_t identity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : identity) u32(v);
}

void AtomWriter::pascalName(const char* name) {
    const std::size_t length = std::strlen(name);
    // The length must fit in one byte, and is checked before anything is written. No terminating
    // zero is stored.
    if (length > 255) {
        sink.refuse(atomLayoutFault);
        return;
    }
    u8(static_cast<uint8_t>(length));
    bytes(name, length);
}

}  // namespace qt
