// xkd collection plan IN... [--from LIST] -o PLAN: the documents of a collection, found by their
// header whatever their names, each with its volumes, sizes and digests (plan_file.h).
//
// Every file under each IN (a folder, walked without following links to folders, or a file) is
// looked at. A file whose first bytes are a header of a version xkd reads is loaded, as a
// conversion would load it (without its sound, whose bytes are only passed over), and the load
// tells its volumes. Once every file is looked at, those that are volumes of a document found are
// part of that document's line and of no other; the rest that are no document are listed as
// skipped, with the reason. Paths are relative to the folder that holds IN, so that
// `plan /media/cd1 /media/cd2` keeps the two discs apart; two INs of one name are refused.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "byte_text.h"
#include "catalogue_option.h"
#include "collection/collection_commands.h"
#include "collection/folder_walk.h"
#include "collection/json_lines.h"
#include "collection/sha256.h"
#include "collection/utc_time.h"
#include "document/header.h"
#include "document/load.h"
#include "document_session.h"
#include "files/directories.h"
#include "input_files.h"
#include "output_files.h"
#include "path_text.h"
#include "pictures/display.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/folders.h"

namespace collection {
namespace {

namespace fs = std::filesystem;

struct PlanOptions {
    CatalogueOptions catalogue;
    std::vector<std::string> inputs;
    std::string from;
    std::string output;
    bool overwrite = false;
};

// A file the walk found: where it is and its path in the plan.
struct FoundFile {
    std::string source;
    std::string path;
    std::string skipReason;  // set for a name that is no file (a link to a folder, a FIFO)
};

// The file as the plan tells a document's later volumes from the files it lists: its canonical
// path where the system gives one, else its full path. (MinGW's weakly_canonical refuses every
// "\\?\" path; its empty result, the same for every file, would make every file a volume.)
fs::path fileKey(const std::string& path) {
    std::error_code failed;
    fs::path canonical = fs::weakly_canonical(fileSystemPath(path), failed);
    if (!failed && !canonical.empty()) return canonical;
    return fs::path(absolutePath(path)).lexically_normal();
}

// What looking at one file found.
struct Examined {
    bool document = false;
    std::string reason;  // why it is no document
    Json header;
    std::vector<std::string> volumeSources;  // the volumes after the first
    std::vector<std::string> volumeNames;
    std::vector<bool> volumePresent;
};

// IN made full, without a separator at its end (its name starts its files' paths).
std::string fullInput(const std::string& input) {
    fs::path full = pathOfText(absolutePath(input));
    if (full.filename().empty() && full.has_relative_path()) full = full.parent_path();
    return textOfPath(full);
}

// Every file under the IN `input`, its plan path starting with the IN's own name.
bool walk(const std::string& input, std::vector<FoundFile>& found) {
    std::error_code failed;
    const std::string named = fullInput(input);
    const std::string name = textOfPath(pathOfText(named).filename());
    const fs::file_status status = fs::status(fileSystemPath(named), failed);
    if (failed) {
        showError("cannot read " + shownPath(input) + ": " + causeText(failed));
        return false;
    }
    if (!fs::is_directory(status)) {
        FoundFile f{named, name, ""};
        if (!fs::is_regular_file(status)) f.skipReason = "not a file";
        found.push_back(f);
        return true;
    }
    std::string unread;
    const int error = walkFolder(
        named,
        [&](const FolderEntry& entry) {
            const std::string path = name + "/" + entry.relative;
            switch (entry.kind) {
                case EntryKind::folder:
                    return true;
                case EntryKind::linkedFolder:
                    found.push_back(
                        {entry.path, path, "a link to a folder, which is not followed"});
                    break;
                case EntryKind::file:
                    found.push_back({entry.path, path, ""});
                    break;
                case EntryKind::other:
                    found.push_back({entry.path, path, "not a file"});
                    break;
            }
            return false;
        },
        &unread);
    if (error != 0) {
        showError("cannot read the folder " + shownPath(unread) + ": " + errorText(error));
        return false;
    }
    return true;
}

// Whether the file starts as a document's header does: a version xkd reads, big-endian.
bool startsAsDocument(const std::string& source, std::string& reason) {
    int error = 0;
    std::FILE* in = openInputFile(source, &error);
    if (in == nullptr) {
        reason = error == inputNotAFile ? "not a file" : errorText(error);
        return false;
    }
    uint8_t bytes[2] = {};
    const std::size_t got = std::fread(bytes, 1, 2, in);
    std::fclose(in);
    const int version = (bytes[0] << 8) | bytes[1];
    if (got == 2 && (version == versionFive || version == versionSeven ||
                     version == versionEleven || version == versionThirteen))
        return true;
    reason = got < 2 ? "not a document: too short for a header"
                     : "not a document: its first bytes are not the header of a version xkd "
                       "reads (5, 7, 11 or 13)";
    return false;
}

Examined examine(const std::string& source) {
    Examined e;
    if (!startsAsDocument(source, e.reason)) return e;
    DocumentSession session;
    const std::string failure = session.load(source, 25, {.sound = false});
    std::string hostPath;
    normalizeSeparators(source.c_str(), hostPath);
    DocumentHeader header;
    if (readDocumentInfo(hostPath.c_str(), header) != 0) {
        e.reason = "not a document: its header cannot be read" +
                   (failure.empty() ? std::string() : " (" + failure + ")");
        return e;
    }
    e.document = true;
    e.header["title"] = windows1252ToUtf8(header.title);
    e.header["titleBytes"] = byteText(header.title);
    e.header["date"] = windows1252ToUtf8(header.date);
    e.header["time"] = windows1252ToUtf8(header.time);
    e.header["displayMode"] = header.displayMode;
    if (failure.empty()) {
        e.header["width"] = displayWidth();
        e.header["height"] = displayHeight();
        // The sheets as `xkd info --sheets` lists them: a run that needs no more of the
        // document's contents plans its movies from these.
        e.header["sheetList"] = Json::array();
        for (int n = 0; n < sheetsPerDocument; ++n) {
            const SheetTimeline* t = session.slot().sheets[n];
            if (t == nullptr) continue;
            e.header["sheetList"].push_back(
                {{"sheet", n},
                 {"frames", t->frameCount},
                 {"rate", t->rate},
                 {"duration", t->rate > 0 ? double(t->frameCount) / t->rate : 0.0}});
        }
    }
    e.header["pictures"] = header.pictureCount;
    e.header["sheets"] = header.sheetCount;
    e.header["sounds"] = header.soundCount;
    if (!failure.empty()) e.header["loadFailure"] = failure;
    const BodyAccount& account = accountOfLastBody();
    const std::vector<std::string> inputs = documentInputs(source, account);
    for (std::size_t v = 1; failure.empty() && v < account.volumes.size(); ++v) {
        e.volumeNames.push_back(account.volumes[v].name);
        e.volumePresent.push_back(account.volumes[v].present);
        e.volumeSources.push_back(v < inputs.size() ? inputs[v] : std::string());
    }
    return e;
}

// The document's line: every volume's size and digest, and one digest over all of them.
std::optional<Json> documentLine(const FoundFile& file, const Examined& e, long index) {
    Json line;
    line["kind"] = "document";
    line["index"] = index;
    line["path"] = file.path;
    line["source"] = file.source;
    Sha256 whole;
    uint64_t size = 0;
    Json volumes = Json::array();
    const auto addVolume = [&](const std::string& name, const std::string& source,
                               bool present) -> bool {
        Json v;
        v["name"] = name;
        int error = 0;
        std::optional<FileDigest> digest;
        if (present) digest = digestOfFile(source, error, &whole);
        if (!digest) {
            v["missing"] = true;
        } else {
            v["source"] = source;
            v["size"] = digest->size;
            v["sha256"] = digest->sha256;
            size += digest->size;
        }
        volumes.push_back(v);
        return digest.has_value() || !present;
    };
    if (!addVolume(textOfPath(pathOfText(file.source).filename()), file.source, true))
        return std::nullopt;
    for (std::size_t v = 0; v < e.volumeNames.size(); ++v) {
        (void)addVolume(e.volumeNames[v], e.volumeSources[v], e.volumePresent[v]);
    }
    line["size"] = size;
    line["sha256"] = whole.hex();
    line["volumes"] = volumes;
    line["header"] = e.header;
    return line;
}

int writePlan(const PlanOptions& options) {
    std::vector<std::string> inputs = options.inputs;
    if (!options.from.empty()) {
        if (const std::string failure = readPathList(options.from, inputs); !failure.empty()) {
            showError(failure);
            return exitFailed;
        }
    }
    if (inputs.empty()) {
        showError("no folder or document to plan: give IN or --from LIST");
        return exitUsage;
    }
    // Each IN's name starts its paths: two of one name would mix their files.
    std::map<std::string, std::string> names;
    for (const std::string& in : inputs) {
        const std::string name = textOfPath(pathOfText(fullInput(in)).filename());
        if (const auto [at, added] = names.emplace(name, in); !added) {
            showError(shownPath(at->second) + " and " + shownPath(in) + " have the same name, " +
                      name +
                      ", which starts the paths of both in the plan; give their parent folder "
                      "instead, or rename one");
            return exitUsage;
        }
    }
    if (const int refused = checkOutput(options.output, options.overwrite, {})) return refused;
    ChosenCatalogue chosen;
    if (!loadToolCatalogue(options.catalogue, chosen)) return exitFailed;

    std::vector<FoundFile> found;
    for (const std::string& in : inputs) {
        if (!walk(in, found)) return exitFailed;
    }
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (found[i].path == found[i - 1].path) {
            showError(shownPath(found[i - 1].source) + " and " + shownPath(found[i].source) +
                      " would both be " + found[i].path + " in the plan");
            return exitUsage;
        }
    }

    std::vector<Examined> examined(found.size());
    std::set<fs::path> volumes;
    ProgressMeter progress("files examined");
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].skipReason.empty()) {
            examined[i] = examine(found[i].source);
            for (const std::string& v : examined[i].volumeSources) {
                if (!v.empty()) volumes.insert(fileKey(v));
            }
        }
        progress.update(long(i + 1), long(found.size()));
    }

    std::string text;
    long documents = 0, skipped = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (volumes.count(fileKey(found[i].source)) != 0) continue;
        const Examined& e = examined[i];
        if (e.document) {
            std::optional<Json> line = documentLine(found[i], e, documents);
            if (line) {
                text += jsonLine(*line);
                ++documents;
                continue;
            }
        }
        Json line;
        line["kind"] = "skipped";
        line["path"] = found[i].path;
        line["source"] = found[i].source;
        line["reason"] = !found[i].skipReason.empty() ? found[i].skipReason
                         : e.document                 ? "cannot be read"
                                                      : e.reason;
        text += jsonLine(line);
        ++skipped;
    }
    Json head;
    head["kind"] = "plan";
    head["version"] = 1;
    head["xkd"] = XKD_VERSION;
    head["made"] = utcText(static_cast<std::time_t>(currentTimeSeconds()));
    head["roots"] = Json::array();
    for (const std::string& in : inputs) {
        head["roots"].push_back(absolutePath(in));
    }
    head["documents"] = documents;
    head["skipped"] = skipped;
    text = jsonLine(head) + text;

    const std::string failure = writeWholeFile(
        options.output, options.overwrite,
        [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
    if (!failure.empty()) {
        showError("cannot write the plan " + shownPath(options.output) + ": " + failure);
        return exitFailed;
    }
    sayWritten(options.output);
    if (!quietOutput()) {
        std::fprintf(stderr, "%s%ld documents, %ld files skipped\n", messagePrefix().c_str(),
                     documents, skipped);
    }
    return exitSuccess;
}

CommandRunner setupPlan(CLI::App& command) {
    auto options = std::make_shared<PlanOptions>();
    addCatalogueOptions(command, options->catalogue);
    command.add_option("IN", options->inputs, "Folders to walk, or documents");
    command.add_option("--from", options->from,
                       "A file listing folders or documents, one per line (- for standard input)");
    command.add_option("-o,--output", options->output, "The plan file to write")->required();
    addOverwriteOption(command, options->overwrite);
    addQuietOption(command);
    addProgressOption(command);
    return [options] { return writePlan(*options); };
}

const CollectionRegistration registration{
    "plan", "Find the documents under folders, with their volumes and digests, into a plan",
    setupPlan};

}  // namespace
}  // namespace collection
