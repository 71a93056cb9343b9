#pragma once
// The picture store: one growable table of PictureRecords holding every picture of every loaded
// document. A picture is named everywhere by its index in the table; index 0 is the permanent
// empty picture "White", so index 0 in a timeline stands for no picture. The table moves when it
// grows or shrinks: hold indices, never record addresses, across allocatePictureRecord and
// releasePictureRecord.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pictures/picture_record.h"

constexpr int32_t whiteEntry = 0;
constexpr int32_t storeStep = 50;
// Growth stops at the last multiple of 50 not above 9999 records.
constexpr int32_t storeLimit = 9950;

// 0, or -1 after reporting 410 when the table cannot be had.
[[nodiscard]] int createPictureStore();
// Releases the table only; the records' data are released per document first.
void destroyPictureStore();

// Defaults: no name, owner -1, the display size, depth 8, mapped 1, family 1, encoding 13,
// size 0, no data. The record's data is not released.
void resetPictureRecord(PictureRecord& record);
// Copies a NUL-terminated name; a name longer than five characters keeps its first five.
void setPictureName(PictureRecord& record, const char* text);
// Record 0 reset and named "White" (it takes the current display size).
void resetWhiteEntry();

// The document load's mode change: 0 when `mode` is (now) in force, -1 when it is refused
// (document pictures are stored: storedCount > 1) or failed (the previous mode is set again).
// Nothing is reported for a refusal; the caller reports 121.
[[nodiscard]] int changeDisplayMode(int32_t mode);

// The lowest free index >= 1, growing the table by 50 when none is free; 0 when no record can be
// had (the store at its limit, or memory lacking). Nothing is reported; the caller reports 402.
[[nodiscard]] int32_t allocatePictureRecord();
// Whether allocatePictureRecord would find a free record without growing the table.
bool freePictureRecordHeld();
// Releases record `index` (its data, and its count when it was owned) and shrinks the table by
// 50 when its last 50 records are free and storedCount is below storeCapacity - 50. Index 0 and
// indices outside the table are ignored.
void releasePictureRecord(int32_t index);
// Releases every record owned by document slot `slot`.
void releaseDocumentPictures(int32_t slot);

// Stores pixelCount bytes of 8-bit pixels, run-length coded (encoding 2) when that is shorter,
// else raw (13). The coding is made in scratch, pixelCount bytes apart from the pixels, whose
// earlier bytes are of no further use to the caller; without scratch (nullptr) the picture is
// stored raw. When the data cannot be allocated the record becomes an empty picture (size 0),
// still counted. Returns 0.
[[nodiscard]] int storePicture(PictureRecord& record, const uint8_t* pixels, uint8_t* scratch);
// storePicture in its two steps: the bytes to store (in scratch, or the pixels themselves) and
// their encoding, made without touching the store, so that any thread can make them; and the
// record's data made from them, through the allocation seam.
struct StoreCoding {
    const uint8_t* bytes;
    uint32_t size;
    int32_t encoding;
};
StoreCoding codeForStore(const uint8_t* pixels, uint8_t* scratch);
void keepPicture(PictureRecord& record, const StoreCoding& coding);
// keepPicture without the copy: the record takes room for `size` bytes, which the caller puts
// there before the record is read (from another thread, if it likes). The room, or nullptr when
// none could be had and the record became an empty picture.
uint8_t* keepPictureRoom(PictureRecord& record, uint32_t size, int32_t encoding);
// Stores the record's size bytes as they are: copied from `bytes` (which must hold size bytes) or,
// when bytes is nullptr, read from `stream`. 0, or -1 after a read failure (reported by the
// stream layer), when the record is reset to free. When the data cannot be allocated the record
// becomes an empty picture (size 0), still counted, and the stream is read past its bytes.
[[nodiscard]] int storeEncodedPicture(PictureRecord& record, const uint8_t* bytes, FILE* stream);
// storeEncodedPicture without the copy: the record's room for its size bytes, which the caller
// puts there before the record is read; nullptr when the record holds none (size 0, or an empty
// picture for want of room).
uint8_t* storeEncodedRoom(PictureRecord& record);
// The same for bytes read from the stream ahead of their store, by a read that failed with
// `readStatus`: the record ends as storeEncodedPicture reading them then would leave it. (Bytes
// read without failure are stored through storeEncodedRoom.)
[[nodiscard]] int storeFailedReadPicture(PictureRecord& record, int readStatus);

// Read access.
PictureRecord* pictureStore();                // the table, storeCapacity records
PictureRecord* pictureRecord(int32_t index);  // nullptr outside 0 .. storeCapacity - 1
int32_t storeCapacity();
// Records holding a stored picture, the White entry included (1 for a new store).
int32_t storedCount();
// The bytes of every stored picture's data.
std::size_t storedPictureBytes();
