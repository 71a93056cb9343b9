// xkd make MANIFEST -o DOC: a document built from a JSON manifest (manifest.h) of PNG pictures,
// sheets of picture names and a WAV sound, written by the document writer as one volume or, with
// "volumeSize", several: DOC, then DOC's name up to its first '.' with .2, .3, ... beside it.
//
// A manifest that cannot be made into a document gets one message naming its field, exit status
// 1, and leaves no file behind. Every volume is written whole beside its name before any is put
// in place, and the first volume, the one a user opens, is put in place last: a volume that cannot
// be put in place leaves the earlier document's first volume as it was. Existing volumes are
// replaced only with -y, and a volume that is one of the manifest's own files never.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "make_document.h"
#include "manifest.h"
#include "output_files.h"
#include "path_text.h"
#include "pictures/display.h"
#include "report_display.h"
#include "system/file_replacement.h"
#include "system/folder_lock.h"
#include "system/folders.h"
#include "system/private_folder.h"

namespace {

namespace fs = std::filesystem;

// A volume name is held in 14 bytes of the header or of chunk 33, its terminator included.
constexpr std::size_t volumeNameLength = 13;

struct MakeOptions {
    std::string manifest;
    std::string output;
    bool overwrite = false;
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

// Writes every volume whole under no visible name, then puts them in place, the first last. On
// any failure nothing more is put in place. Makes into one folder put their volumes there one at
// a time (folder_lock.h), so that the volumes in place are always one make's; without overwrite a
// make that finds any of its names taken by then puts none of its volumes there. Returns the
// volumes' paths.
std::vector<std::string> writeVolumesWhole(const std::vector<Volume>& volumes,
                                           const std::string& directory, bool overwrite) {
    // What runs killed outright left there goes first (their hidden files go as each volume's
    // replacement is opened).
    removeStaleFolders(directory);
    std::vector<std::unique_ptr<FileReplacement>> files;
    std::vector<std::string> paths;
    for (const Volume& volume : volumes) {
        const std::string path = pathInFolder(directory, volume.fileName);
        auto file = std::make_unique<FileReplacement>();
        if (const int error = file->open(path)) {
            throw OutputError("cannot write " + path + ": " + reasonOf(error));
        }
        if (std::fwrite(volume.bytes.data(), 1, volume.bytes.size(), file->stream()) !=
            volume.bytes.size()) {
            throw OutputError("cannot write " + path + ": " + reasonOf(errno != 0 ? errno : EIO));
        }
        files.push_back(std::move(file));
        paths.push_back(path);
    }
    FolderLock putting;
    if (const int error = putting.hold(directory, [&] {
            showWarning("another xkd is putting files in " + shownPath(directory) +
                        "; waiting for it to finish");
        })) {
        throw OutputError("cannot write in " + shownPath(directory) + ": " + reasonOf(error));
    }
    if (!overwrite) {
        // A device or a pipe takes the bytes without -y, as at the first check.
        for (const std::string& path : paths) {
            OutputPlace place;
            if (findOutputPlace(path, &place) != 0 || place.kind != OutputKind::stream) {
                std::error_code failed;
                if (fs::exists(fs::symlink_status(fileSystemPath(path), failed)))
                    throw OutputError("cannot write " + path + ": " + reasonOf(EEXIST));
            }
        }
    }
    for (std::size_t k = files.size(); k-- > 0;) {
        if (const int error = files[k]->commit(overwrite)) {
            throw OutputError("cannot write " + paths[k] + ": " + reasonOf(error));
        }
    }
    return paths;
}

// The files a manifest reads: none of them is ever written over.
std::vector<std::string> inputsOf(const Manifest& manifest) {
    std::vector<std::string> inputs = {manifest.path};
    for (const ManifestPicture& p : manifest.pictures) inputs.push_back(p.file);
    if (manifest.sound) inputs.push_back(manifest.sound->file);
    return inputs;
}

int runMake(const MakeOptions& options) {
    const std::string output = absolutePath(options.output);
    const std::string folder = textOfPath(pathOfText(output).parent_path());
    const std::string fileName = textOfPath(pathOfText(output).filename());
    if (fileName.empty() || fileName.front() == '.') {
        showError(
            "-o names the document's file, and its name must not be empty or start with"
            " '.' (the document is named by its file name up to the first '.')");
        return exitUsage;
    }
    buildDefaultPalette();
    try {
        // The manifest's own failures come first; the document is built once -o may take it.
        const Manifest manifest = readManifest(options.manifest);
        if (const int refused = checkOutput(output, options.overwrite, inputsOf(manifest)))
            return refused;
        const std::vector<Volume> volumes = buildDocument(makeDocumentSpec(manifest, fileName));
        checkVolumeNames(volumes);
        // A device or a pipe takes one file, and the later volumes would be made beside it.
        if (volumes.size() > 1 && isStreamOutput(output)) {
            showError(options.output + " is a device or a pipe, which takes one file, and the" +
                      " document has " + std::to_string(volumes.size()) +
                      " volumes, made beside each other; -o names a file in a folder");
            return exitUsage;
        }
        for (const Volume& volume : volumes) {
            const std::string path = pathInFolder(folder, volume.fileName);
            if (const int refused = checkOutput(path, options.overwrite, inputsOf(manifest)))
                return refused;
        }
        for (const std::string& path : writeVolumesWhole(volumes, folder, options.overwrite)) {
            sayWritten(path);
        }
        return exitSuccess;
    } catch (const ManifestError& problem) {
        showError(options.manifest + ": " + problem.what());
    } catch (const OutputError& problem) {
        showError(problem.what());
    } catch (const std::exception& problem) {
        showError(options.manifest + ": the document cannot be written: " + problem.what());
    }
    return exitFailed;
}

CommandRunner setupMake(CLI::App& command) {
    auto options = std::make_shared<MakeOptions>();
    command.add_option("MANIFEST", options->manifest, "The JSON manifest")->required();
    command.add_option("-o,--output", options->output, "The document to write")->required();
    addOverwriteOption(command, options->overwrite);
    return [options] { return runMake(*options); };
}

const CommandRegistration registration{
    "make", "Make a document from a manifest of PNG pictures, sheets and a WAV sound", setupMake};

}  // namespace
