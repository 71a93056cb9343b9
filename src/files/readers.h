#pragma once
// Big-endian readers over a stream of the open-file table. Every read gives one status word:
//   0 the read succeeded
//   1 fewer bytes than asked for at the end of the file (never reported: it ends a volume)
//   108 fewer bytes than asked for without the end of file, reported with the entry's file name;
//       every later read of that stream fails in the same way, since the stream is no longer
//       at a known place
//   111 a failure on a stream the open-file table does not hold, reported without text
//   115 a failed seek, reported with the entry's file name
// Reports go through reportFileError, so they follow the file-error report switch.
#include <cstdint>
#include <cstdio>

constexpr int readOk = 0;
constexpr int readEnd = 1;

// Reads length bytes into dest; a length of 0 or less reads nothing and gives 0. The bytes read
// before a short read stay in dest; *landed (when given) receives how many reached it.
[[nodiscard]] int readBlock(void* dest, int32_t length, FILE* stream, int32_t* landed = nullptr);
// Two bytes, high byte first, sign-extended. The status goes to *status; after a failure the
// value is of no use.
int16_t readInt16(FILE* stream, int* status);
// Four bytes, most significant first.
int32_t readInt32(FILE* stream, int* status);
// The four bytes of an IEEE 754 single, most significant first.
float readFloat32(FILE* stream, int* status);
// The standard seek; 0, or 115 (111 without an entry) when it fails.
[[nodiscard]] int seekFile(long offset, int origin, FILE* stream);

// Test seam. failRead(n) makes the n-th readBlock from now that has bytes to read fail as a read
// error (nothing read, no end of file), with what follows a read error; failRead(0) turns it off.
void failRead(long n);
// Whether the injected failure has happened since the last failRead call.
bool readFailureInjected();
