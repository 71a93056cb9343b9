#include "document/sheet_chunks.h"

#include <algorithm>

#include "base/memory.h"
#include "document/body_state.h"
#include "document/chunk_tags.h"
#include "document/sheets.h"
#include "document/slots.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {

bool validSheetNumber(int sheet) {
    return sheet >= 0 && sheet < sheetsPerDocument;
}

int16_t cellValue(const uint8_t* bytes, int index) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(bytes[2 * index] << 8 | bytes[2 * index + 1]));
}

// Frame f takes values f × columns + l of the data for its first min(columns, 10) layers; at most
// 999 frames are taken. Cells the data has no value for stay empty.
void fillCells(SheetTimeline& sheet, const SheetHeader& header, const uint8_t* bytes,
               int valueCount) {
    const int rows = header.frameCount;
    const int columns = header.layerCount;
    const int frames = std::clamp(rows, 0, maxSheetFrames);
    const int layers = std::clamp(columns, 0, maxSheetLayers);
    for (int f = 0; f < frames; ++f) {
        for (int l = 0; l < layers; ++l) {
            const int index = f * columns + l;
            if (index < valueCount) sheet.cells[f][l] = cellValue(bytes, index);
        }
    }
    sheet.frameCount = frames;
    sheet.layerCount = layers;
    sheet.syncFrame = header.syncFrame;
    sheet.rate = header.rate;
}

// Keeps in the account whether sheet `sheet` is held: one whose cells memory refused is named
// there until a later cell chunk of the same sheet is held.
void noteSheetHeld(BodyState& body, int16_t sheet, bool held) {
    if (!validSheetNumber(sheet)) return;
    std::vector<int16_t>& notHeld = body.account.sheetsNotHeld;
    notHeld.erase(std::remove(notHeld.begin(), notHeld.end(), sheet), notHeld.end());
    if (!held) notHeld.push_back(sheet);
}

}  // namespace

int createSheet(int slot, int sheet) {
    DocumentSlot* owner = documentSlot(slot);
    if (owner == nullptr || !validSheetNumber(sheet)) return -1;
    auto* timeline = static_cast<SheetTimeline*>(allocateMemory(sizeof(SheetTimeline)));
    if (timeline == nullptr) {
        reportError(errorNoSheetMemory);
        return -1;
    }
    timeline->frameCount = 0;
    timeline->layerCount = 0;
    timeline->firstLayer = 0;
    std::fill(&timeline->cells[0][0], &timeline->cells[0][0] + sheetCellCount, -1);
    timeline->syncFrame = 0;
    timeline->rate = defaultFrameRate;
    freeSheet(owner->sheets[sheet]);
    owner->sheets[sheet] = timeline;
    return 0;
}

int readSheetHeaderChunk(int tag, BodyState& body) {
    int status = tag == chunkTag::sheetShort ? 0 : seekFile(4, SEEK_CUR, body.currentFile);
    SheetHeader header{};
    header.sheet = readInt16(body.currentFile, &status);
    header.frameCount = readInt16(body.currentFile, &status);
    header.layerCount = readInt16(body.currentFile, &status);
    if (tag != chunkTag::sheetShort) header.syncFrame = readInt16(body.currentFile, &status);
    header.rate = tag == chunkTag::sheetWithRate ? readInt16(body.currentFile, &status)
                                                 : static_cast<int16_t>(defaultFrameRate);
    // A number outside the three sheets costs only this chunk.
    if (status == 0 && validSheetNumber(header.sheet)) body.sheetHeaders[header.sheet] = header;
    return status;
}

int readSheetCellsChunk(BodyState& body) {
    int status = body.formatGeneration == 2 ? seekFile(4, SEEK_CUR, body.currentFile) : 0;
    --body.sheetsToRead;
    const int16_t sheet = readInt16(body.currentFile, &status);
    const int16_t byteCount = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    // A negative count cannot be read past: the rest of the stream is no longer in step.
    if (byteCount < 0) return -1;

    auto* bytes = static_cast<uint8_t*>(allocateMemory(static_cast<std::size_t>(byteCount)));
    if (bytes == nullptr) {
        reportError(errorNoSheetMemory);
        noteSheetHeld(body, sheet, false);
        return seekFile(byteCount, SEEK_CUR, body.currentFile);
    }
    status = readBlock(bytes, byteCount, body.currentFile);
    if (status == 0 && validSheetNumber(sheet)) {
        const bool created = createSheet(body.slot, sheet) == 0;
        if (created) {
            fillCells(*documentSlot(body.slot)->sheets[sheet], body.sheetHeaders[sheet], bytes,
                      byteCount / 2);
        }
        noteSheetHeld(body, sheet, created);
    }
    releaseMemory(bytes);
    return status;
}
