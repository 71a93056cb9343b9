// A stand-in plug-in for the tests of the `xkd` host: entries that set variables, leave their
// result unset or write their own flags, which the real plug-in never does; and an export that
// is stopped while its movie has only a hidden name.
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "host/abi.h"

namespace {

HostCallback* callbacks = nullptr;
HostRelease release = nullptr;
std::string result;
std::string workFolder;

void setVariable(const std::string& name, const std::string& value) {
    HostValue v{value.data(), static_cast<int32_t>(value.size())};
    int status = 0;
    char* answer = callbacks[hostCallbackSetVariable](name.c_str(), "",
                                                      reinterpret_cast<const char*>(&v), &status);
    release(answer);
}

// Sets one variable per pair of arguments; a value may hold any byte, a zero byte included, as
// "\\0" in the argument.
void XKD_CDECL fakeSet(char* args[], int argCount, char** out, int* flag1, int* flag2) {
    for (int i = 0; i + 1 < argCount; i += 2) {
        std::string value = args[i + 1];
        for (std::size_t at; (at = value.find("\\0")) != std::string::npos;) {
            value.replace(at, 2, 1, '\0');
        }
        setVariable(args[i], value);
    }
    *flag1 = *flag2 = 0;
    result = "set";
    *out = result.data();
}

void XKD_CDECL fakeNull(char**, int, char**, int*, int*) {}

void XKD_CDECL fakeCount(char*[], int argCount, char** out, int* flag1, int* flag2) {
    *flag1 = 1;
    *flag2 = 2;
    result = std::to_string(argCount);
    *out = result.data();
}

void XKD_CDECL fakeInit(char* args[], int argCount, char** out, int*, int*) {
    workFolder = argCount > 0 ? args[0] : ".";
    result.clear();
    *out = result.data();
}

void XKD_CDECL fakeAccept(char**, int, char** out, int*, int*) {
    result.clear();
    *out = result.data();
}

// Stops the process as a terminal or a batch would, in the instant a movie is linked under a
// hidden name (as the writer does before renaming it into place) and the process's own handler
// can know no name of it.
void XKD_CDECL fakeSheetStopped(char**, int, char**, int*, int*) {
    std::ofstream(workFolder + "/.xkd-Ab12Cd", std::ios::binary) << "a movie's first bytes";
    std::raise(SIGTERM);
}

void XKD_CDECL noAbort() {}

XtableEntry table[] = {
    {"fakeSet", "C", 0, fakeSet, noAbort},
    {"fakeNull", "C", 0, fakeNull, noAbort},
    {"fakeCount", "F", 0, fakeCount, noAbort},
    {"xKDInit", "C", 0, fakeInit, noAbort},
    {"xKDErrorInit", "C", 0, fakeAccept, noAbort},
    {"xKDChargerFichier", "C", 0, fakeAccept, noAbort},
    {"xKDVoirFeuille", "C", 0, fakeSheetStopped, noAbort},
    {"", "", 0, nullptr, nullptr},
};

}  // namespace

extern "C" XKD_EXPORT void XKD_CDECL getXtable(HostCallback* hostCallbacks, HostRelease hostRelease,
                                               const char** name, XtableEntry** xtable,
                                               PluginRelease* pluginRelease) {
    callbacks = hostCallbacks;
    release = hostRelease;
    *name = "Fake Xternals";
    *xtable = table;
    *pluginRelease = nullptr;
}
