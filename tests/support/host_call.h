#pragma once
// Calls of the plug-in's Xtable handlers as a host script makes them, for the tests and the fuzz
// targets (no test framework needed).
#include <string>
#include <utility>
#include <vector>

#include "host/abi.h"

// Calls a handler as the host does: flags at -1 and a null result beforehand. What the handler
// left in them is kept.
struct Call {
    char* result = nullptr;
    int flag1 = -1, flag2 = -1;
    Call(XtableHandler handler, std::vector<std::string> args) : arguments(std::move(args)) {
        std::vector<char*> pointers;
        for (std::string& a : arguments) pointers.push_back(a.data());
        handler(pointers.data(), static_cast<int>(pointers.size()), &result, &flag1, &flag2);
    }
    std::string text() const { return result != nullptr ? result : "(null)"; }

  private:
    std::vector<std::string> arguments;
};
