// xkd collection verify OUT: whether OUT is still the bag it was made (bag.h). Every payload file
// and every tag file is read again and its SHA-256 compared with its manifest's; every file
// under data/ must be in the payload manifest and Payload-Oxum must count the payload as it is.
// Each fault is one line on standard output: "missing: PATH", "extra: PATH", "changed: PATH",
// "wrong Payload-Oxum: ...". The manifest is the truth; where the collection's ledgers are there
// too, a payload file whose document's newest record gives another digest than the manifest
// ("not as recorded: PATH") is named as well: the document was converted again after the bag
// was made, or the manifest was written by hand.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collection/bag.h"
#include "collection/collection_commands.h"
#include "collection/collection_state.h"
#include "collection/folder_walk.h"
#include "collection/layout.h"
#include "collection/sha256.h"
#include "output_files.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/files.h"
#include "system/folders.h"

namespace {

namespace fs = std::filesystem;

struct VerifyOptions {
    std::string out;
};

// Ordered by path alone, so a probe with an empty or different digest still finds the entry of its
// path in a sorted list.
struct Entry {
    std::string path;
    std::string sha256;
    bool operator<(const Entry& other) const { return path < other.path; }
};

// Gathers faults over the run instead of stopping at the first: the lines are printed as they are
// found and only the count is kept. findExtras and checkRecords use binary searches on the payload
// list, so it must reach them in the order readManifest leaves.
class Verification {
  public:
    explicit Verification(std::string out) : out(std::move(out)) {}

    void fault(const std::string& line) {
        std::printf("%s\n", line.c_str());
        ++faults;
    }
    long faultCount() const { return faults; }

    // The lines "DIGEST  PATH" of a manifest (sha256sum's "DIGEST *PATH" too); false when the
    // manifest is missing or cannot be read, after its line.
    bool readManifest(const std::string& name, std::vector<Entry>& entries) {
        const std::string path = collection::pathIn(out, name);
        int error = 0;
        const bool read = collection::readLines(
            path,
            [&](std::string_view line, long number, uint64_t) {
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                // With no blank in the line both positions are npos, and the line ends in the
                // unreadable case. Only the first run of blanks separates, so a path may hold
                // blanks itself.
                const std::size_t space = line.find_first_of(" \t");
                std::size_t start = line.find_first_not_of(" \t", space);
                // The '*' is a mark only directly after a single space: in "DIGEST *a.mov" space
                // is 64 and start 65, which moves to 66. After two spaces start is 66 already, and
                // a '*' there belongs to the path.
                if (start != std::string_view::npos && line[start] == '*' &&
                    line[start - 1] == ' ' && start - space == 1)
                    ++start;
                Entry e;
                // A SHA-256 is 64 hexadecimal digits, so the first blank must stand at index 64;
                // otherwise the path stays empty, which the test below reports as unreadable.
                if (space == 64 && start != std::string_view::npos) {
                    e.sha256 = std::string(line.substr(0, 64));
                    // Digests are compared as text later, so an upper-case manifest is brought to
                    // the one case the test below admits.
                    std::transform(e.sha256.begin(), e.sha256.end(), e.sha256.begin(),
                                   [](char c) { return char(std::tolower(c)); });
                    e.path = collection::pathOfManifest(std::string(line.substr(start)));
                }
                if (e.sha256.find_first_not_of("0123456789abcdef") != std::string::npos ||
                    e.path.empty()) {
                    fault("unreadable: line " + std::to_string(number) + " of " + name);
                } else if (!collection::isRelativeInside(e.path)) {
                    fault("outside the bag: " + e.path + " (" + name + ")");
                } else {
                    entries.push_back(std::move(e));
                }
            },
            error);
        if (!read) {
            fault(error == ENOENT ? "missing: " + name
                                  : "unreadable: " + name + ": " + reasonOf(error));
            return false;
        }
        // Sorting brings equal paths together for the loop below and makes the searches of
        // findExtras and checkRecords possible. A path on three lines gives two faults, and its
        // entries all stay in the list.
        std::sort(entries.begin(), entries.end());
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].path == entries[i - 1].path) {
                fault("listed twice: " + entries[i].path + " (" + name + ")");
            }
        }
        return true;
    }

    // Reads every file of `entries` again; `meter`, when given, counts them.
    void check(const std::vector<Entry>& entries, ProgressMeter* meter) {
        long done = 0;
        for (const Entry& e : entries) {
            int error = 0;
            const std::optional<FileDigest> d =
                digestOfFile(collection::pathIn(out, e.path), error);
            if (!d) {
                // ENOTDIR means that a folder on the way to the file is now something else, so the
                // file itself is missing too.
                fault(error == ENOENT || error == ENOTDIR
                          ? "missing: " + e.path
                          : "unreadable: " + e.path + ": " + reasonOf(error));
            } else if (d->sha256 != e.sha256) {
                fault("changed: " + e.path);
            }
            if (meter != nullptr) meter->update(++done, long(entries.size()));
        }
    }

    // Every file under data/ that the manifest does not list; the payload's bytes and files.
    bool findExtras(const std::vector<Entry>& payload, uint64_t& bytes, long& files) {
        std::error_code failed;
        const std::string data = collection::pathIn(out, collection::dataFolderName);
        bytes = 0;
        files = 0;
        // No data folder means zero files and bytes, not a failed walk; check has already named
        // the listed files as missing.
        if (!fs::exists(fileSystemPath(data), failed)) return true;
        std::string unread;
        const int error = collection::walkFolder(
            data,
            [&](const collection::FolderEntry& entry) {
                using collection::EntryKind;
                if (entry.kind == EntryKind::folder || entry.kind == EntryKind::linkedFolder)
                    return true;
                ++files;
                std::error_code noSize;
                const uint64_t size = fs::file_size(fileSystemPath(entry.path), noSize);
                if (!noSize) bytes += size;
                const Entry e{std::string(collection::dataFolderName) + "/" + entry.relative, ""};
                if (!std::binary_search(payload.begin(), payload.end(), e))
                    fault("extra: " + e.path);
                return true;
            },
            &unread);
        // A walk that broke off leaves incomplete totals, so it is told on standard error and not
        // as a fault, and runVerify ends there without a verdict line.
        if (error != 0) {
            showError("cannot read the folder " + shownPath(unread) + ": " + errorText(error));
            return false;
        }
        return true;
    }

    // Payload-Oxum has the form BYTES.FILES: three files of 100 bytes each give "300.3".
    // findExtras must have counted both numbers before.
    void checkOxum(uint64_t bytes, long files) {
        const std::string name = collection::bagInfoName;
        std::string oxum;
        int error = 0;
        // When several lines carry the label the last one counts; when none does, oxum stays empty
        // and nothing is compared.
        collection::readLines(
            collection::pathIn(out, name),
            [&](std::string_view line, long, uint64_t) {
                constexpr std::string_view label = "Payload-Oxum:";
                if (line.substr(0, label.size()) != label) return;
                line.remove_prefix(label.size());
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                    line.remove_prefix(1);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                    line.remove_suffix(1);
                oxum = std::string(line);
            },
            error);
        const std::string actual = std::to_string(bytes) + "." + std::to_string(files);
        if (!oxum.empty() && oxum != actual) {
            fault("wrong Payload-Oxum: " + name + " says " + oxum + ", the payload holds " +
                  actual + " (bytes.files)");
        }
    }

    // The payload files whose document's newest record disagrees with the manifest.
    void checkRecords(const std::vector<Entry>& payload) {
        // The ledgers are optional: a bag without the collection's plan is judged by its manifests
        // alone.
        if (!pathAccessible(collection::pathIn(out, collection::planFileName), false)) return;
        bool noPlan = false;
        const std::optional<collection::CollectionState> state =
            collection::readCollectionState(out, noPlan);
        if (!state) {
            // Counted without a line on standard output, so the run still cannot end as verified.
            ++faults;
            return;
        }
        collection::RecordLines records(*state);
        collection::RecordReader reader;
        simdjson::dom::object record;
        simdjson::dom::array outputs;
        for (const collection::DocumentState& d : state->documents) {
            if (d.standing() != collection::Standing::done) {
                fault("not done: " + d.path + " (its newest record does not make it done)");
                continue;
            }
            const std::string line = records.line(d);
            if (line.empty()) {  // shown already
                ++faults;
                continue;
            }
            // read gives true on success, but simdjson's get gives an error code, where zero is
            // success, so a true value there means there is no array.
            if (!reader.read(line, record) ||
                collection::memberOf(record, "outputs").get_array().get(outputs)) {
                fault("not as recorded: " + d.path + " (its newest record lists no outputs)");
                continue;
            }
            for (const simdjson::dom::element output : outputs) {
                simdjson::dom::object o;
                std::string_view path, sha256;
                if (output.get_object().get(o) ||
                    collection::memberOf(o, "path").get_string().get(path))
                    continue;
                // A missing digest becomes the empty text, which equals no manifest entry's 64
                // digits, so an output whose path is listed is reported as not as recorded rather
                // than passed over.
                if (collection::memberOf(o, "sha256").get_string().get(sha256)) sha256 = {};
                const Entry e{std::string(path), std::string(sha256)};
                // lower_bound gives the first entry not before the path, which may be another
                // file: looking for data/b.mov among data/a.mov and data/c.mov lands on
                // data/c.mov. Hence the test of the path before the digests are compared.
                const auto found = std::lower_bound(payload.begin(), payload.end(), e);
                if (found == payload.end() || found->path != e.path) {
                    fault("not in the manifest: " + e.path +
                          " (its document's newest record "
                          "lists it)");
                } else if (found->sha256 != e.sha256) {
                    fault("not as recorded: " + e.path +
                          " (its document's newest record gives "
                          "another digest than the manifest)");
                }
            }
        }
    }

  private:
    std::string out;
    long faults = 0;
};

int runVerify(const VerifyOptions& options) {
    const std::string& out = options.out;
    // A folder without the declaration is wrong usage (2), kept apart from a bag with faults (1).
    if (!pathAccessible(collection::pathIn(out, collection::bagDeclarationName), false)) {
        showError(shownPath(out) + " is no bag: it has no " + collection::bagDeclarationName +
                  " (the bag is made when the collection is complete)");
        return exitUsage;
    }
    Verification v(out);
    std::vector<Entry> payload, tags;
    // The result is not needed here: with the manifest missing the payload list is empty, and
    // findExtras then names each file under data/ as extra.
    v.readManifest(collection::payloadManifestName, payload);
    std::vector<Entry> inPayload, outside;
    for (Entry& e : payload) {
        // rfind at position 0 tests for a prefix, and the slash keeps a path such as
        // database/a.mov from passing as payload. Moving the kept entries over in turn preserves
        // their sorted order.
        if (e.path.rfind(std::string(collection::dataFolderName) + "/", 0) == 0) {
            inPayload.push_back(std::move(e));
        } else {
            v.fault("outside the payload: " + e.path + " (" + collection::payloadManifestName +
                    ")");
        }
    }
    payload = std::move(inPayload);
    {
        ProgressMeter meter("files checked");
        v.check(payload, &meter);
    }
    uint64_t bytes = 0;
    long files = 0;
    if (!v.findExtras(payload, bytes, files)) return exitFailed;
    v.checkOxum(bytes, files);
    if (v.readManifest(collection::tagManifestName, tags)) {
        for (const Entry& e : tags) {
            // Unlike a payload entry outside data/, this one stays in the list and is read again
            // by check.
            if (e.path.rfind(std::string(collection::dataFolderName) + "/", 0) == 0) {
                v.fault("not a tag file: " + e.path + " (" + collection::tagManifestName + ")");
            }
        }
        v.check(tags, nullptr);
    }
    v.checkRecords(payload);
    if (v.faultCount() > 0) {
        std::printf("%s: the bag does not verify: %ld %s\n", shownPath(out).c_str(), v.faultCount(),
                    v.faultCount() == 1 ? "fault" : "faults");
        return exitFailed;
    }
    std::printf("%s: the bag verifies: %ld payload files, %llu bytes\n", shownPath(out).c_str(),
                files, static_cast<unsigned long long>(bytes));
    return exitSuccess;
}

CommandRunner setupVerify(CLI::App& command) {
    // The options are filled when the command line is parsed, after this function has returned;
    // the runner's copy of the pointer keeps them alive through the run.
    auto options = std::make_shared<VerifyOptions>();
    command.add_option("OUT", options->out, "The collection's output folder")->required();
    addQuietOption(command);
    addProgressOption(command);
    return [options] { return runVerify(*options); };
}

const CollectionRegistration registration{
    "verify", "Check the bag of a finished collection: every file read again", setupVerify};

}  // namespace
