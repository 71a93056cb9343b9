/*
 * Lets libsndfile work on a C stream through a table of callbacks. Either open function gets the
 * stream, and openStream keeps it and hands it to libsndfile as the user pointer that each
 * callback receives back. The sound handle works through the stream, so it is closed first, both
 * in close() and in the destructor.
 */
#include "sound_file.h"

#include <cerrno>
#include <cstring>

#include "system/files.h"

namespace {

std::FILE* streamOf(void* user) {
    return static_cast<std::FILE*>(user);
}

sf_count_t streamLength(void* user) {
    std::FILE* f = streamOf(user);
    const off_t at = ftello(f);
    if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    // The position is put back after measuring, since a length query must not move the place of
    // the next read or write.
    const off_t end = ftello(f);
    return fseeko(f, at, SEEK_SET) == 0 ? end : -1;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    std::FILE* f = streamOf(user);
    if (fseeko(f, static_cast<off_t>(offset), whence) != 0) return -1;
    // libsndfile expects the new position here, while fseeko returns only 0 on success.
    return ftello(f);
}

sf_count_t streamRead(void* to, sf_count_t count, void* user) {
    return static_cast<sf_count_t>(
        std::fread(to, 1, static_cast<std::size_t>(count), streamOf(user)));
}

sf_count_t streamWrite(const void* from, sf_count_t count, void* user) {
    return static_cast<sf_count_t>(
        std::fwrite(from, 1, static_cast<std::size_t>(count), streamOf(user)));
}

sf_count_t streamTell(void* user) {
    return ftello(streamOf(user));
}

SF_VIRTUAL_IO streamIo = {streamLength, streamSeek, streamRead, streamWrite, streamTell};

}  // namespace

// Errors are dropped here; a writer that must know the file is complete calls close() first, which
// leaves both pointers null.
SoundFile::~SoundFile() {
    if (sound != nullptr) sf_close(sound);
    if (stream != nullptr) std::fclose(stream);
}

std::string SoundFile::openStream(std::FILE* opened, int mode, SF_INFO& info) {
    // Kept before the open is tried, so that the stream is still closed when libsndfile refuses
    // it.
    stream = opened;
    sound = sf_open_virtual(&streamIo, mode, &info, stream);
    if (sound == nullptr) return sf_strerror(nullptr);
    return "";
}

std::string SoundFile::openForReading(const std::string& path, SF_INFO& info) {
    int error = 0;
    std::FILE* opened = openInputFile(path, &error);
    if (opened == nullptr) {
        return error == inputNotAFile ? "it is not a file" : std::strerror(error);
    }
    return openStream(opened, SFM_READ, info);
}

std::string SoundFile::openForWriting(const std::string& path, SF_INFO& info) {
    // Read as well: libsndfile reads back what it wrote as it finishes a header.
    std::FILE* opened = openFile(path, "wb+");
    if (opened == nullptr) return std::strerror(errno);
    return openStream(opened, SFM_WRITE, info);
}

std::string SoundFile::failure() const {
    return sf_strerror(sound);
}

std::string SoundFile::close() {
    std::string reason;
    if (sound != nullptr) {
        // The handle is gone after sf_close, so the text comes from the returned code.
        if (const int code = sf_close(sound); code != 0) reason = sf_error_number(code);
        sound = nullptr;
    }
    if (stream != nullptr) {
        // Buffered bytes may reach the disk only now, so a full disk can show up here; an earlier
        // reason is kept.
        if (std::fclose(stream) != 0 && reason.empty()) reason = std::strerror(errno);
        stream = nullptr;
    }
    return reason;
}
