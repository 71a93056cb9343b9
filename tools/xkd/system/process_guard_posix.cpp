#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "system/process_guard.h"

namespace {

// The paths live in fixed buffers, so the handler touches nothing that could be moving.
char fileToRemove[4096];
char folderToRemove[4096];
volatile sig_atomic_t removalArmed = 0;

extern "C" void removeAndEnd(int signal) {
    if (removalArmed != 0) {
        unlink(fileToRemove);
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

void removeOnStopSignals(const std::string& file, const std::string& folder) {
    removalArmed = 0;
    if (folder.empty() || !copyPath(file, fileToRemove) || !copyPath(folder, folderToRemove))
        return;
    removalArmed = 1;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // as a shell's background job, say
        sigaction(signal, &action, nullptr);
    }
}
