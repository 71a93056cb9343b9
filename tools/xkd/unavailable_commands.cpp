// The commands of a build without the sound libraries they need, as the Windows build is: `make`
// reads and resamples WAV files (libsndfile, libsamplerate) and `sound` writes them (libsndfile).
// Each such command is still there, so that --help lists it and a script that calls it learns
// plainly why it cannot run.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace {

template <const char* name, const char* libraries>
CommandRunner setupUnavailable(CLI::App& command) {
    auto ignored = std::make_shared<std::vector<std::string>>();
    command.add_option("arguments", *ignored, "Not used: see the description");
    command.allow_extras();
    return [ignored] {
        std::cerr << "xkd " << name << ": not available in this build of xkd, which was built"
                  << " without " << libraries << "; use a build that has them (the Linux build)\n";
        return exitFailed;
    };
}

#if !defined(XKD_HAS_MAKE)
constexpr char makeName[] = "make";
constexpr char makeLibraries[] = "libsndfile and libsamplerate";
const CommandRegistration makeRegistration{
    makeName, "Not available in this build (it needs libsndfile and libsamplerate)",
    setupUnavailable<makeName, makeLibraries>};
#endif

#if !defined(XKD_HAS_SOUND)
constexpr char soundName[] = "sound";
constexpr char soundLibraries[] = "libsndfile";
const CommandRegistration soundRegistration{soundName,
                                            "Not available in this build (it needs libsndfile)",
                                            setupUnavailable<soundName, soundLibraries>};
#endif

}  // namespace
