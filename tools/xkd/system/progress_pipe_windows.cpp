/*
 * Keeps the two pipe handles as integers, with -1 for none, and names the write end in the
 * environment as a decimal number. If CreatePipe fails, the variable is not set.
 */
#include "system/progress_pipe.h"

#include <windows.h>

#include <cstdlib>
#include <string>

ProgressPipe::ProgressPipe(const char* name) : variable(name) {
    HANDLE reads = nullptr, writes = nullptr;
    if (!CreatePipe(&reads, &writes, nullptr, 0)) return;
    readEnd = reinterpret_cast<intptr_t>(reads);
    writeEnd = reinterpret_cast<intptr_t>(writes);
    _putenv_s(variable, std::to_string(reinterpret_cast<uintptr_t>(writes)).c_str());
}

ProgressPipe::~ProgressPipe() {
    closeWriteEnd();
    if (readEnd >= 0) CloseHandle(reinterpret_cast<HANDLE>(readEnd));
}

bool ProgressPipe::isOpen() const {
    return readEnd >= 0;
}

long ProgressPipe::read(char* buffer, std::size_t size) {
    DWORD n = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(readEnd), buffer, DWORD(size), &n, nullptr))
        return static_cast<long>(n);
    // A broken pipe means that the write end is closed and everything was read, which is the
    // ordinary end.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void ProgressPipe::closeWriteEnd() {
    if (writeEnd < 0) return;
    // An empty value makes _putenv_s remove the variable.
    _putenv_s(variable, "");
    CloseHandle(reinterpret_cast<HANDLE>(writeEnd));
    writeEnd = -1;
}
