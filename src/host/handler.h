#pragma once
// The steps that every Xtable handler shares. A handler is written as
//
//     void xKDVitesse(char* args[], int argCount, char** result, int* flag1, int* flag2) {
//         runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
//                    [](const HandlerArgs& a) -> const char* {
//                        ... a.number(0) ...
//                        return emptyResult;
//                    });
//     }
//
// runHandler writes 0 to both flags (unless told to leave them), runs the work inside a boundary
// that nothing escapes, and stores the text the work returned as the result: emptyResult or
// messageBuffer, both static. An allocation failure that escapes as std::bad_alloc is reported as
// error 410 and the result is messageBuffer.
#include <new>

#include "host/abi.h"
#include "messages/error_codes.h"
#include "messages/report.h"

// The constant empty string that successful entries return.
extern const char emptyResult[1];

// Decimal text to integer as the host's scripts expect it: optional leading white space, an
// optional sign, then digits; 0 when there are none. Values beyond int are held at its limits.
[[nodiscard]] int decimalValue(const char* text);

// A call's arguments. Only the argCount strings at args are ever read: an argument past them (or
// a null string) reads as "".
class HandlerArgs {
  public:
    HandlerArgs(char* const* args, int argCount)
        : args_(args), count_(args == nullptr || argCount < 0 ? 0 : argCount) {}

    const char* text(int index) const {
        if (index < 0 || index >= count_ || args_[index] == nullptr) return emptyResult;
        return args_[index];
    }
    // The first character, 0 for a missing or empty argument.
    char letter(int index) const { return text(index)[0]; }
    int number(int index) const { return decimalValue(text(index)); }
    int count() const { return count_; }

  private:
    char* const* args_;
    int count_;
};

enum class HostFlags { clear, leave };

template <typename Work>
void runHandler(char* args[], int argCount, char** result, int* flag1, int* flag2, HostFlags flags,
                Work work) noexcept {
    if (flags == HostFlags::clear) {
        if (flag1 != nullptr) *flag1 = 0;
        if (flag2 != nullptr) *flag2 = 0;
    }
    const char* text = emptyResult;
    try {
        text = work(HandlerArgs(args, argCount));
    } catch (const std::bad_alloc&) {
        reportError(errorNoMemory);
        text = messageBuffer;
    } catch (...) {
        // Nothing in the system throws anything else; should it happen, the last report is the
        // best account the host can get.
        text = messageBuffer;
    }
    if (result != nullptr) *result = const_cast<char*>(text);
}
