/*
 * Mounts a size-limited tmpfs over the temporary directory when run as root, and detaches it on
 * destruction.
 */
#include "support/small_file_system.h"

#include <sys/mount.h>
#include <unistd.h>

SmallFileSystem::SmallFileSystem(long bytes) {
    if (geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    isMounted = mount("xkd-test", directory.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                      options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // Runs before the directory member is destroyed; MNT_DETACH works even while files are open.
    if (isMounted) umount2(directory.path().c_str(), MNT_DETACH);
}
