// xKDChargerEntete on a document file made of the input. The six variables are set together on
// success and not at all on failure, when messageBuffer holds a header's report or nothing.
#include <cstdint>
#include <string>

#include "fuzz_system.h"
#include "host/handlers.h"
#include "messages/report.h"

namespace {

const char* const variableNames[] = {"info", "width", "height", "sheets", "date", "time"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = writeScratchFile("DOC.KD", data, size);
    clearHostVariables();
    const char* result =
        callEntry(xKDChargerEntete, {path, "info", "width", "height", "sheets", "date", "time"});
    int set = 0;
    for (const char* name : variableNames) set += hostVariable(name) != nullptr;
    if (result[0] == '\0' && set == 6) {
        fuzzCheck(hostVariable("info")->rfind("DOC.KD\n", 0) == 0,
                  "the info variable does not start with the file's name");
    } else {
        fuzzCheck(set == 0, "variables set by a header command that failed");
        const int code = reportedCode();
        fuzzCheck(code == 0 || isDocumentErrorCode(code), "a report that no header read raises");
    }
    checkIdleState();
    removeScratchFile("DOC.KD");
    return 0;
}
