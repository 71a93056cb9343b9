#include "system/processes.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "system/wide_paths.h"

namespace {

// The console's interrupt (Ctrl-C, Ctrl-Break) or its closing, noted as the POSIX side notes
// SIGINT; the handler runs on a thread of its own, so it may wake the waiting batch directly.
constexpr int interruptRequest = 2;
// Atomic because the console handler's thread writes it while the batch reads it.
std::atomic<int> stopRequested{0};
// A console handler is given no context, so these lead it to the State of the living
// ExportProcesses; both are null when there is none.
std::mutex* waitingLock = nullptr;
std::condition_variable* waitingBatch = nullptr;

BOOL WINAPI noteStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Set before the lock is taken: a batch that is just checking its condition either sees the
    // new value or is already asleep when notify_all comes, so the wake-up cannot be lost.
    stopRequested = interruptRequest;
    if (waitingLock != nullptr) {
        std::lock_guard<std::mutex> hold(*waitingLock);
        waitingBatch->notify_all();
    }
    return TRUE;
}

// The process's environment with the variables replaced, as a block for CreateProcessW.
std::wstring environmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
            const std::wstring entry = e;
            // Names that start with '=' are the shell's per-drive directories: kept.
            const std::size_t equals = entry.find(L'=', 1);
            // "=C:=C:\work" is searched from index 1, finds '=' at 3 and gives the name "=C:". A
            // search from 0 would give an empty name.
            const std::wstring name = entry.substr(0, equals);
            bool replaced = false;
            for (const auto& [n, v] : variables)
                replaced = replaced || _wcsicmp(n.c_str(), name.c_str()) == 0;
            // Names are compared without regard to case, as Windows treats them: setting Path
            // replaces an inherited PATH.
            if (!replaced) block += entry + L'\0';
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [n, v] : variables) block += n + L'=' + v + L'\0';
    // Each entry ends with its own null; this further one ends the block.
    block += L'\0';
    return block;
}

// The entry stays in the list after the process ends, so that later numbers do not shift; running
// then tells that its handle is closed.
struct Child {
    HANDLE process = nullptr;
    std::thread readers[2];  // standard error, progress
    bool running = false;
};

}  // namespace

// The readers touch lock, arrived and outputs, never children. They use this State until they end,
// so each must be joined before it is destroyed.
struct ExportProcesses::State {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<ProcessOutput> outputs;
    std::deque<Child> children;
};

ExportProcesses::ExportProcesses() : state(new State) {
    stopRequested = 0;
    // The pointers are set before the handler is registered, so its first call already finds them.
    waitingLock = &state->lock;
    waitingBatch = &state->arrived;
    SetConsoleCtrlHandler(noteStop, TRUE);
}

ExportProcesses::~ExportProcesses() {
    for (std::size_t i = 0; i < state->children.size(); ++i) {
        // The handler is still registered here, so another Ctrl-C during the clearing away is
        // noted and does not cut it short.
        if (state->children[i].running) stop(static_cast<int>(i));
    }
    SetConsoleCtrlHandler(noteStop, FALSE);
    std::lock_guard<std::mutex> hold(state->lock);
    waitingLock = nullptr;
    waitingBatch = nullptr;
}

int ExportProcesses::start(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& variables,
                           const char* progressVariable, std::string& error,
                           const std::string& standardOutput) {
    // The file named for its standard output is emptied, as the POSIX side opens it (O_TRUNC);
    // it is shared whole, so that its writer may go on holding it meanwhile.
    const bool intoFile = !standardOutput.empty();
    SECURITY_ATTRIBUTES inheritedOutput{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE output =
        CreateFileW(intoFile ? widePath(standardOutput).c_str() : L"NUL", GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritedOutput,
                    intoFile ? TRUNCATE_EXISTING : OPEN_EXISTING, 0, nullptr);
    if (intoFile && output == INVALID_HANDLE_VALUE) {
        error = "cannot open " + standardOutput + " for its output (system error " +
                std::to_string(GetLastError()) + ")";
        return -1;
    }
    // Pipes whose write ends the process inherits and whose read ends it does not.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reads[2] = {nullptr, nullptr}, writes[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        if (!CreatePipe(&reads[k], &writes[k], &inherited, 0) ||
            !SetHandleInformation(reads[k], HANDLE_FLAG_INHERIT, 0)) {
            error = "cannot make a pipe (system error " + std::to_string(GetLastError()) + ")";
            for (HANDLE h : {reads[0], reads[1], writes[0], writes[1]})
                if (h != nullptr) CloseHandle(h);
            if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
            return -1;
        }
    }

    wchar_t self[32768];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    std::wstring line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += L' ';
        appendQuotedArgument(line, wideText(args[i]));
    }
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    wide.emplace_back(wideText(progressVariable),
                      std::to_wstring(reinterpret_cast<uintptr_t>(writes[1])));
    for (const auto& [n, v] : variables) wide.emplace_back(wideText(n), wideText(v));
    std::wstring environment = environmentBlock(wide);

    // Only these three handles are handed down, whatever else of ours is inheritable.
    HANDLE handedDown[3] = {writes[0], writes[1], output};
    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<char> attributeList(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList.data());
    const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
                        UpdateProcThreadAttribute(
                            attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handedDown,
                            output != INVALID_HANDLE_VALUE ? sizeof handedDown : 2 * sizeof(HANDLE),
                            nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output != INVALID_HANDLE_VALUE ? output : nullptr;
    startup.StartupInfo.hStdError = writes[0];
    startup.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION started{};
    const BOOL created =
        selfLength > 0 && selfLength < std::size(self) &&
        CreateProcessW(self, line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                       environment.data(), nullptr, &startup.StartupInfo, &started);
    const DWORD failure = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    CloseHandle(writes[0]);
    CloseHandle(writes[1]);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!created) {
        CloseHandle(reads[0]);
        CloseHandle(reads[1]);
        error = "cannot start its export (system error " + std::to_string(failure) + ")";
        return -1;
    }
    CloseHandle(started.hThread);

    std::lock_guard<std::mutex> hold(state->lock);
    const int number = static_cast<int>(state->children.size());
    Child& child = state->children.emplace_back();
    child.process = started.hProcess;
    child.running = true;
    for (int k = 0; k < 2; ++k) {
        child.readers[k] = std::thread([this, number, k, pipe = reads[k]] {
            char buffer[4096];
            // The export writes its standard error in text mode, each line ending "\r\n"; the
            // batch passes the lines on through its own text-mode stream, which adds the "\r"
            // again, so a "\r" before "\n" is dropped here (one that ends a read is held back
            // until the next byte shows what it is).
            bool heldReturn = false;
            for (;;) {
                DWORD n = 0;
                const bool read = ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0;
                ProcessOutput out;
                out.process = number;
                out.progress = k == 1;
                if (read && k == 1) out.bytes.assign(buffer, n);
                if (read && k == 0) {
                    for (DWORD i = 0; i < n; ++i) {
                        if (heldReturn && buffer[i] != '\n') out.bytes += '\r';
                        heldReturn = buffer[i] == '\r';
                        if (!heldReturn) out.bytes += buffer[i];
                    }
                }
                if (!read && heldReturn) out.bytes += '\r';
                out.closed = !read;
                std::lock_guard<std::mutex> holdQueue(state->lock);
                state->outputs.push_back(std::move(out));
                state->arrived.notify_all();
                if (!read) break;
            }
            CloseHandle(pipe);
        });
    }
    return number;
}

bool ExportProcesses::wait(std::vector<ProcessOutput>& outputs) {
    std::unique_lock<std::mutex> hold(state->lock);
    state->arrived.wait(hold, [&] { return stopRequested != 0 || !state->outputs.empty(); });
    // A stop comes before output that is already queued; that output stays in the queue.
    if (stopRequested != 0) return false;
    for (ProcessOutput& out : state->outputs) outputs.push_back(std::move(out));
    state->outputs.clear();
    return true;
}

ProcessEnd ExportProcesses::finish(int process) {
    Child& c = state->children.at(std::size_t(process));
    // The readers end once the write ends are closed. A thread that was already joined is no
    // longer joinable and is passed over.
    for (std::thread& reader : c.readers)
        if (reader.joinable()) reader.join();
    WaitForSingleObject(c.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(c.process, &code);
    CloseHandle(c.process);
    c.running = false;
    ProcessEnd end;
    // Exit statuses from 0xC0000000 up are the exceptions that ended a process.
    if (code >= 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        end.how = text;
    } else {
        end.exited = true;
        end.status = static_cast<int>(code);
    }
    return end;
}

void ExportProcesses::stop(int process) {
    Child& c = state->children.at(std::size_t(process));
    if (!c.running) return;
    // The process gets no chance to clean up after itself; 1 becomes its exit status.
    TerminateProcess(c.process, 1);
    // Its pipes close with it, which ends the readers.
    for (std::thread& reader : c.readers)
        if (reader.joinable()) reader.join();
    WaitForSingleObject(c.process, INFINITE);
    CloseHandle(c.process);
    c.running = false;
    std::lock_guard<std::mutex> hold(state->lock);
    // Done after the joins, when no reader can add more, so a later wait brings nothing from a
    // stopped process.
    std::erase_if(state->outputs, [&](const ProcessOutput& out) { return out.process == process; });
}

int ExportProcesses::stopRequest() {
    return stopRequested;
}

void endAsStopped(int /*request*/) {
    // The status with which the console's interrupt ends a process (STATUS_CONTROL_C_EXIT).
    ExitProcess(0xC000013Au);
}
