#pragma once
// A pipe that the plug-in, loaded into this process, writes its progress lines to: while the
// write end is open it is named in an environment variable (a descriptor number on POSIX, a
// handle number on Windows), and a thread of the caller's reads the other end.
#include <cstddef>

class ProgressPipe {
  public:
    explicit ProgressPipe(const char* variable);
    ~ProgressPipe();
    ProgressPipe(const ProgressPipe&) = delete;
    ProgressPipe& operator=(const ProgressPipe&) = delete;

    bool isOpen() const;
    // Blocks until bytes come; their count, 0 once the write end is closed and all is read, -1
    // on a failure.
    long read(char* buffer, std::size_t size);
    // Removes the variable and closes the write end, which ends the reader's reads.
    void closeWriteEnd();

  private:
    const char* variable;
    long long readEnd = -1;
    long long writeEnd = -1;
};
