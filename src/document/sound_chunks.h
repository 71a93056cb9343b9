#pragma once
// The sound chunks of the document body: the header that describes the clip and the data.

struct BodyState;
// Chunks 8 and 10 (`tag` tells which), just after the tag: the status of the last read.
[[nodiscard]] int readSoundHeaderChunk(int tag, BodyState& body);
// Chunk 20, just after the tag: always 0, a failed sound does not end the body.
[[nodiscard]] int readSoundDataChunk(BodyState& body);
