// xkd make MANIFEST -o DOC: a document built from a JSON manifest (manifest.h) of PNG pictures,
// sheets of picture names and a WAV sound, written by the document writer as one volume or, with
// "volumeSize", several: DOC, then DOC's name up to its first '.' with .2, .3, ... beside it.
//
// A manifest that cannot be made into a document gets one message naming its field, exit status
// 1, and leaves no file behind: every volume is written under a temporary name first and renamed
// only when all of them are complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "make_document.h"
#include "manifest.h"
#include "pictures/display.h"

namespace {

namespace fs = std::filesystem;

// A volume name is held in 14 bytes of the header or of chunk 33, its terminator included.
constexpr std::size_t volumeNameLength = 13;

struct MakeOptions {
    std::string manifest;
    std::string output;
};

class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The continuing volumes are found by the names the document holds.
void checkVolumeNames(const std::vector<Volume>& volumes) {
    for (std::size_t v = 1; v < volumes.size(); ++v) {
        if (volumes[v].fileName.size() > volumeNameLength) {
            throw ManifestError("volumeSize",
                                "the document needs " + std::to_string(volumes.size()) +
                                    " volumes, and the name of volume " + std::to_string(v + 1) +
                                    ", " + volumes[v].fileName + ", is longer than the " +
                                    std::to_string(volumeNameLength) +
                                    " characters a document can name; choose a shorter -o name");
        }
    }
}

// Writes every volume under a temporary name in `directory`, then renames them all; on any
// failure removes what it wrote. Returns the volumes' paths.
std::vector<std::string> writeVolumesWhole(const std::vector<Volume>& volumes,
                                           const fs::path& directory) {
    std::vector<std::string> temporary, final;
    const auto discard = [&] {
        for (const std::string& t : temporary) std::remove(t.c_str());
    };
    for (const Volume& volume : volumes) {
        const std::string path = (directory / volume.fileName).string();
        std::string pattern = (directory / ("." + volume.fileName + ".XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            const std::string reason = std::strerror(errno);
            discard();
            throw OutputError("cannot write " + path + ": " + reason);
        }
        temporary.push_back(pattern);
        final.push_back(path);
        std::size_t written = 0;
        while (written < volume.bytes.size()) {
            const ssize_t n =
                write(fd, volume.bytes.data() + written, volume.bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        const std::string reason = std::strerror(errno);
        // mkstemp makes the file private; a document gets the permissions any new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        const bool complete = written == volume.bytes.size() && fchmod(fd, 0666 & ~mask) == 0;
        if (close(fd) != 0 || !complete) {
            discard();
            throw OutputError("cannot write " + path + ": " + reason);
        }
    }
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        if (std::rename(temporary[v].c_str(), final[v].c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            discard();
            throw OutputError("cannot write " + final[v] + ": " + reason);
        }
    }
    return final;
}

int runMake(const MakeOptions& options) {
    const fs::path output = fs::absolute(options.output).lexically_normal();
    const std::string fileName = output.filename().string();
    if (fileName.empty() || fileName.front() == '.') {
        std::cerr << "xkd make: -o names the document's file, and its name must not be empty or"
                     " start with '.' (the document is named by its file name up to the first"
                     " '.')\n";
        return exitUsage;
    }
    buildDefaultPalette();
    try {
        const Manifest manifest = readManifest(options.manifest);
        const std::vector<Volume> volumes = buildDocument(makeDocumentSpec(manifest, fileName));
        checkVolumeNames(volumes);
        for (const std::string& path : writeVolumesWhole(volumes, output.parent_path())) {
            std::printf("%s\n", path.c_str());
        }
        return exitSuccess;
    } catch (const ManifestError& problem) {
        std::cerr << "xkd make: " << options.manifest << ": " << problem.what() << "\n";
    } catch (const OutputError& problem) {
        std::cerr << "xkd make: " << problem.what() << "\n";
    } catch (const std::exception& problem) {
        std::cerr << "xkd make: " << options.manifest
                  << ": the document cannot be written: " << problem.what() << "\n";
    }
    return exitFailed;
}

CommandRunner setupMake(CLI::App& command) {
    auto options = std::make_shared<MakeOptions>();
    command.add_option("manifest", options->manifest, "The JSON manifest")->required();
    command.add_option("-o,--output", options->output, "The document to write")->required();
    return [options] { return runMake(*options); };
}

const CommandRegistration registration{
    "make", "Make a document from a manifest of PNG pictures, sheets and a WAV sound", setupMake};

}  // namespace
