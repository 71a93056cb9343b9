// The manifests of `xkd make`: any input is read into a manifest or refused with a ManifestError
// (the field and the reason a user is shown); no other exception, crash or hang.
#include <cstdint>
#include <string>

#include "fuzz_system.h"
#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = writeScratchFile("manifest.json", data, size);
    try {
        const Manifest manifest = readManifest(path);
        fuzzCheck(manifest.sheets.size() <= 3, "a manifest of at most three sheets");
    } catch (const ManifestError&) {
        // A refused manifest: what the user is told.
    }
    removeScratchFile("manifest.json");
    return 0;
}
