#include <windows.h>

#include <cstring>
#include <string>

#include "system/file_replacement.h"
#include "system/process_guard.h"
#include "system/wide_paths.h"

namespace {

HANDLE batchJob = nullptr;
std::wstring fileToRemove;
std::wstring folderToRemove;

BOOL WINAPI removeAndEnd(DWORD /*event*/) {
    removeHiddenReplacements();
    if (!folderToRemove.empty()) {
        DeleteFileW(fileToRemove.c_str());
        RemoveDirectoryW(folderToRemove.c_str());
    }
    return FALSE;  // the next handler, the system's, ends the process
}

}  // namespace

// The batch puts itself into a job that kills every process in it when its last handle closes,
// which is when the batch ends; the exports it starts are in the job from their start.
void tieChildrenToThisProcess() {
    if (batchJob != nullptr) return;
    batchJob = CreateJobObjectW(nullptr, nullptr);
    if (batchJob == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(batchJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(batchJob, GetCurrentProcess());
}

void endWithParent(long /*parent: the job object ends the export*/) {}

long currentProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

void removeHiddenFilesOnStopSignals() {
    static const bool added = SetConsoleCtrlHandler(removeAndEnd, TRUE) != 0;
    (void)added;
}

void removeOnStopSignals(const std::string& file, const std::string& folder) {
    fileToRemove = folder.empty() ? std::wstring() : widePath(file);
    folderToRemove = folder.empty() ? std::wstring() : widePath(folder);
    removeHiddenFilesOnStopSignals();
}

void holdStopSignals() {}
void releaseStopSignals() {}
