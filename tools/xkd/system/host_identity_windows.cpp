#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "system/host_identity.h"
#include "system/wide_paths.h"

namespace {

// The process `pid` while it runs, else nullptr.
HANDLE runningProcess(long pid, bool& doubt) {
    doubt = false;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (process == nullptr) {
        // No such process is ERROR_INVALID_PARAMETER; a process of another user refuses us.
        doubt = GetLastError() != ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // A process that has ended keeps its number while a handle to it stays open.
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
        CloseHandle(process);
        return nullptr;
    }
    return process;
}

std::string creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return "";
    return std::to_string(uint64_t(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

}  // namespace

std::string hostName() {
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "localhost";
    std::string text = narrowText(std::wstring(name, size));
    // A host name goes into file names: no separator may stay.
    for (char& c : text) {
        if (c == '/' || c == '\\') c = '_';
    }
    return text;
}

const char* processNumbering() {
    return "windows";
}

std::string processStart(long pid) {
    bool doubt = false;
    HANDLE process = pid > 0 ? runningProcess(pid, doubt) : nullptr;
    if (process == nullptr) return "";
    const std::string start = creationTime(process);
    CloseHandle(process);
    return start;
}

bool processIsAlive(long pid, const std::string& start) {
    if (pid <= 0) return false;
    bool doubt = false;
    HANDLE process = runningProcess(pid, doubt);
    // A process we may not look at is taken as alive: a claim is never taken on a doubt.
    if (process == nullptr) return doubt;
    const std::string now = creationTime(process);
    CloseHandle(process);
    return now.empty() || start.empty() || now == start;
}

std::string slurmTask() {
    return "";
}

bool inSlurmJobWithoutSupport() {
    for (const char* name : {"SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}
