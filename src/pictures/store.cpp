#include "pictures/store.h"

#include <cstring>

#include "base/memory.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/run_length.h"

namespace {

PictureRecord* table = nullptr;
int32_t capacity = 0;
// The White entry counts as a stored picture from the start.
int32_t counted = 1;

PictureRecord* allocateTable(int32_t records) {
    return static_cast<PictureRecord*>(allocateMemory(sizeof(PictureRecord) * records));
}

void resetRecords(int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) resetPictureRecord(table[i]);
}

bool tailIsFree() {
    for (int32_t i = capacity - storeStep; i < capacity; ++i) {
        if (table[i].owner != -1) return false;
    }
    return true;
}

// The lowest free index >= 1 in the table as it is, or 0.
int32_t lowestFreeRecord() {
    for (int32_t i = 1; i < capacity; ++i) {
        if (table[i].owner == -1) return i;
    }
    return 0;
}

void shrinkWhenTailIsFree() {
    if (!(counted < capacity - storeStep && tailIsFree())) return;
    capacity -= storeStep;
    if (PictureRecord* smaller = allocateTable(capacity)) {
        std::memcpy(smaller, table, sizeof(PictureRecord) * capacity);
        releaseMemory(table);
        table = smaller;
    } else if (void* resized = resizeMemory(table, sizeof(PictureRecord) * capacity)) {
        table = static_cast<PictureRecord*>(resized);
    }
    // When neither works the larger block stays in use; only its first records count.
}

// Reads `size` bytes from the stream into dest, in pieces the block reader can take. With no
// dest the bytes go to a scratch buffer and are dropped, which passes over them.
int readPicture(uint8_t* dest, uint32_t size, FILE* stream) {
    uint8_t scratch[4096];
    while (size > 0) {
        const uint32_t limit = dest != nullptr ? uint32_t{1} << 30 : sizeof scratch;
        const uint32_t piece = size < limit ? size : limit;
        const int status =
            readBlock(dest != nullptr ? dest : scratch, static_cast<int32_t>(piece), stream);
        if (status != 0) return status;
        if (dest != nullptr) dest += piece;
        size -= piece;
    }
    return 0;
}

// A picture whose bytes cannot be held is kept as an empty picture, owned and counted like any
// other, so that composition sees an empty layer and never a size without data.
void storeEmptyPicture(PictureRecord& record) {
    record.data = nullptr;
    record.size = 0;
}

}  // namespace

int createPictureStore() {
    table = allocateTable(storeStep);
    if (table == nullptr) {
        capacity = 0;
        reportError(errorNoMemory);
        return -1;
    }
    capacity = storeStep;
    counted = 1;
    resetRecords(0, capacity);
    resetWhiteEntry();
    return 0;
}

void destroyPictureStore() {
    releaseMemory(table);
    table = nullptr;
    capacity = 0;
}

void resetPictureRecord(PictureRecord& record) {
    std::memset(record.name, 0, sizeof record.name);
    record.owner = -1;
    record.width = displayWidth();
    record.height = displayHeight();
    record.depth = 8;
    record.mapped = 1;
    record.family = familyGrey;
    record.encoding = encodingRaw;
    record.size = 0;
    record.data = nullptr;
}

void setPictureName(PictureRecord& record, const char* text) {
    const std::size_t length = text != nullptr ? strnlen(text, pictureNameBytes - 1) : 0;
    if (length > 0) std::memcpy(record.name, text, length);
    record.name[length] = '\0';
}

void resetWhiteEntry() {
    if (table == nullptr) return;
    resetPictureRecord(table[whiteEntry]);
    setPictureName(table[whiteEntry], "White");
}

bool freePictureRecordHeld() {
    return lowestFreeRecord() != 0;
}

int32_t allocatePictureRecord() {
    if (const int32_t free = lowestFreeRecord(); free != 0) return free;
    if (table == nullptr || capacity >= storeLimit) return 0;
    PictureRecord* larger = allocateTable(capacity + storeStep);
    if (larger == nullptr) return 0;
    std::memcpy(larger, table, sizeof(PictureRecord) * capacity);
    releaseMemory(table);
    table = larger;
    const int32_t first = capacity;
    capacity += storeStep;
    resetRecords(first, capacity);
    return first;
}

void releasePictureRecord(int32_t index) {
    if (index <= whiteEntry || index >= capacity) return;
    PictureRecord& record = table[index];
    if (record.owner == -1) {
        resetPictureRecord(record);
        return;
    }
    releaseMemory(record.data);
    resetPictureRecord(record);
    --counted;
    shrinkWhenTailIsFree();
}

void releaseDocumentPictures(int32_t slot) {
    // capacity is read anew on every step: a release may shrink the table.
    for (int32_t i = 1; i < capacity; ++i) {
        if (table[i].owner == slot) releasePictureRecord(i);
    }
}

StoreCoding codeForStore(const uint8_t* pixels, uint8_t* scratch) {
    const int32_t n = pixelCount();
    const int32_t r = scratch != nullptr ? compressPicture(pixels, scratch, n) : 0;
    if (r > 0) return {scratch, static_cast<uint32_t>(r), encodingRunLength};
    return {pixels, static_cast<uint32_t>(n), encodingRaw};
}

uint8_t* keepPictureRoom(PictureRecord& record, uint32_t size, int32_t encoding) {
    record.encoding = encoding;
    record.size = size;
    record.data = static_cast<uint8_t*>(allocateMemory(record.size));
    if (record.data == nullptr) storeEmptyPicture(record);
    ++counted;
    return record.data;
}

void keepPicture(PictureRecord& record, const StoreCoding& coding) {
    if (uint8_t* room = keepPictureRoom(record, coding.size, coding.encoding))
        std::memcpy(room, coding.bytes, coding.size);
}

int storePicture(PictureRecord& record, const uint8_t* pixels, uint8_t* scratch) {
    keepPicture(record, codeForStore(pixels, scratch));
    return 0;
}

namespace {

// Takes room for the record's size bytes and has `fill` put them there (given no room when none
// can be had, so that it passes them over): a fill that fails gives the room back and resets the
// record to free, -1; no room leaves an empty picture, counted like any other.
template <typename Fill>
int storeFilled(PictureRecord& record, const Fill& fill) {
    record.data = nullptr;
    if (record.size > 0) {
        record.data = static_cast<uint8_t*>(allocateMemory(record.size));
        if (fill(record.data) != 0) {
            releaseMemory(record.data);
            resetPictureRecord(record);
            return -1;
        }
        if (record.data == nullptr) storeEmptyPicture(record);
    }
    ++counted;
    return 0;
}

}  // namespace

int storeEncodedPicture(PictureRecord& record, const uint8_t* bytes, FILE* stream) {
    return storeFilled(record, [&](uint8_t* data) {
        if (bytes == nullptr) return readPicture(data, record.size, stream);
        if (data != nullptr) std::memcpy(data, bytes, record.size);
        return 0;
    });
}

uint8_t* storeEncodedRoom(PictureRecord& record) {
    (void)storeFilled(record, [](uint8_t*) { return 0; });
    return record.data;
}

int storeFailedReadPicture(PictureRecord& record, int readStatus) {
    return storeFilled(record, [readStatus](uint8_t*) { return readStatus; });
}

PictureRecord* pictureStore() {
    return table;
}
PictureRecord* pictureRecord(int32_t index) {
    return index >= 0 && index < capacity ? &table[index] : nullptr;
}
int32_t storeCapacity() {
    return capacity;
}
int32_t storedCount() {
    return counted;
}

std::size_t storedPictureBytes() {
    std::size_t bytes = 0;
    for (int32_t i = 0; i < capacity; ++i) {
        if (table[i].owner >= 0 && table[i].data != nullptr) bytes += table[i].size;
    }
    return bytes;
}

int changeDisplayMode(int32_t mode) {
    const int32_t previous = currentDisplayMode();
    if (mode == previous) return 0;
    // Every stored picture has the size of the mode in force, so the mode is shared by all
    // loaded documents while any of them has a picture stored.
    if (storedCount() > 1) return -1;
    if (setDisplayMode(mode) == 0) {
        resetWhiteEntry();
        return 0;
    }
    // The mode in force is still the previous one; a second failure has reported 410 again.
    (void)setDisplayMode(previous);
    return -1;
}
