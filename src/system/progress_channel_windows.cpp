/*
 * Carries progress bytes over a handle that arrives as decimal text: the number is parsed and
 * probed before it counts as a channel, and writing then goes on until all is out or a write
 * fails.
 */
#include "system/progress_channel.h"

#include <windows.h>

#include <charconv>
#include <cstring>

ProgressReceiver programProgressReceiver() {
    return reinterpret_cast<ProgressReceiver>(programFunction(progressReceiverName));
}

intptr_t progressChannelNamed(const char* text) {
    if (text == nullptr || *text == '\0') return noProgressChannel;
    uintptr_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value);
    if (error != std::errc() || last != end || value == 0) return noProgressChannel;
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    // FILE_TYPE_UNKNOWN can also be the answer for a valid handle, so the last error decides.
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return noProgressChannel;
    }
    return static_cast<intptr_t>(value);
}

// A broken pipe fails the write (ERROR_NO_DATA, ERROR_BROKEN_PIPE) and raises nothing.
void writeProgressChannel(intptr_t channel, const char* text, std::size_t length) {
    if (channel == noProgressChannel) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(channel);
    while (length > 0) {
        DWORD written = 0;
        // A write that took nothing ends the loop too, since length would never shrink.
        if (!WriteFile(handle, text, DWORD(length), &written, nullptr) || written == 0) return;
        text += written;
        length -= written;
    }
}
