/*
 * Assembles the writer's DocumentSpec from a manifest whose values its reader has already checked.
 * The header is copied first, because the display mode worked out from it bounds the size of the
 * pictures. Pictures, sheets and the sound follow through helpers that turn one entry each, and a
 * file that cannot be used is reported as a ManifestError at the entry's field. Sheet cells refer
 * to pictures by index, so the picture list keeps the manifest's order and length even where
 * entries share one coding.
 */
#include "make_document.h"

#include <cstring>
#include <map>

#include "authoring/chunk_writers.h"
#include "make_pictures.h"
#include "make_sound.h"
#include "png_input.h"
#include "wav_input.h"

namespace {

constexpr int sheetHeaderWithRate = chunkTag::sheetWithRate;

std::string sizeText(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// The largest size allowed goes to the PNG reader, which reports a larger picture with its own
// type. Handlers are tried in order, so the message with both sizes comes before the general one.
PictureSpec pictureOf(const ManifestPicture& entry, int displayMode) {
    const int width = pictureWidth(entry, displayMode);
    const int height = pictureHeight(entry, displayMode);
    const std::string field = entry.field + ".file";
    requireRegularFile(entry.file, field);
    RgbPicture png;
    try {
        png = readPngPicture(entry.file, width, height);
    } catch (const PictureTooLarge& large) {
        const std::string what = entry.chunk == chunkTag::legacyPicture
                                     ? "a chunk 19 picture"
                                     : "a picture of display mode " + std::to_string(displayMode);
        throw ManifestError(field, entry.file + " is " + sizeText(large.width, large.height) +
                                       "; " + what + " is at most " + sizeText(width, height));
    } catch (const std::runtime_error& unreadable) {
        throw ManifestError(field, entry.file + " cannot be read as a PNG: " + unreadable.what());
    }
    return makePicture(entry, png, displayMode);
}

SheetSpec sheetOf(const ManifestSheet& entry) {
    SheetSpec s;
    s.number = entry.number;
    s.headerChunk = sheetHeaderWithRate;
    s.frameCount = static_cast<int>(entry.frames.size());
    s.layerCount = entry.layerCount;
    s.syncFrame = entry.syncFrame;
    s.rate = entry.rate;
    // Frames are laid end to end: layer l of frame f is cell f × layerCount + l, so with 3 layers,
    // layer 1 of frame 2 is cell 7. This needs frames of equal length, which readSheet sees to by
    // padding them.
    for (const ManifestFrame& frame : entry.frames) {
        s.cells.insert(s.cells.end(), frame.begin(), frame.end());
    }
    return s;
}

SoundSpec soundOf(const ManifestSound& entry) {
    requireRegularFile(entry.file, "sound.file");
    WavFormat wav;
    try {
        wav = readWavFormat(entry.file);
    } catch (const UnsuitableSound& unsuitable) {
        throw ManifestError("sound.file", entry.file + " " + unsuitable.what());
    } catch (const std::runtime_error& unreadable) {
        throw ManifestError("sound.file",
                            entry.file + " cannot be read as a WAV file: " + unreadable.what());
    }
    return makeSound(entry, wav);
}

}  // namespace

// What makes a picture's coded form: its file and every coding choice, all but its name. Entries
// that agree on them get one picture, read from its file and coded once.
std::string codingKey(const ManifestPicture& p) {
    // The zero byte parts the path from the numbers, and -1 marks an encoding or packing left
    // open, which differs from encoding 0 and from packing refused (0).
    return p.file + '\0' + std::to_string(int(p.kind)) + ' ' + std::to_string(p.chunk) + ' ' +
           std::to_string(p.family) + ' ' + std::to_string(p.encoding.value_or(-1)) + ' ' +
           std::to_string(p.packed ? int(*p.packed) : -1) + ' ' + std::to_string(p.depth);
}

DocumentSpec makeDocumentSpec(const Manifest& manifest, const std::string& fileName) {
    DocumentSpec doc;
    doc.header.version = manifest.header.version;
    doc.header.title = manifest.header.title;
    doc.header.date = manifest.header.date;
    doc.header.time = manifest.header.time;
    doc.header.displayMode = manifest.header.displayMode;
    const int mode = displayModeOf(doc.header);
    std::map<std::string, std::size_t> made;  // coding key -> the first picture of that coding
    for (const ManifestPicture& p : manifest.pictures) {
        // The size before the push is the index that a new picture is about to get. For a key
        // already present, emplace changes nothing and gives back the earlier entry.
        const auto [first, isNew] = made.emplace(codingKey(p), doc.pictures.size());
        if (isNew) {
            doc.pictures.push_back(pictureOf(p, mode));
        } else {
            PictureSpec copy = doc.pictures[first->second];
            // Cut to the stored length: "button" becomes "butto".
            copy.name = p.name.substr(0, pictureNameLength);
            doc.pictures.push_back(std::move(copy));
        }
    }
    for (const ManifestSheet& s : manifest.sheets) doc.sheets.push_back(sheetOf(s));
    if (manifest.sound) doc.sound = soundOf(*manifest.sound);
    doc.fileName = fileName;
    doc.volumeSize = manifest.volumeSize;
    return doc;
}
