// `xkd make` in a build without the sound libraries it reads and resamples WAV files with
// (libsndfile, libsamplerate), as the Windows build is: the command is still there, so that
// --help lists it and a script that calls it learns plainly why it cannot run.
#include <iostream>
#include <string>

#include "commands.h"

namespace {

CommandRunner setupMake(CLI::App& command) {
    auto ignored = std::make_shared<std::vector<std::string>>();
    command.add_option("arguments", *ignored, "Not used: see the description");
    command.allow_extras();
    return [] {
        std::cerr << "xkd make: not available in this build of xkd, which was built without"
                     " libsndfile and libsamplerate; make the document with a build that has"
                     " them (the Linux build)\n";
        return exitFailed;
    };
}

const CommandRegistration registration{
    "make", "Not available in this build (it needs libsndfile and libsamplerate)", setupMake};

}  // namespace
