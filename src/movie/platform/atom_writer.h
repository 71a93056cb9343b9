#pragma once
// Byte sinks and the atom writer of the movie files. A sink is a file or a memory block; its
// first failed write makes every later write a no-op and stays as its status, so a movie whose
// disk fills up ends with a status rather than a crash or a half-checked file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "movie/platform/services.h"

namespace qt {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    uint64_t position() const { return size; }
    OSErr status() const { return failure; }
    void write(const void* bytes, std::size_t count);
    // Overwrites bytes already written; the position stays at the end.
    void patch(uint64_t at, const void* bytes, std::size_t count);
    void patchUint32(uint64_t at, uint32_t value);
    // Hands what was written to the operating system, so that a full disk shows now.
    void flush() { fail(sync()); }
    // Fails the sink with status (the first failure stays): what it holds breaks a layout its
    // writer promised.
    void refuse(OSErr status) { fail(status); }

  protected:
    // limited: the sink is a movie file, which the write-failure seam applies to.
    explicit ByteSink(bool limited) : limited(limited) {}
    virtual OSErr append(const void* bytes, std::size_t count) = 0;
    virtual OSErr overwrite(uint64_t at, const void* bytes, std::size_t count) = 0;
    virtual OSErr sync() { return noErr; }
    void fail(OSErr status) {
        if (failure == noErr) failure = status;
    }

  private:
    bool limited;
    uint64_t size = 0;
    OSErr failure = noErr;
};

// A growing block through the allocation seam; growth refused is memFullErr.
class MemorySink final : public ByteSink {
  public:
    explicit MemorySink(bool limited = false) : ByteSink(limited) {}
    ~MemorySink() override;
    MemorySink(const MemorySink&) = delete;
    MemorySink& operator=(const MemorySink&) = delete;
    const uint8_t* data() const { return block; }

  private:
    OSErr append(const void* bytes, std::size_t count) override;
    OSErr overwrite(uint64_t at, const void* bytes, std::size_t count) override;
    uint8_t* block = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
};

// A stream the sink writes to but does not own: a movie file's stream belongs to the file that
// replaces the earlier movie only once it is whole (MovieFile).
class FileSink final : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : ByteSink(true), file(file) {}
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

  private:
    OSErr append(const void* bytes, std::size_t count) override;
    OSErr overwrite(uint64_t at, const void* bytes, std::size_t count) override;
    OSErr sync() override;
    std::FILE* file;
};

// The write-failure seam's limit in bytes, or -1.
int64_t movieWriteLimit();

// The status of a movie whose writer broke an atom's fixed layout or a name's length byte. The
// check runs in every build: such a movie is refused rather than written.
constexpr OSErr atomLayoutFault = invalidMovie;

// Writes atoms big-endian: begin() leaves a size to be patched by end().
class AtomWriter {
  public:
    explicit AtomWriter(ByteSink& sink) : sink(sink) {}
    uint64_t begin(OSType type);
    // A full atom: version and 24-bit flags follow the type.
    uint64_t beginFull(OSType type, uint8_t version, uint32_t flags);
    // Patches the size; expected, when not 0, is the size the atom's fixed layout gives, and an
    // atom of another size fails the sink with atomLayoutFault.
    void end(uint64_t start, uint32_t expected = 0);
    void u8(uint8_t v) { sink.write(&v, 1); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* data, std::size_t count) { sink.write(data, count); }
    void zeros(std::size_t count);
    // The identity matrix of the movie and track headers.
    void matrix();
    // A length-prefixed name (a single 0 byte for none); one over 255 bytes fails the sink with
    // atomLayoutFault.
    void pascalName(const char* name);

  private:
    ByteSink& sink;
};

constexpr OSType fourCc(const char (&code)[5]) {
    return OSType(uint8_t(code[0])) << 24 | OSType(uint8_t(code[1])) << 16 |
           OSType(uint8_t(code[2])) << 8 | OSType(uint8_t(code[3]));
}

}  // namespace qt
