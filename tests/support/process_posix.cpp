// The tests' system side on POSIX: programs spawned with their output streams in files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/file_fixtures.h"
#include "support/process.h"

// Runs a program to its end with its output streams in files and reads them back afterwards, so a
// child that writes much to both never blocks on a full pipe. The other functions act on the
// system directly: environment variables, a directory's mode or a mount over it, a file's lock.
// WriteRefusal's constructor records whether it mounted, and its destructor goes by that to undo
// the right one.
extern char** environ;

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& stdinPath, const std::string& cwd) {
    const TemporaryDirectory outputs;
    const std::string out = outputs.file("out"), err = outputs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string input = stdinPath.empty() ? "/dev/null" : stdinPath;
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so a relative stdinPath is opened from this process's
    // directory, before the child moves to cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wait = 0;
        rusage usage{};
        if (wait4(pid, &wait, 0, &usage) == pid) {
            // A child ended by a signal leaves run.status at its initial value, as a failed start
            // does.
            if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
            run.peakBytes = usage.ru_maxrss * 1024;  // Linux counts it in KiB
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = wholeFile(out);
    run.err = wholeFile(err);
    return run;
}

void setEnvironment(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

WriteRefusal::WriteRefusal(const std::string& path) : directory(path) {
    if (geteuid() == 0) {
        isMounted = mount("xkd-test", directory.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                          "size=4096") == 0;
        isRefused = isMounted;
        return;
    }
    chmod(directory.c_str(), 0500);
    isRefused = access(directory.c_str(), W_OK) != 0;
}

WriteRefusal::~WriteRefusal() {
    if (isMounted) {
        umount2(directory.c_str(), MNT_DETACH);
    } else {
        chmod(directory.c_str(), 0700);
    }
}

bool isHiddenReplacementName(const std::string& name) {
    // Five characters of prefix and six more: ".xkd-dead01" passes, ".xkd-abc" with 8 does not.
    return name.size() == 11 && name.rfind(".xkd-", 0) == 0;
}

bool heldByItsWriter(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // An flock lock belongs to one opening of the file, so this new one conflicts even with a lock
    // this same process holds.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}
