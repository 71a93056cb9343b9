#pragma once
// Sound files for libsndfile, opened through the system's file seam (system/files.h) and read or
// written through libsndfile's virtual I/O over that stream. libsndfile's own sf_open takes a
// narrow path, which Windows reads in the ANSI code page; the seam reaches every system's files
// the same way as each other file of the tool does, with the same code on every system.
#include <sndfile.h>

#include <cstdio>
#include <string>

class SoundFile {
  public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens the file at `path` (a file of the file system, as openInputFile takes) and reads its
    // header into `info`. "" or the reason it cannot be read.
    std::string openForReading(const std::string& path, SF_INFO& info);
    // Creates or truncates the file at `path` and writes a header of `info`'s format. "" or the
    // reason it cannot be written.
    std::string openForWriting(const std::string& path, SF_INFO& info);

    SNDFILE* get() const { return sound; }
    // libsndfile's reason for the last failure of this file.
    std::string failure() const;
    // Finishes the file (for a written one, its header's sizes and every byte on their way to
    // the file) and closes it. "" or the reason it failed.
    std::string close();

  private:
    std::string openStream(std::FILE* opened, int mode, SF_INFO& info);

    std::FILE* stream = nullptr;
    SNDFILE* sound = nullptr;
};
