#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "system/file_replacement.h"
#include "system/process_guard.h"

namespace {

// The path lives in a fixed buffer, so the handler touches nothing that could be moving.
char folderToRemove[4096];
volatile sig_atomic_t removalArmed = 0;

// The private folder holds only this run's files: the movie, and in the instant between a
// file's link under a hidden name and its rename into place, that hidden name, which only the
// writer knows. So every entry goes, read with the system call itself (no allocation: this runs
// in a signal handler); unlinking while reading may hide an entry from one pass, not from the next.
void removeEntriesOf(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) static char entries[4096];
    for (bool removed = true; removed;) {
        removed = false;
        lseek(fd, 0, SEEK_SET);
        for (ssize_t size; (size = getdents64(fd, entries, sizeof entries)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                removed = unlinkat(fd, name, 0) == 0 || removed;
            }
        }
    }
    close(fd);
}

extern "C" void removeAndEnd(int signal) {
    removeHiddenReplacements();
    if (removalArmed != 0) {
        removeEntriesOf(folderToRemove);
        rmdir(folderToRemove);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

bool copyPath(const std::string& from, char (&to)[4096]) {
    if (from.size() >= sizeof to) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

void tieChildrenToThisProcess() {}

void endWithParent(long parent) {
    // SIGKILL: an export whose batch is gone has nobody to report to; its movie was never in place
    // (the private folder it leaves is removed by the next run there).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(parent)) _exit(1);
}

long currentProcessId() {
    return static_cast<long>(getpid());
}

void removeHiddenFilesOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    // One stop at a time: a second signal waits while the first one's removal runs.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // as a shell's background job, say
        sigaction(signal, &action, nullptr);
    }
}

void removeOnStopSignals(const std::string& /*file: in the folder*/, const std::string& folder) {
    removalArmed = 0;
    if (folder.empty() || !copyPath(folder, folderToRemove)) return;
    removalArmed = 1;
    removeHiddenFilesOnStopSignals();
}

namespace {
sigset_t beforeHold;
}

void holdStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &beforeHold);
}

void releaseStopSignals() {
    pthread_sigmask(SIG_SETMASK, &beforeHold, nullptr);
}
