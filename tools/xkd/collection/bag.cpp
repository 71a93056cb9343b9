/*
 * Makes a BagIt bag of a collection folder whose documents are all done, and keeps its tag
 * manifest up to date. bagCollection holds the folder's lock, removes bagit.txt, then builds the
 * payload manifest from the digests in each document's newest record, comparing sizes with the
 * files on disk. The totals gathered on the way go into bag-info.txt, the tag manifest then
 * digests the tag files, and bagit.txt is written last, so its presence marks a completed bag.
 * rewriteTagManifest repeats only the tag manifest step, under the same lock. manifestPath and
 * pathOfManifest convert paths to and from their form in a manifest line.
 */
#include "collection/bag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "collection/collection_state.h"
#include "collection/folder_walk.h"
#include "collection/layout.h"
#include "collection/sha256.h"
#include "collection/utc_time.h"
#include "commands.h"
#include "output_files.h"
#include "report_display.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/folders.h"

namespace collection {

namespace fs = std::filesystem;

namespace {

// Files a FileReplacement is writing beside their name (where the system cannot make them
// nameless) are no tag files.
constexpr const char* pendingFilePrefix = ".xkd-";
// bag-info.txt names at most this many of the plan's folders, and how many more there are.
constexpr std::size_t sourcesNamed = 10;

// One output as its record describes it. The path is relative to OUT and begins with the
// document's folder under data; digest and size are the recorded values, not measured ones.
struct PayloadFile {
    std::string path;
    std::string sha256;
    uint64_t size = 0;
};

// A SHA-256 digest is 32 bytes, hence 64 digits. Capitals are refused, since the text is copied
// into the manifest as it stands.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A payload path of the document folder `folder` ("data/PATH"): below it, '/' separated, with no
// part that is empty, "." or "..", and no '\' (which sha256sum reads as an escape).
bool isPayloadPathOf(const std::string& path, const std::string& folder) {
    // The length test comes first, so that path[folder.size()] exists and at least one character
    // follows the '/'. For the folder data/a, "data/a/x.mov" passes, while "data/ab/x.mov" fails
    // because a 'b' stands where the '/' must be.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/' && isRelativeInside(path);
}

// The outputs of the document's newest record; false with `wrong` saying why.
bool outputsOf(RecordReader& reader, const std::string& line, const DocumentState& document,
               std::vector<PayloadFile>& files, std::string& wrong) {
    // The caller reuses one vector for all documents, so the previous document's outputs have to
    // go first.
    files.clear();
    simdjson::dom::object record;
    simdjson::dom::array outputs;
    const std::string folder = documentFolder(document.path);
    if (!reader.read(line, record) || memberOf(record, "outputs").get_array().get(outputs)) {
        wrong = "its newest record lists no outputs";
        return false;
    }
    for (const simdjson::dom::element output : outputs) {
        PayloadFile f;
        simdjson::dom::object o;
        std::string_view path, sha256;
        // Each get returns an error code, where nonzero means failure, so the chain stops at the
        // first member that is missing or of another type.
        if (output.get_object().get(o) || memberOf(o, "path").get_string().get(path) ||
            memberOf(o, "sha256").get_string().get(sha256) ||
            memberOf(o, "size").get_uint64().get(f.size)) {
            wrong = "an output of its newest record lacks its path, sha256 or size";
            return false;
        }
        // The views point into the parsed record, so the path and digest are copied into strings
        // that f owns.
        f.path = path;
        f.sha256 = sha256;
        if (!isPayloadPathOf(f.path, folder)) {
            wrong = "its record names the output \"" + f.path + "\", which is not in " + folder;
            return false;
        }
        if (!isHexDigest(f.sha256)) {
            wrong = "its record gives " + f.path + " no SHA-256 digest";
            return false;
        }
        files.push_back(std::move(f));
    }
    // Sorting gives the manifest its order within a document and also brings equal paths together,
    // so comparing neighbours finds every duplicate. A path listed twice would have its bytes and
    // its file counted twice in Payload-Oxum.
    std::sort(files.begin(), files.end(),
              [](const PayloadFile& a, const PayloadFile& b) { return a.path < b.path; });
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files[i].path == files[i - 1].path) {
            wrong = "its record lists " + files[i].path + " twice";
            return false;
        }
    }
    return true;
}

// The documents in the order of their payload paths: by "PATH/", since every payload path of a
// document starts with its folder and a '/'.
std::vector<std::size_t> payloadOrder(const CollectionState& state) {
    std::vector<std::size_t> order(state.documents.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Comparing the bare paths would give another order: "a" sorts before "a b", but "data/a b/x"
    // sorts before "data/a/x", because a space (0x20) is less than '/' (0x2f). The comparison
    // therefore lets the shorter path go on with '/' when it is the start of the longer one.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::string& x = state.documents[a].path;
        const std::string& y = state.documents[b].path;
        const std::size_t common = std::min(x.size(), y.size());
        const int c = x.compare(0, common, y, 0, common);
        if (c != 0) return c < 0;
        // One is the start of the other: the shorter goes on with '/'.
        if (x.size() == y.size()) return false;
        return x.size() < y.size() ? '/' < y[common] : x[common] < '/';
    });
    return order;
}

// The date is in UTC, so near midnight it can differ from the local one.
std::string today() {
    return utcText(std::time_t(currentTimeSeconds()), "%Y-%m-%d");
}

// A tag value on one line: a control character (a line break in a folder's name) as a space.
std::string tagValue(std::string text) {
    // Without the cast, a UTF-8 byte from 0x80 would be negative where char is signed, and would
    // be replaced by a space as if it were below 0x20.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

// With 12 folders, the first 10 are named, followed by " and 2 more folders". A plan without
// folders gives the number of its documents instead.
std::string sourceOf(const CollectionState& state) {
    if (state.roots.empty()) return std::to_string(state.documents.size()) + " documents";
    std::string source;
    std::size_t named = 0;
    for (const std::string& root : state.roots) {
        if (named++ == sourcesNamed) break;
        source += (source.empty() ? "" : ", ") + root;
    }
    if (state.roots.size() > sourcesNamed) {
        source += " and " + std::to_string(state.roots.size() - sourcesNamed) + " more folders";
    }
    return tagValue(source);
}

// Writes OUT/NAME whole; 0, or exitFailed after an error shown.
int writeTagFile(const std::string& out, const std::string& name, const std::string& text) {
    // writeWholeFile returns an empty string on success and otherwise the reason, which completes
    // the message below.
    const std::string path = pathIn(out, name);
    const std::string failed = writeWholeFile(path, true, [&](std::FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
    if (failed.empty()) return 0;
    showError("cannot write " + shownPath(path) + ": " + failed);
    return exitFailed;
}

// The tag files of OUT that the tag manifest lists, relative to OUT, in byte order.
bool tagFiles(const std::string& out, std::vector<std::string>& files) {
    // The data folder is left out because the payload manifest covers it, and the tag manifest
    // because it cannot hold its own digest. Only a top-level folder is skipped by name; one
    // called the same deeper down is walked. The final sort is what the binary search in
    // writeTagManifest relies on.
    std::string unread;
    const int error = walkFolder(
        out,
        [&](const FolderEntry& entry) {
            if (entry.depth == 0 &&
                (entry.name == dataFolderName || entry.name == claimsFolderName))
                return false;
            if (entry.relative == tagManifestName || entry.name.rfind(pendingFilePrefix, 0) == 0)
                return true;
            if (entry.kind == EntryKind::file) files.push_back(entry.relative);
            return true;
        },
        &unread);
    if (error != 0) {
        showError("cannot read the folder " + shownPath(unread) + ": " + errorText(error));
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

// Writes the tag manifest; bagit.txt, when it is not there yet, is counted as it will be.
int writeTagManifest(const std::string& out) {
    // The other tag files are digested from disk, so they must have their final content before
    // this runs. bagCollection calls it while bagit.txt is still absent, which is why that name is
    // inserted at its sorted place and its digest is taken from the constant text rather than from
    // a file.
    std::vector<std::string> files;
    if (!tagFiles(out, files)) return exitFailed;
    if (!std::binary_search(files.begin(), files.end(), std::string(bagDeclarationName))) {
        files.insert(std::lower_bound(files.begin(), files.end(), bagDeclarationName),
                     bagDeclarationName);
    }
    std::string text;
    for (const std::string& file : files) {
        std::string digest;
        if (file == bagDeclarationName) {
            Sha256 sha;
            sha.add(reinterpret_cast<const uint8_t*>(bagDeclaration), std::strlen(bagDeclaration));
            digest = sha.hex();
        } else {
            int error = 0;
            const std::optional<FileDigest> d = digestOfFile(pathIn(out, file), error);
            if (!d) {
                showError("cannot read " + shownPath(pathIn(out, file)) + ": " + reasonOf(error));
                return exitFailed;
            }
            digest = d->sha256;
        }
        // The digest, two spaces and the path form the line that sha256sum writes, with the path's
        // line breaks and percent signs encoded.
        text += digest + "  " + manifestPath(file) + "\n";
    }
    return writeTagFile(out, tagManifestName, text);
}

// How many files (of any kind but folders) lie under OUT/data; -1 after an error shown.
long payloadFileCount(const std::string& out) {
    // A missing data folder counts as 0 files. Links to files count too, so that whatever no
    // record accounts for shows up in the comparison with the manifest.
    long count = 0;
    std::error_code failed;
    const std::string data = pathIn(out, dataFolderName);
    if (!fs::exists(fileSystemPath(data), failed)) return 0;
    std::string unread;
    const int error = walkFolder(
        data,
        [&](const FolderEntry& entry) {
            if (entry.kind != EntryKind::folder && entry.kind != EntryKind::linkedFolder) ++count;
            return true;
        },
        &unread);
    if (error != 0) {
        showError("cannot read the folder " + shownPath(unread) + ": " + errorText(error));
        return -1;
    }
    return count;
}

// The lock object belongs to the caller, so it outlasts this function and covers all of the
// caller's work.
int holdBagLock(const std::string& out, FolderLock& lock) {
    if (const int error = lock.hold(out, [] {})) {
        showError("cannot open the folder " + shownPath(out) + ": " + reasonOf(error));
        return exitFailed;
    }
    return 0;
}

}  // namespace

// A manifest holds one path per line, so line breaks inside a name are encoded. The percent sign
// has to be encoded as well, or a file really named "a%0Ab" would be read back with a line break;
// it becomes "a%250Ab".
std::string manifestPath(const std::string& path) {
    std::string text;
    for (char c : path) {
        if (c == '%') {
            text += "%25";
        } else if (c == '\n') {
            text += "%0A";
        } else if (c == '\r') {
            text += "%0D";
        } else {
            text += c;
        }
    }
    return text;
}

// Undoes manifestPath in a single pass, never looking again at what it has decoded: "%250A" gives
// "%0A", not a line break. Other sequences, such as "%41" or a lone '%' at the end, stay as they
// are.
std::string pathOfManifest(const std::string& text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view code(text.data() + i, std::min<std::size_t>(3, text.size() - i));
        if (code == "%25" || code == "%0A" || code == "%0a" || code == "%0D" || code == "%0d") {
            path += code[1] == '2' ? '%' : (code[2] == 'A' || code[2] == 'a') ? '\n' : '\r';
            i += 2;
        } else {
            path += text[i];
        }
    }
    return path;
}

// Returns 0 once bagit.txt is written, exitUsage when there is no plan, and exitFailed otherwise.
// The checks before the removal of bagit.txt leave an existing bag untouched; a failure after it
// leaves OUT without a declaration until a later run succeeds.
int bagCollection(const std::string& out) {
    FolderLock lock;
    if (const int failed = holdBagLock(out, lock)) return failed;
    bool noPlan = false;
    const std::optional<CollectionState> state = readCollectionState(out, noPlan);
    if (!state) return noPlan ? exitUsage : exitFailed;
    long notDone = 0;
    for (const DocumentState& d : state->documents) {
        if (d.standing() != Standing::done) ++notDone;
    }
    if (notDone > 0) {
        showError("no bag is made of " + shownPath(out) + ": " + std::to_string(notDone) +
                  " of its " + std::to_string(state->documents.size()) + " documents are not done");
        return exitFailed;
    }

    // From here until bagit.txt is back, OUT is no bag: never a new manifest with old tags.
    const std::string declaration = pathIn(out, bagDeclarationName);
    // ENOENT is the normal case for a first bag, or after a run that stopped before writing the
    // declaration.
    if (const int error = removeFile(declaration); error != 0 && error != ENOENT) {
        showError("cannot remove " + shownPath(declaration) + ": " + reasonOf(error));
        return exitFailed;
    }

    // The callback below adds up these totals as it writes the lines, so they describe exactly
    // what the manifest lists.
    uint64_t bytes = 0;
    long count = 0;
    // Set when the callback stops over a document or its files. It is tested before the result of
    // the write, because it holds the actual reason; if it stays empty, a failure came from the
    // writing itself.
    std::string wrong;
    RecordLines records(*state);
    RecordReader reader;
    const std::string manifest = pathIn(out, payloadManifestName);
    const std::string written = writeWholeFile(manifest, true, [&](std::FILE* f) {
        std::vector<PayloadFile> files;
        for (const std::size_t i : payloadOrder(*state)) {
            const DocumentState& d = state->documents[i];
            const std::string line = records.line(d);
            if (line.empty()) {
                wrong = " ";  // shown already
                return false;
            }
            if (!outputsOf(reader, line, d, files, wrong)) {
                wrong = "no bag is made of " + shownPath(out) + ": the document " + d.path + ": " +
                        wrong;
                return false;
            }
            for (const PayloadFile& file : files) {
                std::error_code failed;
                // Only the size is compared, and the file's content is not read again: a recorded
                // 1000 bytes against 900 on disk ends the bagging, while the digest written is the
                // one from the record.
                const uint64_t size = fs::file_size(fileSystemPath(pathIn(out, file.path)), failed);
                if (failed || size != file.size) {
                    wrong = "no bag is made of " + shownPath(out) + ": " + file.path +
                            (failed ? " is missing" : " is not the file its record describes") +
                            "; run the collection again to convert " + d.path + " anew";
                    return false;
                }
                const std::string text = file.sha256 + "  " + manifestPath(file.path) + "\n";
                if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
                bytes += file.size;
                ++count;
            }
        }
        return true;
    });
    if (!wrong.empty()) {
        if (wrong != " ") showError(wrong);
        return exitFailed;
    }
    if (!written.empty()) {
        showError("cannot write " + shownPath(manifest) + ": " + written);
        return exitFailed;
    }
    const long found = payloadFileCount(out);
    if (found < 0) return exitFailed;
    // With 12 files found and 10 listed, the warning speaks of 2. It does not stop the bagging,
    // and the totals below still count only the listed files.
    if (found > count) {
        showWarning(std::to_string(found - count) + " files under " +
                    shownPath(pathIn(out, dataFolderName)) +
                    " are in no document's newest record: the bag does not verify until they "
                    "are taken away (xkd collection verify names them)");
    }

    std::string info = "Bagging-Date: " + today() + "\n";
    // Payload-Oxum is the byte total, a dot and the file count: files of 100, 200 and 50 bytes
    // give "350.3".
    info += "Payload-Oxum: " + std::to_string(bytes) + "." + std::to_string(count) + "\n";
    info += std::string("Bag-Software-Agent: xkd ") + XKD_VERSION + "\n";
    info += "Source: " + sourceOf(*state) + "\n";
    info += "External-Description: " + std::to_string(state->documents.size()) +
            (state->documents.size() == 1 ? " animation document" : " animation documents") +
            ", each with its original volumes and the movies, posters and "
            "description xkd made of it" +
            (state->planHead.contains("made") && state->planHead["made"].is_string()
                 ? " (plan made " + tagValue(state->planHead["made"].get<std::string>()) + ")"
                 : std::string()) +
            "\n";
    // The order matters: the tag manifest digests bag-info.txt and the payload manifest, so both
    // must be complete before it, and the declaration follows only when everything else was
    // written.
    if (const int failed = writeTagFile(out, bagInfoName, info)) return failed;
    if (const int failed = writeTagManifest(out)) return failed;
    return writeTagFile(out, bagDeclarationName, bagDeclaration);
}

int rewriteTagManifest(const std::string& out) {
    FolderLock lock;
    if (const int failed = holdBagLock(out, lock)) return failed;
    // Without bagit.txt there is no completed bag to keep up to date, so nothing is written and
    // that counts as success. The test comes after the lock because bagCollection removes and
    // rewrites the declaration while holding it.
    if (!pathAccessible(pathIn(out, bagDeclarationName), false)) return 0;
    return writeTagManifest(out);
}

}  // namespace collection
