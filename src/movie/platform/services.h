#pragma once
// The movie services: everything the movie writer and its tracks call. The layer has the shape
// of the QuickTime calls it stands in for (movie files, tracks and media, movable memory,
// offscreen drawing, image compression, the sound converter), so that a track reads as a
// sequence of such calls, in the order the track needs them. It writes standard QuickTime
// movies of its own: the movie atom follows the media data in the movie file, the time scale is
// 600, sample descriptions of identical content are stored once per track, and chunk offsets
// widen to 64 bits when the file needs them.
//
// Every call that can fail returns a 16-bit status, 0 for success; none throws. A call given a
// null object (a track that could not be made, a handle that could not be allocated) answers with
// a status and touches nothing. State is plain static state of the layer, for the host's one
// thread, except for picture compressors and their frames: each is independent and may be used on
// its own thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qt {

using OSErr = int16_t;
using OSType = uint32_t;  // a four-character code, first character in the high byte
using Fixed = int32_t;    // 16.16 fixed point
using UnsignedFixed = uint32_t;
using TimeValue = int32_t;  // a time in the units of its time scale
using TimeScale = int32_t;  // units per second
using CodecType = OSType;
using CodecQ = uint32_t;            // compression quality, 0 to 0x400
using Handle = char**;              // a movable block: *handle is its data, fixed while locked
using Str255 = unsigned char[256];  // a length byte, then up to 255 characters

// ---------------------------------------------------------------------------------------------
// Statuses
constexpr OSErr noErr = 0;
constexpr OSErr ioErr = -36;               // a read or write of the movie file failed
constexpr OSErr bdNamErr = -37;            // a file name that is empty or does not fit
constexpr OSErr tmfoErr = -42;             // too many movie files open
constexpr OSErr fnfErr = -43;              // a file or directory that does not exist
constexpr OSErr dupFNErr = -48;            // the file exists and may not be replaced
constexpr OSErr paramErr = -50;            // an argument out of range
constexpr OSErr rfNumErr = -51;            // a file reference that names no open movie file
constexpr OSErr permErr = -54;             // the file may not be created or replaced
constexpr OSErr memFullErr = -108;         // the allocation seam refused a block
constexpr OSErr nilHandleErr = -109;       // a null handle
constexpr OSErr memLockedErr = -117;       // a locked handle cannot change size
constexpr OSErr badFormat = -206;          // a sound format or description the layer does not take
constexpr OSErr siUnknownInfoType = -231;  // a sound converter info item it does not have
constexpr OSErr badImageDescription = -2001;
constexpr OSErr invalidMedia = -2008;
constexpr OSErr invalidTrack = -2009;
constexpr OSErr invalidMovie = -2010;
constexpr OSErr movieToolboxUninitialized = -2020;  // movie services not entered
constexpr OSErr codecErr = -8960;                   // the compressor failed
constexpr OSErr noCodecErr = -8961;                 // no compressor for this type or pixel depth

// ---------------------------------------------------------------------------------------------
// Four-character codes and constants the tracks use
constexpr OSType videoMediaType = 0x76696465;         // 'vide'
constexpr OSType soundMediaType = 0x736F756E;         // 'soun'
constexpr CodecType svq1CodecType = 0x53565131;       // 'SVQ1', Sorenson Video
constexpr CodecType animationCodecType = 0x726C6520;  // 'rle ', Animation
constexpr OSType noneSoundFormat = 0x4E4F4E45;        // 'NONE', uncompressed samples
constexpr OSType waveExtensionType = 0x77617665;      // 'wave'
constexpr OSType creatorMoviePlayer = 0x54564F44;     // 'TVOD'
constexpr int16_t smSystemScript = -1;
constexpr int16_t smCurrentScript = -2;

constexpr int32_t createMovieFileDeleteCurFile = int32_t(0x80000000);  // replace an existing file
constexpr int32_t createMovieFileDontCreateResFile = 0x10000000;       // no separate resource file
constexpr int16_t movieInDataForkResID = -1;    // the movie atom goes inside the movie file itself
constexpr int16_t mediaSampleNotSync = 0x0001;  // sample flag: the sample depends on another
constexpr Fixed fixed1 = 0x00010000;            // 1.0
constexpr TimeScale movieTimeScale = 600;

// Classic colour codes for foreColor.
constexpr int32_t blackColor = 33;
constexpr int32_t whiteColor = 30;
constexpr int32_t redColor = 205;
constexpr int32_t greenColor = 341;
constexpr int32_t blueColor = 409;
constexpr int32_t cyanColor = 273;
constexpr int32_t magentaColor = 137;
constexpr int32_t yellowColor = 69;

// Compression qualities.
constexpr CodecQ codecMinQuality = 0x000;
constexpr CodecQ codecLowQuality = 0x100;
constexpr CodecQ codecNormalQuality = 0x200;
constexpr CodecQ codecHighQuality = 0x300;
constexpr CodecQ codecMaxQuality = 0x3FF;
constexpr CodecQ codecLosslessQuality = 0x400;
constexpr int32_t anyCodec = -1;  // compressor argument: any compressor of the type

// Sound converter info items.
constexpr OSType siOptionsDialog = 0x6F707464;        // 'optd'
constexpr OSType siCompressionChannels = 0x63706374;  // 'cpct'
constexpr OSType siDecompressionParams = 0x65766177;  // 'evaw'
constexpr OSType siCompressionFactor = 0x636D6661;    // 'cmfa'
constexpr int16_t variableCompression = -1;  // compression id of GetCompressionInfo: by format
constexpr int16_t notCompressed = 0;

// ---------------------------------------------------------------------------------------------
// Records
struct Rect {
    int16_t top, left, bottom, right;
};

// The description of a video sample, as compressImage fills it (host byte order in memory; the
// movie file holds it big-endian). dataSize is the byte size of the last compressed picture.
#pragma pack(push, 2)
struct ImageDescription {
    int32_t idSize;  // 86
    CodecType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    OSType vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    unsigned char name[32];  // length byte, compressor name, zero padding
    int16_t depth;
    int16_t clutID;
};
#pragma pack(pop)
static_assert(sizeof(ImageDescription) == 86);

// A version 1 sound description (host byte order in memory), 52 bytes, possibly followed by
// extension atoms added with addSoundDescriptionExtension.
struct SoundDescriptionV1 {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revlevel;
    OSType vendor;
    int16_t numChannels;
    int16_t sampleSize;  // bits
    int16_t compressionID;
    int16_t packetSize;
    UnsignedFixed sampleRate;
    uint32_t samplesPerPacket;
    uint32_t bytesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t bytesPerSample;
};
static_assert(sizeof(SoundDescriptionV1) == 52);

// A sound format given to the converter.
struct SoundComponentData {
    int32_t flags;
    OSType format;
    int16_t numChannels;
    int16_t sampleSize;  // bits
    UnsignedFixed sampleRate;
    int32_t sampleCount;
    uint8_t* buffer;
    int32_t reserved;
};

// How samples of a format pack; the sound track's PacketInfo.
struct CompressionInfo {
    int32_t recordSize;
    OSType format;
    int16_t compressionID;
    uint16_t samplesPerPacket;
    uint16_t bytesPerPacket;
    uint16_t bytesPerFrame;
    uint16_t bytesPerSample;
    int16_t futureUse1;
};
static_assert(sizeof(CompressionInfo) == 20);

// An FSSpec, the movie file's location record: its path as the system holds it ('\' separators).
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    Str255 name;  // the full path, length-prefixed; empty when the FSSpec is unusable
};

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct GWorldRecord;
struct GDevice;
struct SoundConverterRecord;
struct PictureCompressorRecord;
struct CompressorFrameRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using GWorldPtr = GWorldRecord*;     // an offscreen world; also a drawing port
using PixMapHandle = GWorldRecord*;  // the pixel map of a world (the world itself here)
using GDHandle = GDevice*;           // a graphics device; this layer has none, always null
using SoundConverter = SoundConverterRecord*;
using PictureCompressor = PictureCompressorRecord*;
using CompressorFrame = CompressorFrameRecord*;

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down. initializeMovieLayer fails when the SVQ1 encoder cannot be had;
// enterMovies fails unless the layer has started. The two stop calls tolerate a layer that never
// started, and may be called any number of times.
[[nodiscard]] int32_t initializeMovieLayer(int32_t flags);
void terminateMovieLayer();
[[nodiscard]] OSErr enterMovies();
void exitMovies();
// Test seams: make the next starts fail as if the encoder or the movie services were missing.
void failMovieLayerStart(bool fail);
void failMovieServicesEntry(bool fail);

// ---------------------------------------------------------------------------------------------
// Numbers
Fixed fixRatio(int16_t numerator, int16_t denominator);  // 0x7FFFFFFF (or its negative) for /0
Fixed long2Fix(int32_t value);

// ---------------------------------------------------------------------------------------------
// Memory: handles and plain blocks over the system's allocation seam. Every call sets the last
// memory error, which memError reads.
Handle newHandle(int32_t size);  // null and memFullErr (paramErr for a negative size) on failure
[[nodiscard]] OSErr memError();
int32_t getHandleSize(Handle h);             // 0 for null
void setHandleSize(Handle h, int32_t size);  // memLockedErr for a locked handle that must change
[[nodiscard]] OSErr ptrAndHand(const void* data, Handle h, int32_t size);  // appends size bytes
void hLock(Handle h);
void hUnlock(Handle h);
void moveHHi(Handle h);
void disposeHandle(Handle h);  // null is ignored
uint8_t* newPtr(int32_t size);
void disposePtr(void* block);

// ---------------------------------------------------------------------------------------------
// Movie files. A movie belongs to the file it was created with: its samples are written into
// that file as they are added, and addMovieResource writes the movie atom after them.
// Copies text into a length-prefixed string; a text over 255 bytes gives the empty string and
// bdNamErr.
OSErr copyCToPascal(const char* text, Str255 out);
// The FSSpec of the file at the given path (volume and directory ignored: the path is
// full). 0 whether or not the file exists yet; bdNamErr for an empty name.
OSErr makeFileSpec(int16_t vRefNum, int32_t parID, const unsigned char* pascalPath, FSSpec* spec);
// Creates the movie file (an existing file is replaced when createMovieFileDeleteCurFile is set,
// else dupFNErr) and a new, empty movie; *fileRef is not 0 and *movie not null on success, both
// 0/null on failure, when no file is left open. movieToolboxUninitialized before enterMovies.
// The file is written beside its path and takes its place only when closeMovieFile closes it
// after addMovieResource succeeded: until then an earlier file of the name stays as it was, and a
// file closed without its movie atom, or whose last bytes cannot be put on disk, is removed.
[[nodiscard]] OSErr createMovieFile(const FSSpec* spec, OSType creator, int16_t scriptTag,
                                    int32_t createFlags, int16_t* fileRef, Movie* movie);
// createMovieFile for a full path of any length: the path data reference form, for the paths
// that an FSSpec's 255 bytes cannot hold.
[[nodiscard]] OSErr createMovieFileAtPath(const std::string& path, OSType creator,
                                          int16_t scriptTag, int32_t createFlags, int16_t* fileRef,
                                          Movie* movie);
// Writes the movie atom into the movie file (once per movie); *resId comes back as
// movieInDataForkResID. The status of every write since the file was created shows here. Tracks
// whose media holds no sample are left out of the file (readers refuse a track without a sample
// description).
[[nodiscard]] OSErr addMovieResource(Movie movie, int16_t fileRef, int16_t* resId,
                                     const unsigned char* resName);
// Closes the file; for a file on disk, puts it in place when its movie was stored (dupFNErr when
// a file took the name meanwhile and replacing was not asked for).
[[nodiscard]] OSErr closeMovieFile(int16_t fileRef);
void disposeMovie(Movie movie);
// The last status of a track or media call that returns an object.
[[nodiscard]] OSErr getMoviesError();

// ---------------------------------------------------------------------------------------------
// Tracks and media
Track newMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume);
// One media per track, of type videoMediaType or soundMediaType; no data reference (the samples
// go into the movie file).
Media newTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType);
[[nodiscard]] OSErr beginMediaEdits(Media media);
[[nodiscard]] OSErr endMediaEdits(Media media);
// Adds numberOfSamples samples of size / numberOfSamples bytes each, durationPerSample media units
// each, from *data + offset, described by the description handle (an ImageDescription for video,
// a SoundDescriptionV1 for sound). Refused with paramErr: a duration, count or size of 0 or less,
// a size that the count does not divide, bytes beyond the handle's end. *sampleTime (may be null)
// receives the media time of the first sample.
[[nodiscard]] OSErr addMediaSample(Media media, Handle data, int32_t offset, int32_t size,
                                   TimeValue durationPerSample, Handle sampleDescription,
                                   int32_t numberOfSamples, int16_t sampleFlags,
                                   TimeValue* sampleTime);
// The two halves of addMediaSample, for a sample too large to hold whole: addMediaData appends
// size bytes (0 or more) to the movie file's media data as they come, *dataOffset (may be null)
// receiving the file position of the first; addMediaSampleReference then adds the samples whose
// size bytes lie at dataOffset, as addMediaSample does. Refused with paramErr: what
// addMediaSample refuses, and bytes outside the media data written so far.
[[nodiscard]] OSErr addMediaData(Media media, const void* data, int32_t size, int64_t* dataOffset);
[[nodiscard]] OSErr addMediaSampleReference(Media media, int64_t dataOffset, int32_t size,
                                            TimeValue durationPerSample, Handle sampleDescription,
                                            int32_t numberOfSamples, int16_t sampleFlags,
                                            TimeValue* sampleTime);
TimeValue getMediaDuration(Media media);  // media units: the sum of the sample durations
// Places media time mediaTime .. mediaTime + mediaDuration at trackStart (movie units) after what
// the track already holds, with an empty edit before it when trackStart is past the track's end.
// Only rate 1.0 (fixed1); media duration 0 adds nothing.
[[nodiscard]] OSErr insertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                                         TimeValue mediaDuration, Fixed mediaRate);
// Appends an extension atom (the handle's bytes under idType) to a sound description.
[[nodiscard]] OSErr addSoundDescriptionExtension(Handle description, Handle extension,
                                                 OSType idType);

// Typed views of description handles; null when the handle is too small for the record.
ImageDescription* imageDescription(Handle h);
SoundDescriptionV1* soundDescription(Handle h);

// ---------------------------------------------------------------------------------------------
// Offscreen worlds and drawing. Depth 32 pixels are 4 bytes A, R, G, B; depth 1 pixels are bits,
// most significant first, 1 = black. Drawing goes to the current port; with no world current it
// draws nothing. The font has one size and only digits: 6 x 9 glyphs in 8-pixel cells, drawn
// above the baseline (rows v - 9 to v - 1); other characters advance the pen without drawing.
[[nodiscard]] OSErr newGWorld(GWorldPtr* world, int16_t pixelDepth, const Rect* bounds,
                              void* colourTable, GDHandle device, int32_t flags);
void disposeGWorld(GWorldPtr world);  // a world that is current stops being current
PixMapHandle getGWorldPixMap(GWorldPtr world);
bool lockPixels(PixMapHandle pixMap);
void unlockPixels(PixMapHandle pixMap);
char* getPixBaseAddr(PixMapHandle pixMap);
int16_t getPixRowBytes(PixMapHandle pixMap);
// The distance between the starts of two rows; at least a row's pixels, and within the pixels
// the world holds. 32-bit worlds start with rows padded to 16 bytes.
[[nodiscard]] OSErr setPixRowBytes(PixMapHandle pixMap, int16_t rowBytes);
void getGWorld(GWorldPtr* port, GDHandle* device);
void setGWorld(GWorldPtr port, GDHandle device);
void eraseRect(const Rect* r);  // to white
void moveTo(int16_t h, int16_t v);
void foreColor(int32_t colour);
void textSize(int16_t size);
void textFace(int16_t style);
void drawString(const unsigned char* pascalText);

// ---------------------------------------------------------------------------------------------
// Image compression: 'SVQ1' from 32-bit worlds (every picture intra) and 'rle ' from 1-bit
// worlds, always over the pixel map's whole bounds. compressImage grows the description handle
// to an ImageDescription and fills it; its dataSize is the compressed size, never more than
// getMaxCompressionSize's answer for the same arguments.
[[nodiscard]] OSErr getMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t depth,
                                          CodecQ quality, CodecType codec, int32_t compressor,
                                          int32_t* size);
[[nodiscard]] OSErr compressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality,
                                  CodecType codec, Handle description, char* data);
// Fills an ImageDescription for pictures compressed elsewhere (by a picture compressor on
// another thread).
[[nodiscard]] OSErr fillImageDescription(Handle description, CodecType codec, int16_t width,
                                         int16_t height, CodecQ quality, int32_t dataSize);

// ---------------------------------------------------------------------------------------------
// Picture compressors: the one way to an 'SVQ1' picture, which compressImage takes as well. A
// compressor compresses any number of frames of its size (each side 1 to 4095) at its quality,
// every one intra, so its pictures depend on their frames alone: separate compressors on separate
// threads give the bytes of one compressor on one thread. Frames are A, R, G, B pixels in rows
// rowBytes apart (at least 4 bytes a pixel).
//
// A compressor frame holds a frame converted to the compressor's own form ahead of its
// compression, so that one thread can convert frames while another compresses them; a frame's
// conversion depends on its pixels alone, wherever it runs. A compressor takes frames of its own
// size.
[[nodiscard]] OSErr newPictureCompressor(int width, int height, CodecQ quality,
                                         PictureCompressor* compressor);  // null on failure
void disposePictureCompressor(PictureCompressor compressor);              // null is ignored
// Compresses one flat picture and drops it, so that the compressor's one-time work is done
// before its first frame (at 768 x 576 its encoder zero-fills 16 MB then); the pictures after
// it are the same bytes.
[[nodiscard]] OSErr primePictureCompressor(PictureCompressor compressor);
// The largest picture a compressor of the size gives.
int32_t maxCompressedPictureSize(int width, int height);
// Compresses one frame into out, which has room for capacity bytes; *size receives the picture's
// byte size (0 after a failure). codecErr when the picture would not fit.
[[nodiscard]] OSErr compressFrame(PictureCompressor compressor, const uint8_t* argb, int rowBytes,
                                  uint8_t* out, int32_t capacity, int32_t* size);

[[nodiscard]] OSErr newCompressorFrame(int width, int height, CompressorFrame* frame);
void disposeCompressorFrame(CompressorFrame frame);  // null is ignored
// Converts width x height pixels into the frame.
[[nodiscard]] OSErr prepareCompressorFrame(CompressorFrame frame, const uint8_t* argb,
                                           int rowBytes);
// Compresses a prepared frame, as compressFrame does the pixels it was prepared from.
[[nodiscard]] OSErr compressPreparedFrame(PictureCompressor compressor, CompressorFrame frame,
                                          uint8_t* out, int32_t capacity, int32_t* size);

// ---------------------------------------------------------------------------------------------
// Sound conversion. The converter passes uncompressed 'NONE' samples through unchanged: input and
// output formats must agree in format, channels (1 or 2), sample size (8 or 16 bits) and rate.
// Its info items: 'optd' reads as a 16-bit 0 and may be set to 0 (a null pointer or a pointer
// to a 16-bit 0); 'cpct' takes a pointer to a 16-bit channel count equal to the output's; 'evaw' it
// does not have (siUnknownInfoType: no parameters); 'cmfa' fills a CompressionInfo. convertBuffer
// takes at most the input frames that getBufferSizes gave, so its output fits the output bytes it
// gave.
[[nodiscard]] OSErr soundConverterOpen(const SoundComponentData* input,
                                       const SoundComponentData* output, SoundConverter* converter);
[[nodiscard]] OSErr soundConverterClose(SoundConverter converter);  // null is ignored
[[nodiscard]] OSErr soundConverterGetInfo(SoundConverter converter, OSType selector, void* info);
[[nodiscard]] OSErr soundConverterSetInfo(SoundConverter converter, OSType selector, void* info);
[[nodiscard]] OSErr soundConverterGetBufferSizes(SoundConverter converter,
                                                 uint32_t inputBytesTarget, uint32_t* inputFrames,
                                                 uint32_t* inputBytes, uint32_t* outputBytes);
[[nodiscard]] OSErr soundConverterBeginConversion(SoundConverter converter);
[[nodiscard]] OSErr soundConverterConvertBuffer(SoundConverter converter, const void* input,
                                                uint32_t inputFrames, void* output,
                                                uint32_t* outputFrames, uint32_t* outputBytes);
[[nodiscard]] OSErr soundConverterEndConversion(SoundConverter converter, void* output,
                                                uint32_t* outputFrames, uint32_t* outputBytes);
// Packing of uncompressed samples: one frame per packet, bytes per packet = bytes per sample.
[[nodiscard]] OSErr getCompressionInfo(int16_t compressionID, OSType format, int16_t numChannels,
                                       int16_t sampleSize, CompressionInfo* info);

// ---------------------------------------------------------------------------------------------
// Test seams.
// Creates a movie whose "file" is a memory block, for tests that look at the bytes.
[[nodiscard]] OSErr createMovieInMemory(int16_t* fileRef, Movie* movie);
// The bytes of a memory movie file so far; valid until the next write or its close.
const uint8_t* memoryMovieBytes(int16_t fileRef, std::size_t* size);
// Fixes the creation time written into movies (seconds since 1904); unfix with fixed = false.
void fixMovieClock(bool fixed, uint32_t secondsSince1904 = 0);
// Writes to movie files fail once a file holds more than this many bytes; -1 turns it off.
void failMovieWritesAfter(int64_t bytes);
// Offsets and sizes above this many bytes use 64-bit fields (default 0xFFFFFFFF), so that a small
// file can show the layout of a file over 4 GiB.
void setLargeFileThreshold(uint64_t bytes);

}  // namespace qt
