#pragma once
// Where a body's picture chunks are decoded: as each is read, on the calling thread through the
// display's work buffers, or, for a document of many pictures, on worker threads, each with
// buffers of its own, with every result the same as the first way's.
//
// The reader stays where it is for everything but the decode: all file reads, chunk heads,
// descriptors, record allocation and reports, in chunk order. A picture chunk's bytes go into
// memory of the load's own, and a worker decodes them (picture_decode.h) into the bytes the store
// keeps; the calling thread keeps them in their records strictly in chunk order, so that the
// allocations through the seam, and what the memory budget refuses, come in the order of a load
// on one thread. A picture stored as it is read (a mapped picture that is not packed) needs no
// decode: its bytes are read into the load's room too and stored in their turn. A picture whose
// decode read bytes it did not write (one that comes up short) depends on what the chunks before
// it left in the display's buffers: the buffers are brought to what those chunks leave, and the
// chunk is decoded there, as on one thread. The display's buffers are brought to what the body's
// chunks leave in them before anything else uses them (a legacy picture chunk, the end of the
// body) by decoding again, in order, the few chunks whose writes later chunks have not written
// over.
//
// Threads: XKD_LOAD_THREADS when it is a whole number from 1 up (1: every picture on the calling
// thread), otherwise, for a body announcing at least minPicturesForThreads pictures on a machine
// of more than one processor, one worker per processor up to maxLoadThreads, as many as the
// memory budget can spare their buffers many times over. The threads are started and joined within
// the body's read.
#include <cstdint>
#include <cstdio>

#include "document/picture_decode.h"

struct BodyState;

constexpr const char* loadThreadsVariable = "XKD_LOAD_THREADS";
constexpr int maxLoadThreads = 8;
constexpr int32_t minPicturesForThreads = 16;

// The worker threads for a body announcing `pictures` pictures at the current display size; 0 or
// 1 means none. The environment's XKD_LOAD_THREADS counts first.
int loadThreadCount(int32_t pictures);

// Starts the workers of the body (nothing when none are wanted or none can be had).
void startPictureWorkers(BodyState& body, int threads);
// Keeps every picture still in flight and brings the display's buffers to what the body's
// chunks leave there, then stops the workers.
void stopPictureWorkers(BodyState& body);

// The chunk reader's side. Where the chunk's `kept` bytes are to be read: `arrival`, a display
// buffer, or the load's own room for them.
uint8_t* chunkBytesTarget(BodyState& body, uint8_t* arrival, uint32_t kept);
// The read of the chunk's bytes failed after `landed` of them: they are put where a read into
// `arrival` would have left them.
void chunkBytesCut(BodyState& body, uint8_t* arrival, int32_t landed);
// Decodes the chunk whose bytes were read last and keeps its picture in record `recordIndex`
// (nothing when the chunk is not described), now or in its turn. Returns the body's status, 0.
int finishPictureChunk(BodyState& body, const PictureChunk& chunk, int32_t recordIndex);
// Stores a picture as it is read from `in`: record `recordIndex`'s size bytes, kept in its turn
// as storeEncodedPicture reading them there would keep them. Its status.
[[nodiscard]] int storeStreamedPicture(BodyState& body, int32_t recordIndex, FILE* in);
// Keeps every picture still in flight, before an allocation that must follow theirs.
void commitPictures(BodyState& body);
// commitPictures, and the display's buffers brought to what the chunks read so far leave there.
void settlePictures(BodyState& body);
