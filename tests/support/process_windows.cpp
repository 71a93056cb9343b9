// The tests' system side on Windows: programs started with CreateProcess, their output streams
// in files.
#include <windows.h>

#include <cstdlib>

#include "support/file_fixtures.h"
#include "support/process.h"
#include "system/wide_paths.h"

namespace {

// Drops a '\r' only directly before a '\n': "a\r\nb\rc" becomes "a\nb\rc", and "\r\r\n" becomes
// "\r\n".
std::string withoutCarriageReturns(std::string text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    }
    return lines;
}

// Opens a file the child can inherit, or the NUL device for an empty path. A failure comes back as
// INVALID_HANDLE_VALUE, which runTool tests for before closing.
HANDLE inheritedFile(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring name = path.empty() ? L"NUL" : widePath(path);
    return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& stdinPath, const std::string& cwd) {
    const TemporaryDirectory outputs;
    const std::string out = outputs.file("out"), err = outputs.file("err");
    ToolRun run;
    {
        const HANDLE in = inheritedFile(stdinPath, false);
        const HANDLE outFile = inheritedFile(out, true);
        const HANDLE errFile = inheritedFile(err, true);
        // Windows passes one command line, not an array, so each argument is quoted into it, with
        // the program's name first as the child's argv[0].
        std::wstring line;
        appendQuotedArgument(line, wideText(program));
        for (const std::string& a : args) {
            line += L' ';
            appendQuotedArgument(line, wideText(a));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Without this flag the three handles below are ignored.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = outFile;
        startup.hStdError = errFile;
        PROCESS_INFORMATION started{};
        const std::wstring directory = wideText(cwd);
        // CreateProcessW may write into the command line, hence the mutable line.data(). The TRUE
        // lets the child inherit the handles that inheritedFile made inheritable.
        if (CreateProcessW(wideText(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                           nullptr, cwd.empty() ? nullptr : directory.c_str(), &startup,
                           &started)) {
            WaitForSingleObject(started.hProcess, INFINITE);
            // For example, an access violation ends with 0xC0000005, and run.status then keeps its
            // initial value.
            DWORD code = 0;
            // An exception's status (from 0xC0000000) is no exit of the program's own.
            if (GetExitCodeProcess(started.hProcess, &code) && code < 0xC0000000u) {
                run.status = static_cast<int>(code);
            }
            // Both handles belong to the caller once the process has started; closing them does
            // not affect the child.
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
        // The child has its own copies, so these are closed here on every path, whether or not it
        // started.
        for (HANDLE h : {in, outFile, errFile}) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    // Standard output and error are in text mode here, so each line ends "\r\n"; the tests read
    // the lines as the program wrote them.
    run.out = withoutCarriageReturns(wholeFile(out));
    run.err = withoutCarriageReturns(wholeFile(err));
    return run;
}

void setEnvironment(const char* name, const char* value) {
    // _putenv_s removes a variable whose new value is empty, so one cannot be set to an empty text
    // here, as setenv can do on POSIX.
    _putenv_s(name, value != nullptr ? value : "");
}

WriteRefusal::WriteRefusal(const std::string& path) : directory(path) {}

WriteRefusal::~WriteRefusal() = default;

bool isHiddenReplacementName(const std::string& name) {
    const std::string prefix = ".xkd-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string numbers =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = numbers.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < numbers.size() &&
           numbers.find_first_not_of("0123456789-") == std::string::npos &&
           numbers.find('-', dash + 1) == std::string::npos;
}

// A sweep deletes the file, which a writer's handle that shares no deletion refuses; asking for
// the right to delete (and sharing everything) meets the same refusal without deleting anything.
bool heldByItsWriter(const std::string& path) {
    const HANDLE h = CreateFileW(widePath(path).c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}
