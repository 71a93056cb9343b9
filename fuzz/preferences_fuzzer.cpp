// xKDLoadPrefs on a preferences file made of the input. Its result is always the empty string;
// the variables it sets hold words cut to their widths (3 and 7 characters), and the frame rate
// becomes the first word's value.
#include <cstdint>
#include <string>

#include "document/sheets.h"
#include "fuzz_system.h"
#include "host/handler.h"
#include "host/handlers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = writeScratchFile("PREFS", data, size);
    clearHostVariables();
    defaultFrameRate = -12345;
    const char* result = callEntry(xKDLoadPrefs, {path, "rate", "second"});
    fuzzCheck(result[0] == '\0', "xKDLoadPrefs failed");
    const std::string* rate = hostVariable("rate");
    const std::string* second = hostVariable("second");
    fuzzCheck((rate == nullptr) == (second == nullptr), "one preference variable set alone");
    if (rate != nullptr) {
        fuzzCheck(rate->size() <= 3, "a rate word longer than 3 characters");
        fuzzCheck(second->size() <= 7, "a second word longer than 7 characters");
        fuzzCheck(defaultFrameRate == decimalValue(rate->c_str()),
                  "the frame rate is not the first word's value");
    }
    defaultFrameRate = 25;
    removeScratchFile("PREFS");
    return 0;
}
