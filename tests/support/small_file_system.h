#pragma once
// A file system of a few kilobytes, for the paths a full disk takes: a tmpfs mounted on a fresh
// temporary directory, which needs root. Elsewhere mounted() is false and the test skips itself
// with a message.
#include <string>

#include "support/file_fixtures.h"

class SmallFileSystem {
  public:
    explicit SmallFileSystem(long bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return isMounted; }
    const std::string& path() const { return directory.path(); }
    std::string file(const std::string& name) const { return directory.file(name); }

  private:
    TemporaryDirectory directory;
    bool isMounted = false;
};

#define SKIP_WITHOUT_SMALL_FILE_SYSTEM(fs)                                 \
    if (!(fs).mounted())                                                   \
    GTEST_SKIP() << "a full file system needs a tmpfs mount, which needs " \
                    "root"
