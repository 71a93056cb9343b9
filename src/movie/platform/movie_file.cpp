// Movie files. A file begins with its file type atom and the media data atom, whose samples are
// appended as the tracks add them; addMovieResource closes the media data and writes the movie
// atom after it, QuickTime's own order when a movie is stored after its media:
//
//   ftyp 'qt  ' 0x20050300 'qt  '      20 bytes
//   wide                                8 bytes, free space the media data header may grow into
//   mdat                                8-byte header, then every sample, track after track
//   moov
//
// When the media data outgrows 32 bits, its header is rewritten over the free atom as size 1, the
// type and a 64-bit size, and readers see one 64-bit media data atom.
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "files/directories.h"
#include "movie/platform/atom_writer.h"
#include "movie/platform/movie_model.h"
#include "system/clock.h"
#include "system/files.h"

namespace qt {
namespace {

constexpr uint32_t quickTimeBrand = 0x71742020;  // 'qt  '
constexpr uint32_t brandVersion = 0x20050300;
constexpr uint32_t secondsFrom1904To1970 = 2082844800u;

std::array<std::unique_ptr<MovieFile>, 16> openMovieFiles;
bool clockFixed = false;
uint32_t fixedClock = 0;
uint64_t largeThreshold = 0xFFFFFFFFu;

// The one reading of the clock: the creation time of a movie. Seconds since 1904 wrap in 2040,
// as the 32-bit fields of the movie header do.
uint32_t movieClock() {
    if (clockFixed) return fixedClock;
    return static_cast<uint32_t>(static_cast<uint64_t>(currentTimeSeconds()) +
                                 secondsFrom1904To1970);
}

MovieFile* fileFor(int16_t fileRef) {
    if (fileRef < 1 || fileRef > int16_t(openMovieFiles.size())) return nullptr;
    return openMovieFiles[std::size_t(fileRef - 1)].get();
}

void writeFileStart(MovieFile& file) {
    AtomWriter out(*file.sink);
    const uint64_t ftyp = out.begin(fourCc("ftyp"));
    out.u32(quickTimeBrand);
    out.u32(brandVersion);
    out.u32(quickTimeBrand);
    out.end(ftyp, 20);
    file.mdatStart = file.sink->position();
    out.end(out.begin(fourCc("wide")), 8);
    out.u32(0);  // media data size, patched by addMovieResource
    out.u32(fourCc("mdat"));
}

// Enters a started file into the table with a new movie; the file's sink is already open.
OSErr openMovie(std::unique_ptr<MovieFile> file, int16_t* fileRef, Movie* movie) {
    std::size_t slot = 0;
    while (slot < openMovieFiles.size() && openMovieFiles[slot] != nullptr) ++slot;
    if (slot == openMovieFiles.size()) return tmfoErr;
    writeFileStart(*file);
    if (file->sink->status() != noErr) return file->sink->status();
    MovieRecord* record = new (std::nothrow) MovieRecord;
    if (record == nullptr) return memFullErr;
    record->file = file.get();
    record->creationTime = movieClock();
    file->movie = record;
    openMovieFiles[slot] = std::move(file);
    *fileRef = static_cast<int16_t>(slot + 1);
    *movie = record;
    return noErr;
}

OSErr statusOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return fnfErr;
        case EEXIST:
            return dupFNErr;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return permErr;
        case ENAMETOOLONG:
            return bdNamErr;
        default:
            return ioErr;
    }
}

void finishMediaData(MovieFile& file) {
    ByteSink& sink = *file.sink;
    const uint64_t end = sink.position();
    const uint64_t compactSize = end - (file.mdatStart + 8);
    if (compactSize <= largeThreshold && compactSize <= UINT32_MAX) {
        sink.patchUint32(file.mdatStart + 8, static_cast<uint32_t>(compactSize));
        return;
    }
    const uint64_t wideSize = end - file.mdatStart;
    uint8_t header[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int i = 0; i < 8; ++i) header[8 + i] = uint8_t(wideSize >> (56 - 8 * i));
    sink.patch(file.mdatStart, header, sizeof header);
}

}  // namespace

void fixMovieClock(bool fixed, uint32_t secondsSince1904) {
    clockFixed = fixed;
    fixedClock = secondsSince1904;
}

void setLargeFileThreshold(uint64_t bytes) {
    largeThreshold = bytes;
}
uint64_t largeFileThreshold() {
    return largeThreshold;
}

OSErr copyCToPascal(const char* text, Str255 out) {
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length > 255) {
        out[0] = 0;
        return bdNamErr;
    }
    out[0] = static_cast<unsigned char>(length);
    if (length > 0) std::memcpy(out + 1, text, length);
    return noErr;
}

OSErr makeFileSpec(int16_t vRefNum, int32_t parID, const unsigned char* pascalPath, FSSpec* spec) {
    if (spec == nullptr) return paramErr;
    spec->vRefNum = vRefNum;
    spec->parID = parID;
    spec->name[0] = 0;
    if (pascalPath == nullptr || pascalPath[0] == 0) return bdNamErr;
    std::memcpy(spec->name, pascalPath, std::size_t(pascalPath[0]) + 1);
    return noErr;
}

OSErr createMovieFile(const FSSpec* spec, OSType creator, int16_t scriptTag, int32_t createFlags,
                      int16_t* fileRef, Movie* movie) {
    if (fileRef == nullptr || movie == nullptr) return paramErr;
    *fileRef = 0;
    *movie = nullptr;
    if (!moviesEntered()) return movieToolboxUninitialized;
    if (spec == nullptr || spec->name[0] == 0) return bdNamErr;
    const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    return createMovieFileAtPath(path, creator, scriptTag, createFlags, fileRef, movie);
}

OSErr createMovieFileAtPath(const std::string& path, OSType /*creator: no file types here*/,
                            int16_t /*scriptTag*/, int32_t createFlags, int16_t* fileRef,
                            Movie* movie) {
    if (fileRef == nullptr || movie == nullptr) return paramErr;
    *fileRef = 0;
    *movie = nullptr;
    if (!moviesEntered()) return movieToolboxUninitialized;
    if (path.empty()) return bdNamErr;
    const std::string target = systemPath(path);
    const bool mayReplace = (createFlags & createMovieFileDeleteCurFile) != 0;
    PathKind kind = PathKind::missing;
    if (const int error = pathKind(target, &kind)) return statusOfErrno(error);
    if (!mayReplace && kind != PathKind::missing) return dupFNErr;
    auto file = std::unique_ptr<MovieFile>(new (std::nothrow) MovieFile);
    if (file == nullptr) return memFullErr;
    if (const int error = file->replacement.open(target)) return statusOfErrno(error);
    file->mayReplace = mayReplace;
    FileSink* sink = new (std::nothrow) FileSink(file->replacement.stream());
    if (sink == nullptr) return memFullErr;  // the replacement removes its file
    file->sink.reset(sink);
    return openMovie(std::move(file), fileRef, movie);
}

OSErr createMovieInMemory(int16_t* fileRef, Movie* movie) {
    if (fileRef == nullptr || movie == nullptr) return paramErr;
    *fileRef = 0;
    *movie = nullptr;
    if (!moviesEntered()) return movieToolboxUninitialized;
    auto file = std::unique_ptr<MovieFile>(new (std::nothrow) MovieFile);
    MemorySink* sink = file == nullptr ? nullptr : new (std::nothrow) MemorySink(true);
    if (sink == nullptr) return memFullErr;
    file->sink.reset(sink);
    file->memory = sink;
    return openMovie(std::move(file), fileRef, movie);
}

const uint8_t* memoryMovieBytes(int16_t fileRef, std::size_t* size) {
    const MovieFile* file = fileFor(fileRef);
    if (file == nullptr || file->memory == nullptr) {
        if (size != nullptr) *size = 0;
        return nullptr;
    }
    if (size != nullptr) *size = static_cast<std::size_t>(file->memory->position());
    return file->memory->data();
}

OSErr addMovieResource(Movie movie, int16_t fileRef, int16_t* resId,
                       const unsigned char* /*resName: movies carry no name*/) {
    if (movie == nullptr || movie->file == nullptr) return invalidMovie;
    MovieFile* file = fileFor(fileRef);
    if (file == nullptr || file != movie->file) return rfNumErr;
    if (movie->stored) return paramErr;
    ByteSink& sink = *file->sink;
    finishMediaData(*file);
    if (const OSErr status = writeMovieAtom(sink, *movie)) return status;
    sink.flush();
    if (sink.status() != noErr) return sink.status();
    movie->stored = true;
    file->complete = true;
    if (resId != nullptr) *resId = movieInDataForkResID;
    return noErr;
}

OSErr closeMovieFile(int16_t fileRef) {
    MovieFile* file = fileFor(fileRef);
    if (file == nullptr) return rfNumErr;
    OSErr status = file->sink->status();
    if (file->memory == nullptr) {
        // Only a whole movie takes the file's place; anything less is removed with its sink.
        if (status == noErr && file->complete) {
            const int error = file->replacement.commit(file->mayReplace);
            if (error != 0) status = error == EEXIST ? dupFNErr : statusOfErrno(error);
        }
        file->replacement.discard();
    }
    if (file->movie != nullptr) file->movie->file = nullptr;
    openMovieFiles[std::size_t(fileRef - 1)].reset();
    return status;
}

void disposeMovie(Movie movie) {
    if (movie == nullptr) return;
    if (movie->file != nullptr) movie->file->movie = nullptr;
    delete movie;
}

}  // namespace qt
