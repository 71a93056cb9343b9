#include "document/descriptor_chunks.h"

#include "document/body_state.h"
#include "document/descriptors.h"
#include "files/readers.h"

namespace {

constexpr int16_t legacyDescriptorWidth = 320;
constexpr int16_t legacyDescriptorHeight = 200;
constexpr long legacyDescriptorTail = 18;
constexpr uint8_t greyFamily = 1;

// Six bytes on file, five characters kept: the field is always terminated.
int readName(PictureDescriptor& d, FILE* in) {
    const int status = readBlock(d.name, sizeof d.name, in);
    d.name[sizeof d.name - 1] = '\0';
    return status;
}

// The head both sized descriptors share: four bytes passed over, the picture's number, its name,
// width, height and depth. The status is that of the last field read.
int readSizedHead(PictureDescriptor& d, int16_t& number, FILE* in) {
    int status = seekFile(4, SEEK_CUR, in);
    number = readInt16(in, &status);
    status = readName(d, in);
    d.width = readInt16(in, &status);
    d.height = readInt16(in, &status);
    d.depth = readInt16(in, &status);
    return status;
}

// A descriptor read in full is entered; a number outside the table costs only its chunk.
int enter(BodyState& body, int16_t number, const PictureDescriptor& d, int status) {
    if (status != 0) return status;
    if (PictureDescriptor* slot = body.descriptor(number)) *slot = d;
    return status;
}

}  // namespace

int readLegacyDescriptorChunk(BodyState& body) {
    int status = 0;
    PictureDescriptor d{};
    const int16_t number = readInt16(body.currentFile, &status);
    status = readName(d, body.currentFile);
    d.depth = readInt16(body.currentFile, &status);
    const int depthStatus = status;
    status = seekFile(legacyDescriptorTail, SEEK_CUR, body.currentFile);
    d.width = legacyDescriptorWidth;
    d.height = legacyDescriptorHeight;
    d.family = greyFamily;
    return enter(body, number, d, depthStatus != 0 ? depthStatus : status);
}

int readDescriptorChunk(BodyState& body) {
    PictureDescriptor d{};
    int16_t number = 0;
    int status = readSizedHead(d, number, body.currentFile);
    d.encoding = readInt16(body.currentFile, &status);
    d.dataSize = readInt32(body.currentFile, &status);
    d.family = greyFamily;
    return enter(body, number, d, status);
}

int readFamilyDescriptorChunk(BodyState& body) {
    PictureDescriptor d{};
    int16_t number = 0;
    int status = readSizedHead(d, number, body.currentFile);
    status = readBlock(&d.family, 1, body.currentFile);
    status = readBlock(&d.mapped, 1, body.currentFile);
    d.encoding = readInt16(body.currentFile, &status);
    d.dataSize = readInt32(body.currentFile, &status);
    return enter(body, number, d, status);
}
