#include "document/body_state.h"

#include <algorithm>
#include <cstring>

void BodyState::takeHeader(const DocumentHeader& header) {
    documentDisplayMode = header.displayMode;
    sheetsToRead = header.sheetCount;
    picturesToRead = header.pictureCount;
    soundsToRead = header.soundCount;
    std::memset(continuationName, 0, sizeof continuationName);
    std::memcpy(continuationName, header.fileName.data(),
                std::min(header.fileName.size(), sizeof continuationName - 1));
}

BodyState& documentReader() {
    static BodyState reader;
    return reader;
}
