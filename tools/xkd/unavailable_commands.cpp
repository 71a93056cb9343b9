// The commands of a build without the sound libraries they need, as the Windows build is: `make`
// reads and resamples WAV files (libsndfile, libsamplerate) and `sound` writes them (libsndfile).
// Each such command is still there, so that --help lists it and a script that calls it learns
// plainly why it cannot run.
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "report_display.h"

namespace {

template <const char* libraries>
CommandRunner setupUnavailable(CLI::App& command) {
    auto ignored = std::make_shared<std::vector<std::string>>();
    command.add_option("arguments", *ignored, "Not used: see the description");
    command.allow_extras();
    return [ignored] {
        showError(std::string("not available in this build of xkd, which was built without ") +
                  libraries + "; use a build that has them (the Linux build)");
        return exitFailed;
    };
}

#if !defined(XKD_HAS_MAKE)
constexpr char makeLibraries[] = "libsndfile and libsamplerate";
const CommandRegistration makeRegistration{
    "make", "Not available in this build (it needs libsndfile and libsamplerate)",
    setupUnavailable<makeLibraries>};
#endif

#if !defined(XKD_HAS_SOUND)
constexpr char soundLibraries[] = "libsndfile";
const CommandRegistration soundRegistration{
    "sound", "Not available in this build (it needs libsndfile)", setupUnavailable<soundLibraries>};
#endif

}  // namespace
