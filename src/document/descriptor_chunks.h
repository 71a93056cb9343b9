#pragma once
// The descriptor chunks of the document body (their layouts in descriptors.h).

struct BodyState;

// Each reads one descriptor chunk from the reader's stream, just after its tag, and returns the
// status of its last read. A number outside the table costs only the chunk.
[[nodiscard]] int readLegacyDescriptorChunk(BodyState& body);  // chunk 4
[[nodiscard]] int readDescriptorChunk(BodyState& body);        // chunk 9
[[nodiscard]] int readFamilyDescriptorChunk(BodyState& body);  // chunk 23
