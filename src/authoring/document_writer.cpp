/*
 * Turns a document description into the files of its volumes. Pictures, sheets and sound are first
 * serialised into a flat list of finished chunks, with the display mode and the format generation
 * both worked out from the header's version. That list is then cut into volumes between chunks,
 * never inside one, the document header opening the first volume, and the results are written to a
 * directory. Values the description leaves open are derived from its content, while values it
 * gives go out as they are, even where they disagree with the content.
 */
#include "authoring/document_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "authoring/huffman_encoder.h"
#include "authoring/picture_encoders.h"
#include "authoring/plane_encoder.h"
#include "document/sound.h"
#include "pictures/bitplanes.h"
#include "pictures/display.h"

namespace {

constexpr int legacyPlanes = 4;
constexpr int planarDepth = 4;
constexpr int twoPlaneDepth = 2;
constexpr int byteDepth = 8;
// In chunk 21 this encoding number means the planes are stored as they are, without a call to
// encodePicture.
constexpr int rawPlanesInChunk21 = 0;
constexpr int versionFive = 5;
constexpr int versionSeven = 7;
constexpr int versionEleven = 11;

// Sizes are looked up here and nowhere else, so a mode taken unchecked from the header is refused
// before it can index the table. putPicture calls this first, even for a legacy picture whose own
// size does not depend on the mode.
DisplaySize modeSize(int mode) {
    if (mode < 0 || mode >= displayModeCount) {
        throw std::invalid_argument("display mode outside 0 to 4");
    }
    return displayModes[mode];
}

// A depth of 0 stands for "not given" and becomes 8 for a chunk 24 picture and 4 for the others.
int pictureDepth(const PictureSpec& picture) {
    if (picture.depth != 0) return picture.depth;
    return picture.chunk == chunkTag::familyPicture ? byteDepth : planarDepth;
}

int descriptorTag(const PictureSpec& picture) {
    if (picture.descriptorChunk != 0) return picture.descriptorChunk;
    if (picture.chunk == chunkTag::legacyPicture) return chunkTag::legacyDescriptor;
    if (picture.chunk == chunkTag::familyPicture) return chunkTag::familyDescriptor;
    return chunkTag::descriptor;
}

// The picture's content, or a white picture of `size` bytes when it has none.
Bytes contentOr(const PictureSpec& picture, std::size_t size) {
    if (picture.content.empty()) return Bytes(size, 0);
    // Content is one byte per pixel, so a 320 x 240 mode takes exactly 76800 bytes.
    if (picture.content.size() != size) {
        throw std::invalid_argument("picture content of the wrong size: " + picture.name);
    }
    return picture.content;
}

// Legacy pictures have a fixed size, so content must be legacyWidth x legacyHeight bytes whatever
// the display mode is.
std::vector<Bytes> legacyPlanesOf(const PictureSpec& picture) {
    const Bytes planar =
        chunkyToPlanar(contentOr(picture, static_cast<std::size_t>(legacyWidth) * legacyHeight),
                       legacyWidth, legacyHeight);
    std::vector<Bytes> planes;
    // The depth decides how many planes are written: 2 gives planes 0 and 1, and the default of 4,
    // or anything above it, gives all four. The chunk writer records the absent ones with length
    // 0.
    const int count = std::clamp(pictureDepth(picture), 0, legacyPlanes);
    for (int k = 0; k < count; ++k) planes.push_back(encodePlaneWords(planar, k));
    return planes;
}

// Appends the optional descriptor and then the picture chunk. The stored data is built ahead of
// both because the descriptor, which comes first in the file, has to state its size.
void putPicture(std::vector<Bytes>& chunks, const PictureSpec& picture, int number, int mode) {
    const DisplaySize size = modeSize(mode);
    Bytes stored;
    if (picture.chunk != chunkTag::legacyPicture) stored = storedPictureData(picture, mode);

    if (picture.writeDescriptor) {
        DescriptorFields d;
        d.number = number;
        d.name = picture.name;
        d.width = size.width;
        d.height = size.height;
        d.depth = pictureDepth(picture);
        d.family = picture.family;
        d.mapped = picture.mapped ? 1 : 0;
        d.encoding = picture.chunk == chunkTag::legacyPicture ? 0 : picture.encoding;
        // This is the size before Huffman packing, whereas the length inside the picture chunk is
        // that of the bytes really written there. A legacy picture has no stored data here, so it
        // gets 0 unless a size is given.
        d.dataSize = picture.dataSize.value_or(static_cast<int64_t>(stored.size()));
        Bytes chunk;
        putDescriptorChunk(chunk, descriptorTag(picture), d);
        chunks.push_back(std::move(chunk));
    }

    Bytes chunk;
    switch (picture.chunk) {
        case chunkTag::legacyPicture:
            putLegacyPictureChunk(chunk, number, legacyPlanesOf(picture));
            break;
        case chunkTag::storedPicture:
            putStoredPictureChunk(chunk, number, stored);
            break;
        case chunkTag::packedPicture:
        case chunkTag::familyPicture:
            putPackedPictureChunk(chunk, picture.chunk, number,
                                  picture.packed ? packingHuffmanBlock : 0,
                                  picture.packed ? huffmanPack(stored) : stored);
            break;
        default:
            throw std::invalid_argument("not a picture chunk: " + std::to_string(picture.chunk));
    }
    chunks.push_back(std::move(chunk));
}

void putSheet(std::vector<Bytes>& chunks, const SheetSpec& sheet, int generation) {
    SheetHeaderFields fields;
    fields.sheet = sheet.number;
    fields.layerCount = sheet.layerCount;
    // A negative frame count asks for it to be derived: 144 cells over 3 layers make 48 frames.
    // Leftover cells that do not fill a frame are not counted, though they are still written, and
    // a sheet without layers gets 0 instead of a division by zero.
    fields.frameCount =
        sheet.frameCount >= 0
            ? sheet.frameCount
            : static_cast<int>(sheet.layerCount > 0 ? sheet.cells.size() / sheet.layerCount : 0);
    fields.syncFrame = sheet.syncFrame;
    fields.rate = sheet.rate;
    Bytes header;
    putSheetHeaderChunk(header, sheet.headerChunk, fields);
    chunks.push_back(std::move(header));

    Bytes cells;
    putSheetCellsChunk(cells, generation, sheet.number, sheet.cells,
                       sheet.byteCount.value_or(static_cast<int>(2 * sheet.cells.size())));
    chunks.push_back(std::move(cells));
}

// Derives the playing time from the unpacked byte count: 65960 bytes of mono 8-bit sound at 16490
// samples per second last 4 seconds. The clip exists just to carry the format to soundSampleRate,
// and the lower bound of 1 keeps a format with no channels or no sample bytes from dividing by
// zero.
float soundDuration(const SoundSpec& sound) {
    if (sound.duration) return *sound.duration;
    SoundClip clip{};
    clip.format = makeSoundFormat(sound.channels, sound.sampleBytes, sound.rateCode);
    const double bytesPerSecond = static_cast<double>(soundSampleRate(clip)) *
                                  std::max(1, sound.channels * sound.sampleBytes);
    return static_cast<float>(static_cast<double>(sound.samples.size()) / bytesPerSecond);
}

void putSound(std::vector<Bytes>& chunks, const SoundSpec& sound) {
    const int tag = sound.headerChunk != 0
                        ? sound.headerChunk
                        : (sound.packed ? chunkTag::soundHeaderPacked : chunkTag::soundHeader);
    SoundHeaderFields fields;
    // The header states the size before delta coding and packing; the data chunk's length field
    // states the packed size. The sound number stays at its default of 0 and has to match the 0
    // passed to putSoundDataChunk below.
    fields.size = static_cast<int64_t>(sound.samples.size());
    fields.duration = soundDuration(sound);
    fields.syncOffset = sound.syncOffset;
    fields.syncTime = sound.syncTime;
    fields.formatByte = soundFormatByte(sound.channels, sound.sampleBytes, sound.rateCode);
    fields.compressed = sound.packed ? 1 : 0;
    Bytes header;
    putSoundHeaderChunk(header, tag, fields);
    chunks.push_back(std::move(header));

    // A sound may be a large part of the document: the plain samples go into the chunk without a
    // copy of their own, and the chunk is given its size at once.
    const Bytes packed = sound.packed ? huffmanPack(deltaEncode(sound.samples)) : Bytes();
    const Bytes& bytes = sound.packed ? packed : sound.samples;
    Bytes data;
    // The extra 16 bytes leave room for the fields ahead of the sound bytes.
    data.reserve(bytes.size() + 16);
    putSoundDataChunk(data, 0, static_cast<int64_t>(bytes.size()), bytes);
    chunks.push_back(std::move(data));
}

// Cuts at the first dot, so "DEMO.KD" gives "DEMO"; a name without a dot is returned whole.
std::string stemOf(const std::string& fileName) {
    return fileName.substr(0, fileName.find('.'));
}

// Given names are used first, and the rest are numbered from 2, since the first volume has the
// document's own name: "DEMO.KD" is followed by "DEMO.2".
std::vector<std::string> volumeNamesOf(const DocumentSpec& spec, std::size_t count) {
    std::vector<std::string> names{spec.fileName};
    for (std::size_t k = 1; k < count; ++k) {
        names.push_back(k - 1 < spec.volumeNames.size()
                            ? spec.volumeNames[k - 1]
                            : stemOf(spec.fileName) + "." + std::to_string(k + 1));
    }
    return names;
}

// Tag, skipped bytes and name: 20 bytes in generation 2, 16 in generation 1. This must agree with
// what putNextVolumeChunk writes, or the volumes are cut in the wrong places.
std::size_t nextVolumeChunkSize(int generation) {
    return 2 + (generation == 2 ? 4 : 0) + 14;
}

// The index of each continuing volume's first chunk.
std::vector<std::size_t> volumeStartsOf(const DocumentSpec& spec, const HeaderFields& header,
                                        const std::vector<Bytes>& chunks) {
    // Given starts win over the size limit, and a limit of 0 means none, which leaves everything
    // in one volume.
    if (!spec.volumeStarts.empty() || spec.volumeSize == 0) return spec.volumeStarts;
    std::vector<std::size_t> starts;
    std::size_t used = headerSize(header.version);
    std::size_t inVolume = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A volume is filled until the next chunk would pass the limit; reaching it exactly still
        // fits. With a limit of 1000 and no link chunk, chunks of 600 and 300 share a continuing
        // volume and a following 200 opens another. The inVolume test lets a chunk larger than the
        // limit have a volume to itself, where otherwise an empty volume would come before it.
        if (inVolume > 0 && used + chunks[i].size() > spec.volumeSize) {
            starts.push_back(i);
            used =
                spec.linkWithChunk33 ? nextVolumeChunkSize(formatGenerationOf(header.version)) : 0;
            inVolume = 0;
        }
        used += chunks[i].size();
        ++inVolume;
    }
    return starts;
}

}  // namespace

// Versions 5, 7 and 11 imply their mode, and the header's displayMode field is ignored for them.
int displayModeOf(const HeaderFields& header) {
    if (header.version == versionFive) return 0;
    if (header.version == versionSeven) return 2;
    if (header.version == versionEleven) return 1;
    return header.displayMode;
}

int displayWidthOf(int mode) {
    return modeSize(mode).width;
}
int displayHeightOf(int mode) {
    return modeSize(mode).height;
}

// Returns the picture's bytes before any Huffman packing. Given stored data is passed through
// untouched, with no check of mode, content or encoding.
Bytes storedPictureData(const PictureSpec& picture, int displayMode) {
    if (picture.storedData) return *picture.storedData;
    const DisplaySize size = modeSize(displayMode);
    const auto pixels = static_cast<std::size_t>(size.width) * size.height;
    // Chunk 24 pictures are encoded pixel by pixel as bytes; the others are turned into bit planes
    // first.
    if (picture.chunk == chunkTag::familyPicture) {
        return encodePicture(picture.encoding, contentOr(picture, pixels));
    }
    const int depth = pictureDepth(picture);
    const Bytes colours = contentOr(picture, pixels);
    const Bytes planar = depth == twoPlaneDepth
                             ? chunkyToTwoPlanes(colours, size.width, size.height)
                             : chunkyToPlanar(colours, size.width, size.height);
    if (picture.chunk == chunkTag::storedPicture && picture.encoding == rawPlanesInChunk21) {
        return planar;
    }
    return encodePicture(picture.encoding, planar);
}

// The order here, pictures, then sheets, then sound, is what given volume starts index into. A
// picture with a descriptor takes two places in the list, as do a sheet and the sound.
std::vector<Bytes> documentChunks(const DocumentSpec& spec) {
    const int mode = displayModeOf(spec.header);
    const int generation = formatGenerationOf(spec.header.version);
    std::vector<Bytes> chunks;
    for (std::size_t i = 0; i < spec.pictures.size(); ++i) {
        const PictureSpec& picture = spec.pictures[i];
        putPicture(chunks, picture, picture.number >= 0 ? picture.number : static_cast<int>(i),
                   mode);
    }
    for (const SheetSpec& sheet : spec.sheets) putSheet(chunks, sheet, generation);
    if (spec.sound) putSound(chunks, *spec.sound);
    return chunks;
}

HeaderFields documentHeader(const DocumentSpec& spec) {
    HeaderFields header = spec.header;
    if (spec.countsFromContent) {
        header.pictureCount = static_cast<int>(spec.pictures.size());
        header.sheetCount = static_cast<int>(spec.sheets.size());
        header.soundCount = spec.sound ? 1 : 0;
    }
    return header;
}

std::vector<Volume> layOutVolumes(const DocumentSpec& spec, const HeaderFields& fields,
                                  const std::vector<Bytes>& chunks) {
    const std::vector<std::size_t> starts = volumeStartsOf(spec, fields, chunks);
    const std::vector<std::string> names = volumeNamesOf(spec, starts.size() + 1);
    const int generation = formatGenerationOf(fields.version);

    HeaderFields header = fields;
    // The first volume names its successor in the document header; later ones can do so through
    // chunk 33 alone.
    if (header.nextVolume.empty() && names.size() > 1) header.nextVolume = names[1];

    std::vector<Volume> volumes;
    std::size_t chunk = 0;
    for (std::size_t v = 0; v < names.size(); ++v) {
        Volume volume{names[v], {}};
        if (v == 0) {
            putDocumentHeader(volume.bytes, header);
        } else if (spec.linkWithChunk33 && v + 1 < names.size()) {
            putNextVolumeChunk(volume.bytes, generation, names[v + 1]);
        }
        // The last volume takes whatever remains, so no chunk is lost: five chunks with starts 2
        // and 4 are laid out as 0-1, 2-3 and 4. Given starts may lie past the end of the list or
        // out of order, which is why the loops also test against its size and the cursor never
        // moves back.
        const std::size_t end = v < starts.size() ? starts[v] : chunks.size();
        std::size_t bytes = volume.bytes.size();
        for (std::size_t k = chunk; k < end && k < chunks.size(); ++k) bytes += chunks[k].size();
        volume.bytes.reserve(bytes);
        for (; chunk < end && chunk < chunks.size(); ++chunk) putBytes(volume.bytes, chunks[chunk]);
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<Volume> buildDocument(const DocumentSpec& spec) {
    return layOutVolumes(spec, documentHeader(spec), documentChunks(spec));
}

std::vector<std::string> writeVolumes(const std::vector<Volume>& volumes,
                                      const std::string& directory) {
    std::filesystem::create_directories(directory);
    std::vector<std::string> paths;
    for (const Volume& volume : volumes) {
        const std::string path = directory + "/" + volume.fileName;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(volume.bytes.data()),
                   static_cast<std::streamsize>(volume.bytes.size()));
        // A failed open shows up here too, because the stream stays in its failed state through
        // the write. Volumes written before the failure remain on disk.
        if (!file) throw std::runtime_error("cannot write " + path);
        paths.push_back(path);
    }
    return paths;
}

// The whole document is built in memory first, so a description that is refused with an exception
// leaves the directory untouched.
std::vector<std::string> writeDocument(const DocumentSpec& spec, const std::string& directory) {
    return writeVolumes(buildDocument(spec), directory);
}
