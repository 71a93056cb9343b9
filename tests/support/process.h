#pragma once
// What differs between systems for the tests themselves: running a program (runTool in
// file_fixtures.h, process_posix.cpp and process_windows.cpp), this process's environment, a
// directory that refuses writes, and the hidden files of file replacements.
#include <cstdlib>
#include <optional>
#include <string>

// The whole content of the file at path, "" when it cannot be read.
std::string wholeFile(const std::string& path);

// Sets an environment variable of this process, or removes it when value is nullptr.
void setEnvironment(const char* name, const char* value);

// Sets an environment variable (removes it, given nullptr) for as long as it lives, then gives it
// back what it held before, so a test sees the same environment whoever runs it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) saved_ = before;
        setEnvironment(name, value);
    }
    ~ScopedEnvironment() { setEnvironment(name_, saved_ ? saved_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Makes an empty directory of the test's own refuse new files for as long as it lives. A user is
// refused by the directory's mode; root, whom no mode stops, by a read-only file system mounted
// on it. refused() is false where the system cannot refuse this process (Windows, whose
// directories take no such mode, or root without the right to mount), and the test skips.
class WriteRefusal {
  public:
    explicit WriteRefusal(const std::string& directory);
    ~WriteRefusal();
    WriteRefusal(const WriteRefusal&) = delete;
    WriteRefusal& operator=(const WriteRefusal&) = delete;

    bool refused() const { return isRefused; }

  private:
    std::string directory;
    bool isRefused = false;
    bool isMounted = false;
};

// Whether `name` is one that a file replacement gives its hidden file: ".xkd-" and six more
// characters on POSIX systems, ".xkd-PROCESS-TICKS.tmp" on Windows.
bool isHiddenReplacementName(const std::string& name);

// Whether a live writer holds the file at path, as a sweep for dead runs' files sees it: locked
// (flock) on POSIX systems, open without delete sharing on Windows.
bool heldByItsWriter(const std::string& path);
