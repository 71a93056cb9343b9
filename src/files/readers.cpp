#include "files/readers.h"

#include <cstring>

#include "files/open_files.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {
long readsBeforeFailure = 0;  // 0: no failure injected
bool failureInjected = false;

bool injectedFailureNow() {
    if (readsBeforeFailure == 0 || --readsBeforeFailure != 0) return false;
    failureInjected = true;
    return true;
}

// A failure on stream: reported under the name the stream was opened with, or as a stream the
// table does not hold.
int reportStreamFailure(FILE* stream, int code) {
    const int entry = findOpenFile(stream);
    if (entry < 0) {
        reportFileError(errorStreamNotOpen);
        return errorStreamNotOpen;
    }
    reportFileError(code, openFileName(entry).c_str());
    return code;
}

// A read error: reported, and the stream marked so that it is not read again.
int failStream(FILE* stream) {
    const int status = reportStreamFailure(stream, errorReadFailed);
    markReadFailure(stream);
    return status;
}

uint32_t readUint32(FILE* stream, int* status) {
    unsigned char b[4] = {0, 0, 0, 0};  // a short read yields 0, not stack bytes
    *status = readBlock(b, 4, stream);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}
}  // namespace

void failRead(long n) {
    readsBeforeFailure = n > 0 ? n : 0;
    failureInjected = false;
}

bool readFailureInjected() {
    return failureInjected;
}

int readBlock(void* dest, int32_t length, FILE* stream, int32_t* landed) {
    int32_t ignored = 0;
    int32_t& got = landed != nullptr ? *landed : ignored;
    got = 0;
    if (length <= 0) return readOk;
    if (stream == nullptr) return reportStreamFailure(stream, errorReadFailed);
    // After a read error the stream is at no known place, so nothing more is read from it: a
    // chunk whose read failed must not read its later fields out of step.
    if (hadReadFailure(stream)) return reportStreamFailure(stream, errorReadFailed);
    if (injectedFailureNow()) return failStream(stream);
    const std::size_t wanted = static_cast<std::size_t>(length);
    const std::size_t read = std::fread(dest, 1, wanted, stream);
    got = static_cast<int32_t>(read);
    if (read == wanted) return readOk;
    // A short read at the end of the file is how a volume ends; anything else is a read error.
    if (std::feof(stream)) return readEnd;
    return failStream(stream);
}

int16_t readInt16(FILE* stream, int* status) {
    unsigned char b[2] = {0, 0};
    *status = readBlock(b, 2, stream);
    return static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1]));
}

int32_t readInt32(FILE* stream, int* status) {
    return static_cast<int32_t>(readUint32(stream, status));
}

float readFloat32(FILE* stream, int* status) {
    const uint32_t bits = readUint32(stream, status);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int seekFile(long offset, int origin, FILE* stream) {
    if (stream == nullptr) return reportStreamFailure(stream, errorSeekFailed);
    if (std::fseek(stream, offset, origin) == 0) return readOk;
    return reportStreamFailure(stream, errorSeekFailed);
}
