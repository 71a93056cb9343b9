#include "document/body_state.h"

#include "files/readers.h"

BodyState& documentReader() {
    static BodyState reader;
    return reader;
}

BodyStop stopHere(const BodyState& body, int16_t tag, int status) {
    BodyStop stop;
    stop.tag = tag;
    stop.status = status;
    if (!body.account.volumes.empty()) stop.volume = body.account.volumes.back().name;
    std::FILE* file = body.currentFile;
    if (file == nullptr) return stop;
    stop.fileEnded = status == readEnd || std::feof(file) != 0;
    // A chunk's skip may have sought past a cut, so a file that ended is placed by its length.
    // Its stream gives nothing more either way.
    if (stop.fileEnded) (void)std::fseek(file, 0, SEEK_END);
    stop.offset = std::ftell(file);
    return stop;
}

void noteStop(BodyState& body, const BodyStop& stop) {
    if (!body.account.stop) body.account.stop = stop;
}
