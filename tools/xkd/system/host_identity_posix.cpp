#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system/host_identity.h"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string text = name;
    // A host name goes into file names: no separator may stay.
    for (char& c : text) {
        if (c == '/' || c == '\\') c = '_';
    }
    return text;
}

const char* processNumbering() {
    return "posix";
}

std::string processStart(long pid) {
    // Field 22 of /proc/PID/stat, counted after the command name, whose parentheses may hold
    // spaces and parentheses of their own. A process that has ended but is not yet waited for
    // (state Z) has no start any more.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return "";
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return "";
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X")) return "";
        if (i == 22) return field;
    }
    return "";
}

bool processIsAlive(long pid, const std::string& start) {
    if (pid <= 0) return false;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // Without /proc the number alone answers, as alive: a claim is never taken on a doubt.
    if (!stat) return true;
    const std::string now = processStart(pid);
    return !now.empty() && (start.empty() || now == start);
}

std::string slurmTask() {
    const std::string array = variable("SLURM_ARRAY_JOB_ID");
    if (!array.empty()) return array + "_" + variable("SLURM_ARRAY_TASK_ID");
    return variable("SLURM_JOB_ID");
}

bool inSlurmJobWithoutSupport() {
    return false;
}
