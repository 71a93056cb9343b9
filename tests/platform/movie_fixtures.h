#pragma once
// Helpers of the movie services tests: sample pictures and sounds, tracks written through the
// services in the order the movie writer's tracks call them, a walker over the atoms of a written
// movie, and the readers (ffprobe, ffmpeg, mediainfo, GStreamer's discoverer) run on a movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "movie/platform/services.h"
#include "support/file_fixtures.h"

namespace moviefixtures {

using namespace qt;
using ByteVector = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Starting the layer for a test, and leaving every seam as it was.
class MovieLayerTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(initializeMovieLayer(0), 0);
        ASSERT_EQ(enterMovies(), noErr);
        fixMovieClock(true, 3'800'000'000u);
    }
    void TearDown() override {
        failAllocation(0);
        failMovieWritesAfter(-1);
        setLargeFileThreshold(0xFFFFFFFFu);
        fixMovieClock(false);
        terminateMovieLayer();
    }
};

// ---------------------------------------------------------------------------------------------
// Pictures and sounds

// A picture like a composed sheet frame: flat colours, an outlined box that moves with variant, a
// grey ramp. Bytes A, R, G, B, rows packed.
inline ByteVector sheetPicture(int width, int height, int variant) {
    ByteVector p(std::size_t(width) * height * 4);
    const uint8_t background[][3] = {
        {230, 60, 40}, {40, 90, 220}, {60, 200, 80}, {240, 200, 30}, {255, 255, 255}};
    const uint8_t* bg = background[variant % 5];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p[(std::size_t(y) * width + x) * 4];
            px[0] = 0xFF;
            px[1] = bg[0];
            px[2] = bg[1];
            px[3] = bg[2];
            const int bx = 4 + variant * 5, by = 4 + variant * 3;
            const bool inBox = x >= bx && x < bx + 24 && y >= by && y < by + 16;
            const bool edge = inBox && (x == bx || x == bx + 23 || y == by || y == by + 15);
            if (inBox) {
                px[1] = edge ? 20 : uint8_t(200 - variant * 30);
                px[2] = edge ? 20 : uint8_t(40 + variant * 40);
                px[3] = edge ? 20 : 60;
            }
            if (y >= height - 8) px[1] = px[2] = px[3] = uint8_t(x * 255 / (width - 1));
        }
    }
    return p;
}

// n frames of sound: 8-bit data is unsigned around 0x80, 16-bit data signed big-endian.
inline ByteVector soundBytes(int frames, int channels, int bits) {
    ByteVector s;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double v = std::sin(i * (0.05 + 0.03 * c)) * 0.8 + (i % 7) * 0.01;
            if (bits == 8) {
                s.push_back(uint8_t(128 + int(v * 120)));
            } else {
                const auto w = uint16_t(int16_t(v * 30000));
                s.push_back(uint8_t(w >> 8));
                s.push_back(uint8_t(w));
            }
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Tracks, written as the movie writer's tracks write them. Each returns the first status that was
// not 0 and, like the tracks, carries on after a failure.
struct StatusKeeper {
    OSErr first = noErr;
    void operator()(long status) {
        if (first == noErr && status != 0) first = OSErr(status == int16_t(status) ? status : -1);
    }
};

// A picture track, set up and ended as the movie writer's picture tracks do it: the track, its
// media and edits, an offscreen of `depth` bits at the picture size made the current port, and a
// handle with room for the largest compressed picture; rowBytes, when not 0, is set for the
// offscreen's lines before that room is asked for. Each addPicture compresses what the offscreen
// holds with `codec` and adds it as one sample; finish gives the port back, releases what was
// made and places the media in the track. Every status goes to keep.
class PictureTrackWriter {
  public:
    PictureTrackWriter(Movie movie, int width, int height, int16_t depth, int16_t rowBytes,
                       CodecType codecType, StatusKeeper& statuses)
        : bounds{0, 0, int16_t(height), int16_t(width)}, codec(codecType), keep(statuses) {
        track = newMovieTrack(movie, fixRatio(int16_t(width), 1), fixRatio(int16_t(height), 1), 0);
        keep(getMoviesError());
        media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
        keep(getMoviesError());
        keep(beginMediaEdits(media));
        keep(newGWorld(&world, depth, &bounds, nullptr, nullptr, 0));
        pixMap = getGWorldPixMap(world);
        lockPixels(pixMap);
        if (rowBytes != 0) keep(setPixRowBytes(pixMap, rowBytes));
        int32_t largest = 0;
        keep(
            getMaxCompressionSize(pixMap, &bounds, 0, codecHighQuality, codec, anyCodec, &largest));
        data = newHandle(largest);
        keep(memError());
        moveHHi(data);
        hLock(data);
        description = newHandle(4);
        keep(memError());
        getGWorld(&savedPort, &savedDevice);
        setGWorld(world, nullptr);
    }

    void addPicture(TimeValue duration) {
        keep(compressImage(pixMap, &bounds, codecHighQuality, codec, description,
                           data == nullptr ? nullptr : *data));
        const ImageDescription* d = imageDescription(description);
        keep(addMediaSample(media, data, 0, d == nullptr ? 0 : d->dataSize, duration, description,
                            1, 0, nullptr));
    }

    void finish() {
        setGWorld(savedPort, savedDevice);
        disposeHandle(description);
        hUnlock(data);
        disposeHandle(data);
        disposeGWorld(world);
        keep(endMediaEdits(media));
        keep(insertMediaIntoTrack(track, 0, 0, getMediaDuration(media), fixed1));
    }

    const Rect bounds;
    GWorldPtr world = nullptr;
    PixMapHandle pixMap = nullptr;

  private:
    const CodecType codec;
    StatusKeeper& keep;
    Track track = nullptr;
    Media media = nullptr;
    Handle data = nullptr;
    Handle description = nullptr;
    GWorldPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

// One SVQ1 sample per picture, lasting runs[i] x frameDuration.
inline OSErr writeVideoTrack(Movie movie, int width, int height,
                             const std::vector<ByteVector>& pictures, const std::vector<int>& runs,
                             TimeValue frameDuration) {
    StatusKeeper keep;
    PictureTrackWriter writer(movie, width, height, 32, int16_t(width * 4), svq1CodecType, keep);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (char* base = getPixBaseAddr(writer.pixMap))
            std::memcpy(base, pictures[i].data(), pictures[i].size());
        writer.addPicture(runs[i] * frameDuration);
    }
    writer.finish();
    return keep.first;
}

// The frame counter: frames pictures of 24 x 11 showing 001, 002, ...; pictures receives each
// picture as drawn (one byte per pixel, 1 = black), when given.
inline OSErr writeCounterTrack(Movie movie, int frames, TimeValue frameDuration,
                               std::vector<ByteVector>* pictures = nullptr) {
    StatusKeeper keep;
    PictureTrackWriter writer(movie, 24, 11, 1, 0, animationCodecType, keep);
    foreColor(blackColor);
    textSize(10);
    textFace(0);
    for (int n = 1; n <= frames; ++n) {
        eraseRect(&writer.bounds);
        moveTo(0, 10);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", n);
        Str255 text;
        keep(copyCToPascal(digits, text));
        drawString(text);
        if (pictures != nullptr && writer.world != nullptr) {
            ByteVector picture;
            const auto* base = reinterpret_cast<const uint8_t*>(getPixBaseAddr(writer.pixMap));
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 24; ++x)
                    picture.push_back(
                        (base[y * getPixRowBytes(writer.pixMap) + x / 8] >> (7 - x % 8)) & 1);
            pictures->push_back(picture);
        }
        writer.addPicture(frameDuration);
    }
    writer.finish();
    return keep.first;
}

// The converter's steps for uncompressed samples, as the sound track takes them: destination
// receives the converted bytes, frames their count, packet the packing.
inline OSErr convertThroughConverter(const ByteVector& source, int channels, int bits, int rate,
                                     uint32_t inputBytesTarget, Handle destination,
                                     uint32_t* frames, CompressionInfo* packet) {
    StatusKeeper keep;
    const uint32_t bytesPerSourceFrame = uint32_t(bits / 8 * channels);
    const uint32_t sourceFrames = uint32_t(source.size()) / bytesPerSourceFrame;
    SoundComponentData in{0,
                          noneSoundFormat,
                          int16_t(channels),
                          int16_t(bits),
                          UnsignedFixed(rate) << 16,
                          int32_t(sourceFrames),
                          nullptr,
                          0};
    SoundComponentData out{0x80,
                           noneSoundFormat,
                           int16_t(channels),
                           int16_t(bits),
                           UnsignedFixed(rate) << 16,
                           0,
                           nullptr,
                           0};
    SoundConverter converter = nullptr;
    if (OSErr s = soundConverterOpen(&in, &out, &converter)) return s;
    int16_t dialog = 1;
    if (soundConverterGetInfo(converter, siOptionsDialog, &dialog) == noErr && dialog != 0)
        keep(soundConverterSetInfo(converter, siOptionsDialog, nullptr));
    (void)soundConverterSetInfo(converter, siCompressionChannels, &out.numChannels);
    Handle parameters = nullptr;
    if (soundConverterGetInfo(converter, siDecompressionParams, &parameters) == noErr)
        keep(-1);  // a pass-through has no parameters to hand over
    uint32_t stepFrames = 0, stepBytes = 0, outputBytes = 0;
    keep(soundConverterGetBufferSizes(converter, inputBytesTarget, &stepFrames, &stepBytes,
                                      &outputBytes));
    uint8_t* block = newPtr(int32_t(outputBytes));
    keep(memError());
    keep(soundConverterBeginConversion(converter));
    if (soundConverterGetInfo(converter, siCompressionFactor, packet) != noErr)
        keep(getCompressionInfo(variableCompression, out.format, out.numChannels, out.sampleSize,
                                packet));
    packet->bytesPerFrame = uint16_t(packet->bytesPerPacket * out.numChannels);
    *frames = 0;
    uint32_t remaining = sourceFrames, offset = 0;
    while (remaining != 0 && keep.first == noErr) {
        const uint32_t n = remaining < stepFrames ? remaining : stepFrames;
        uint32_t o = 0, b = 0;
        keep(soundConverterConvertBuffer(converter, source.data() + offset, n, block, &o, &b));
        keep(ptrAndHand(block, destination, int32_t(b)));
        offset += n * bytesPerSourceFrame;
        *frames += o;
        remaining -= n;
    }
    uint32_t o = 0, b = 0;
    keep(soundConverterEndConversion(converter, block, &o, &b));
    keep(ptrAndHand(block, destination, int32_t(b)));
    *frames += o;
    disposePtr(block);
    keep(soundConverterClose(converter));
    return keep.first;
}

// The sound track: the bytes as one sample of their frames, the media placed at trackStart.
inline OSErr writeSoundTrack(Movie movie, const ByteVector& bytes, int channels, int bits, int rate,
                             TimeValue trackStart) {
    StatusKeeper keep;
    Handle destination = newHandle(0);
    keep(memError());
    uint32_t frames = 0;
    CompressionInfo packet{};
    Handle description = nullptr;
    if (destination != nullptr) {
        keep(convertThroughConverter(bytes, channels, bits, rate, 0x5000, destination, &frames,
                                     &packet));
        description = newHandle(52);
        keep(memError());
    }
    if (SoundDescriptionV1* d = soundDescription(description)) {
        *d = SoundDescriptionV1{52,
                                noneSoundFormat,
                                0,
                                0,
                                1,
                                1,
                                0,
                                0,
                                int16_t(channels),
                                int16_t(bits),
                                0,
                                0,
                                UnsignedFixed(rate) << 16,
                                packet.samplesPerPacket,
                                packet.bytesPerPacket,
                                packet.bytesPerFrame,
                                packet.bytesPerSample};
    }
    Track track = newMovieTrack(movie, 0, 0, 0x100);
    keep(getMoviesError());
    Media media = newTrackMedia(track, soundMediaType, rate, nullptr, 0);
    keep(getMoviesError());
    keep(beginMediaEdits(media));
    if (description != nullptr && frames > 0)
        keep(addMediaSample(media, destination, 0, int32_t(packet.bytesPerFrame * frames), 1,
                            description, int32_t(packet.samplesPerPacket * frames), 0, nullptr));
    keep(endMediaEdits(media));
    keep(insertMediaIntoTrack(track, trackStart, 0, getMediaDuration(media), fixed1));
    disposeHandle(destination);
    disposeHandle(description);
    return keep.first;
}

// The movie file's FSSpec from a path in the host's '/' form.
inline FSSpec specFor(const std::string& path) {
    std::string system = path;
    for (char& c : system)
        if (c == '/') c = '\\';
    Str255 name;
    FSSpec spec{};
    (void)copyCToPascal(system.c_str(), name);
    (void)makeFileSpec(0, 0, name, &spec);
    return spec;
}

constexpr int32_t replaceFile = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile;

// ---------------------------------------------------------------------------------------------
// The atoms of a written movie.
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

struct Atom {
    std::string type;
    std::size_t offset = 0;  // of the size field
    uint64_t size = 0;
    std::size_t header = 8;
    const uint8_t* payload(const ByteVector& file) const { return file.data() + offset + header; }
};

// The atoms between begin and end, in order.
inline std::vector<Atom> atomsIn(const ByteVector& file, std::size_t begin, std::size_t end) {
    std::vector<Atom> atoms;
    std::size_t at = begin;
    while (at + 8 <= end) {
        Atom a;
        a.offset = at;
        a.size = be32(&file[at]);
        a.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (a.size == 1 && at + 16 <= end) {
            a.size = be64(&file[at + 8]);
            a.header = 16;
        }
        if (a.size < a.header || at + a.size > end) break;
        atoms.push_back(a);
        at += std::size_t(a.size);
    }
    return atoms;
}

// The atom at a path such as "moov/trak:2/mdia/minf/stbl/stsd" (":n" picks the n-th of that
// type, from 1), searched from the file's top level.
inline std::optional<Atom> findAtom(const ByteVector& file, const std::string& path) {
    std::size_t begin = 0, end = file.size();
    std::optional<Atom> found;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        std::string step = path.substr(from, slash - from);
        int nth = 1;
        if (const auto colon = step.find(':'); colon != std::string::npos) {
            nth = std::stoi(step.substr(colon + 1));
            step = step.substr(0, colon);
        }
        found.reset();
        for (const Atom& a : atomsIn(file, begin, end)) {
            if (a.type == step && --nth == 0) {
                found = a;
                break;
            }
        }
        if (!found) return std::nullopt;
        // Full atoms with children: dref and stsd hold a version, flags and a count first.
        const std::size_t skip = (step == "dref" || step == "stsd") ? 8 : 0;
        begin = found->offset + found->header + skip;
        end = found->offset + std::size_t(found->size);
        from = slash + 1;
    }
    return found;
}

inline ByteVector readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Readers

// A command line split at its spaces (the test paths hold none).
inline std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < line.size()) {
        std::size_t space = line.find(' ', from);
        if (space == std::string::npos) space = line.size();
        if (space > from) out.push_back(line.substr(from, space - from));
        from = space + 1;
    }
    return out;
}

inline ToolRun ffprobe(const std::vector<std::string>& args) {
    return runTool("/usr/bin/ffprobe", args);
}
inline ToolRun ffmpeg(const std::vector<std::string>& args) {
    return runTool("/usr/bin/ffmpeg", args);
}

// ffprobe's view of the streams, the format and every packet.
inline nlohmann::json probe(const std::string& path) {
    const ToolRun run = ffprobe(
        {"-v", "error", "-show_streams", "-show_format", "-show_packets", "-of", "json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "ffprobe reports a fault in " << path;
    return nlohmann::json::parse(run.out, nullptr, false);
}

inline std::vector<nlohmann::json> packetsOf(const nlohmann::json& probed, int stream) {
    std::vector<nlohmann::json> packets;
    for (const auto& p : probed["packets"])
        if (p["stream_index"] == stream) packets.push_back(p);
    return packets;
}

// The decoded bytes of one stream, raw, in the given format ("-f gray" style arguments).
inline std::string decodeStream(const std::string& path, int stream,
                                const std::vector<std::string>& format) {
    std::vector<std::string> args = {"-v",        "error",      "-i",
                                     path,        "-map",       "0:" + std::to_string(stream),
                                     "-fps_mode", "passthrough"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back("-");
    const ToolRun run = ffmpeg(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "ffmpeg reports a fault decoding stream " << stream;
    return run.out;
}

// Every reader takes the movie without a complaint: ffprobe and ffmpeg print nothing at level
// error, MediaInfo sees a QuickTime movie, GStreamer's discoverer finds its streams.
inline void expectEveryReaderTakes(const std::string& path, const std::vector<std::string>& gstCaps,
                                   const std::vector<std::string>& mediainfoWords) {
    const ToolRun probed = ffprobe({"-v", "error", "-show_streams", "-show_packets", path});
    EXPECT_EQ(probed.status, 0);
    EXPECT_EQ(probed.err, "");
    const ToolRun decoded = ffmpeg({"-v", "error", "-i", path, "-map", "0", "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
    const ToolRun info = runTool("/usr/bin/mediainfo", {path});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("QuickTime"), std::string::npos) << info.out;
    for (const std::string& word : mediainfoWords)
        EXPECT_NE(info.out.find(word), std::string::npos) << word << " in\n" << info.out;
    const ToolRun discovered = runTool("/usr/bin/gst-discoverer-1.0", {"-v", path});
    EXPECT_EQ(discovered.status, 0) << discovered.out << discovered.err;
    for (const std::string& caps : gstCaps)
        EXPECT_NE(discovered.out.find(caps), std::string::npos) << caps << " in\n"
                                                                << discovered.out;
}

}  // namespace moviefixtures
