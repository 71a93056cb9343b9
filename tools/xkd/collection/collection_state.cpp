/*
 * Joins a collection's plan with its ledgers into one state per document. The plan is read first
 * and fixes the documents and their order; each ledger record is then matched by path and replaces
 * what is kept of that document unless it is older. A bad plan line makes the whole read fail,
 * while a bad ledger line is only counted. What is kept of a record includes its place in its
 * ledger, from which RecordLines fetches the full line later.
 */
#include "collection/collection_state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "collection/layout.h"
#include "collection/ledger.h"
#include "report_display.h"
#include "system/files.h"

namespace collection {

namespace {

// inputNotAFile is a value of the reader's own, so errorText is not asked about it.
std::string reasonOfError(int error) {
    return error == inputNotAFile ? std::string("it is not a file") : errorText(error);
}

// N of "I/N"; 0 when the text is no such share.
int shareCountOf(std::string_view share) {
    const std::size_t slash = share.find('/');
    if (slash == std::string::npos) return 0;
    int count = 0;
    const char* end = share.data() + share.size();
    // The number must reach the end of the text: "3/8" gives 8, while "3/8x" and "3/0" give 0. The
    // part before the slash is not checked.
    const auto [at, failed] = std::from_chars(share.data() + slash + 1, end, count);
    return failed == std::errc() && at == end && count > 0 ? count : 0;
}

bool readPlanState(const std::string& path, CollectionState& state) {
    std::string wrong;
    long wrongLine = 0;
    int error = 0;
    RecordReader reader;
    simdjson::dom::object record;
    std::string_view kind, source, sha256, documentPath;
    const bool read = readLines(
        path,
        [&](std::string_view line, long number, uint64_t) {
            // The first fault is the one reported; the lines after it are passed over.
            if (!wrong.empty()) return;
            int64_t index = -1;
            if (!reader.read(line, record)) {
                // simdjson's get() returns an error code, so a true condition in this chain means
                // that the member is missing or of another type.
                wrong = "a line that is not a JSON object";
            } else if (memberOf(record, "kind").get_string().get(kind)) {
                wrong = "a record of no known kind";
            } else if (number == 1) {
                if (kind == "plan") {
                    state.planHead = Json::parse(line, nullptr, false);
                } else {
                    wrong = "its first line is not a plan's record";
                }
            } else if (kind == "document") {
                if (memberOf(record, "index").get_int64().get(index) ||
                    memberOf(record, "path").get_string().get(documentPath) ||
                    memberOf(record, "sha256").get_string().get(sha256) ||
                    memberOf(record, "source").get_string().get(source)) {
                    wrong = "a document record lacks one of index, path, source, sha256";
                } else if (index != int64_t(state.documents.size())) {
                    // Each index must equal the document's position in the vector, so a gap, a
                    // repeat or a reordering is refused.
                    wrong = "the documents' indexes do not count up from 0";
                } else {
                    DocumentState d;
                    d.path = documentPath;
                    d.sha256 = sha256;
                    const std::size_t slash = d.path.find('/');
                    // The source ends with the path, its separators the system's: '\\' in a
                    // Windows plan's source where the path has '/'.
                    const auto sameSeparated = [](char a, char b) {
                        return a == b || (a == '\\' && b == '/');
                    };
                    // The source must be longer than the path, which keeps the iterator arithmetic
                    // in range and leaves a parent folder to record. A source that does not end
                    // with the path adds no root.
                    if (source.size() > d.path.size() &&
                        std::equal(source.end() - std::ptrdiff_t(d.path.size()), source.end(),
                                   d.path.begin(), sameSeparated)) {
                        // Source "/data/in/a/b.pdf" with path "in/a/b.pdf" leaves "/data/", and
                        // the path's first folder makes it "/data/in". A path without a slash is
                        // appended whole, as substr then takes everything.
                        state.roots.insert(
                            std::string(source.substr(0, source.size() - d.path.size())) +
                            d.path.substr(0, slash));
                    }
                    state.documents.push_back(std::move(d));
                }
            } else if (kind == "skipped") {
                ++state.skipped;
            } else {
                wrong = "a record of no known kind";
            }
            if (!wrong.empty()) wrongLine = number;
        },
        error);
    if (!read) {
        showError("cannot read the plan " + shownPath(path) + ": " + reasonOfError(error));
        return false;
    }
    // A plan without lines never calls the lambda, so no fault was noted and planHead is still
    // null.
    if (wrong.empty() && state.planHead.is_null()) wrong = "it is empty";
    if (!wrong.empty()) {
        showError("the plan " + shownPath(path) +
                  (wrongLine > 0 ? " (line " + std::to_string(wrongLine) + ")" : std::string()) +
                  " cannot be used: " + wrong + "; make it with xkd collection plan");
        return false;
    }
    return true;
}

// Whether the record with `finished`, read after `earlier`'s, is the newer (isNewer's rule).
bool isNewerRecord(std::string_view finished, const DocumentState& earlier) {
    // The times are compared as text, which orders them by time only while they share one format.
    // With >=, the record read later wins a tie, so the order of the ledger files and their lines
    // matters.
    return !earlier.recorded || finished >= earlier.finished;
}

}  // namespace

bool RecordReader::read(std::string_view line, simdjson::dom::object& object) {
    // Without the padding simdjson would copy each line into a buffer of its own making.
    padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
    // The buffer is a member, so its capacity serves the following lines too. The false passed to
    // parse() says that the padding is already there and no copy is needed.
    std::copy(line.begin(), line.end(), padded.begin());
    simdjson::dom::element element;
    return !parser.parse(padded.data(), line.size(), false).get(element) &&
           !element.get_object().get(object);
}

simdjson::simdjson_result<simdjson::dom::element> memberOf(simdjson::dom::object object,
                                                           std::string_view name) {
    // dom::object::at_key would give the first of two.
    std::optional<simdjson::dom::element> found;
    // Runs through all the members instead of stopping at a match, so {"a":1,"a":2} gives 2 for
    // "a".
    for (const simdjson::dom::key_value_pair member : object) {
        if (member.key == name) found = member.value;
    }
    if (!found) return simdjson::NO_SUCH_FIELD;
    return simdjson::dom::element(*found);
}

// One pending or failed document is enough for false; a plan without documents counts as complete.
bool CollectionState::complete() const {
    for (const DocumentState& d : documents) {
        if (d.standing() != Standing::done) return false;
    }
    return true;
}

std::optional<CollectionState> readCollectionState(const std::string& out, bool& noPlan) {
    noPlan = false;
    CollectionState state;
    const std::string plan = pathIn(out, planFileName);
    if (!pathAccessible(plan, false)) {
        noPlan = true;
        showError(shownPath(out) + " holds no collection: there is no " + shownPath(plan));
        return std::nullopt;
    }
    if (!readPlanState(plan, state)) {
        // An unusable plan is reported to the caller like an absent one, whereas ledger errors
        // further down leave noPlan false.
        noPlan = true;
        return std::nullopt;
    }

    // The keys are views into the documents' own path strings, so the vector must not grow, nor a
    // path change, while this map is in use. Of two equal paths the first keeps its entry.
    std::unordered_map<std::string_view, std::size_t> byPath;
    byPath.reserve(state.documents.size());
    for (std::size_t i = 0; i < state.documents.size(); ++i) {
        byPath.emplace(state.documents[i].path, i);
    }

    int error = 0;
    if (!ledgerFiles(out, state.ledgerFiles, error)) {
        showError("cannot read the ledger folder " + pathIn(out, ledgerFolderName) + ": " +
                  reasonOfError(error));
        return std::nullopt;
    }
    RecordReader reader;
    simdjson::dom::object record, input;
    std::string newestFinished;
    std::string_view kind, path, status, finished, share, sha256, reason;
    for (std::size_t file = 0; file < state.ledgerFiles.size(); ++file) {
        const bool read = readLines(
            state.ledgerFiles[file],
            [&](std::string_view line, long, uint64_t offset) {
                // Kind, path, status and the input's digest are required, and a line lacking one
                // is counted as unread. The views filled here point into the reader's memory and
                // last only until its next read.
                if (!reader.read(line, record) || memberOf(record, "kind").get_string().get(kind) ||
                    kind != "document" || memberOf(record, "path").get_string().get(path) ||
                    memberOf(record, "status").get_string().get(status) ||
                    (status != "done" && status != "failed") ||
                    memberOf(record, "input").get_object().get(input) ||
                    memberOf(input, "sha256").get_string().get(sha256)) {
                    ++state.unreadLines;
                    return;
                }
                // A missing time becomes the empty text, which sorts before all others: such a
                // record never replaces one with a time, but does replace another without.
                if (memberOf(record, "finished").get_string().get(finished)) finished = {};
                if (memberOf(record, "share").get_string().get(share)) share = {};
                const auto found = byPath.find(path);
                if (found == byPath.end()) {
                    ++state.unplannedRecords;
                    return;
                }
                const int count = shareCountOf(share);
                // Done before the isNewerRecord test, as the share is chosen over all planned
                // documents together. If "2/4" finished first and "1/8" later, shareCount ends as
                // 8 and shareCounts holds both 4 and 8.
                if (count > 0) {
                    state.shareCounts.insert(count);
                    if (finished >= newestFinished) {
                        newestFinished = finished;
                        state.shareCount = count;
                    }
                }
                DocumentState& d = state.documents[found->second];
                if (!isNewerRecord(finished, d)) return;
                d.recorded = true;
                d.failed = status == "failed";
                // A done record of another input digest leaves the document pending, so a changed
                // input is not taken for finished work.
                d.inputChanged = sha256 != d.sha256;
                d.shareCount = count;
                d.finished = finished;
                // The reason of an older failure must not outlive a newer record that is done.
                d.reason.clear();
                if (d.failed) {
                    d.reason = memberOf(record, "reason").get_string().get(reason)
                                   ? std::string_view("no reason recorded")
                                   : reason;
                }
                // File, offset and length are stored together from one record; RecordLines needs
                // all three to agree.
                d.ledgerFile = int(file);
                d.offset = offset;
                d.length = uint32_t(line.size());
            },
            error);
        if (!read) {
            showError("cannot read the ledger " + state.ledgerFiles[file] + ": " +
                      reasonOfError(error));
            return std::nullopt;
        }
    }
    return state;
}

// Keeps a reference, so the state must outlive this object, and its ledgerFiles must not change,
// as files is indexed alike.
RecordLines::RecordLines(const CollectionState& state)
    : state(state), files(state.ledgerFiles.size(), nullptr) {}

RecordLines::~RecordLines() {
    for (std::FILE* f : files) {
        if (f != nullptr) std::fclose(f);
    }
}

std::string RecordLines::line(const DocumentState& document) {
    // A document without a record has ledgerFile -1, which becomes a huge index here, and at()
    // throws std::out_of_range. Callers must ask only for recorded documents.
    const std::size_t index = std::size_t(document.ledgerFile);
    const std::string& file = state.ledgerFiles.at(index);
    int error = 0;
    // The handle stays open for later documents of the same ledger; after a failed open it stays
    // null and the next call tries again.
    if (files[index] == nullptr) files[index] = openInputFile(file, &error);
    std::FILE* in = files[index];
    std::string line(document.length, '\0');
    const bool read = in != nullptr && fseeko(in, off_t(document.offset), SEEK_SET) == 0 &&
                      std::fread(line.data(), 1, line.size(), in) == line.size();
    if (!read) {
        // A short read without a stream error means that the file ended early; ESPIPE serves as
        // the mark for that and selects the message below.
        if (in != nullptr) error = std::ferror(in) ? EIO : ESPIPE;
        showError("cannot read the record of " + document.path + " in the ledger " +
                  shownPath(file) + ": " +
                  (error == ESPIPE ? std::string("the file is shorter than it was")
                                   : reasonOfError(error)));
        return "";
    }
    return line;
}

}  // namespace collection
