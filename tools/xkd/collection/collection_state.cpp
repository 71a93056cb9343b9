#include "collection/collection_state.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "collection/json_members.h"
#include "collection/layout.h"
#include "collection/ledger.h"
#include "report_display.h"
#include "system/files.h"

namespace collection {

namespace {

std::string reasonOfError(int error) {
    return error == inputNotAFile ? std::string("it is not a file")
                                  : std::string(std::strerror(error));
}

// N of "I/N"; 0 when the text is no such share.
int shareCountOf(const std::string& share) {
    const std::size_t slash = share.find('/');
    if (slash == std::string::npos) return 0;
    int count = 0;
    const char* end = share.data() + share.size();
    const auto [at, failed] = std::from_chars(share.data() + slash + 1, end, count);
    return failed == std::errc() && at == end && count > 0 ? count : 0;
}

bool readPlanState(const std::string& path, CollectionState& state) {
    static constexpr std::array<std::string_view, 5> names = {"kind", "index", "path", "sha256",
                                                              "source"};
    std::string wrong;
    long wrongLine = 0;
    int error = 0;
    std::string kind, text, source;
    const bool read = readLines(
        path,
        [&](std::string_view line, long number, uint64_t) {
            if (!wrong.empty()) return;
            std::array<std::string_view, names.size()> values{};
            if (!findMembers(line, names, values)) {
                wrong = "a line that is not a JSON object";
            } else if (!stringOf(values[0], kind)) {
                wrong = "a record of no known kind";
            } else if (number == 1) {
                if (kind == "plan") {
                    state.planHead = Json::parse(line, nullptr, false);
                } else {
                    wrong = "its first line is not a plan's record";
                }
            } else if (kind == "document") {
                DocumentState d;
                long index = -1;
                const auto [at, failed] =
                    std::from_chars(values[1].data(), values[1].data() + values[1].size(), index);
                if (failed != std::errc() || at != values[1].data() + values[1].size() ||
                    !stringOf(values[2], d.path) || !stringOf(values[3], d.sha256) ||
                    !stringOf(values[4], source)) {
                    wrong = "a document record lacks one of index, path, source, sha256";
                } else if (index != long(state.documents.size())) {
                    wrong = "the documents' indexes do not count up from 0";
                } else {
                    const std::size_t slash = d.path.find('/');
                    if (source.size() > d.path.size() &&
                        source.compare(source.size() - d.path.size(), d.path.size(), d.path) == 0) {
                        state.roots.insert(source.substr(0, source.size() - d.path.size()) +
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
        showError("cannot read the plan " + path + ": " + reasonOfError(error));
        return false;
    }
    if (wrong.empty() && state.planHead.is_null()) wrong = "it is empty";
    if (!wrong.empty()) {
        showError("the plan " + path +
                  (wrongLine > 0 ? " (line " + std::to_string(wrongLine) + ")" : std::string()) +
                  " cannot be used: " + wrong + "; make it with xkd collection plan");
        return false;
    }
    return true;
}

// Whether the record with `finished`, read after `earlier`'s, is the newer (isNewer's rule).
bool isNewerRecord(const std::string& finished, const DocumentState& earlier) {
    return !earlier.recorded || finished >= earlier.finished;
}

}  // namespace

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
        showError(out + " holds no collection: there is no " + plan);
        return std::nullopt;
    }
    if (!readPlanState(plan, state)) {
        noPlan = true;
        return std::nullopt;
    }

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
    static constexpr std::array<std::string_view, 7> names = {
        "kind", "path", "status", "input", "finished", "share", "reason"};
    static constexpr std::array<std::string_view, 1> inputNames = {"sha256"};
    std::string newestFinished;
    std::string kind, path, status, finished, share, sha256;
    for (std::size_t file = 0; file < state.ledgerFiles.size(); ++file) {
        const bool read = readLines(
            state.ledgerFiles[file],
            [&](std::string_view line, long, uint64_t offset) {
                std::array<std::string_view, names.size()> values{};
                std::array<std::string_view, 1> input{};
                if (!findMembers(line, names, values) || !stringOf(values[0], kind) ||
                    kind != "document" || !stringOf(values[1], path) ||
                    !stringOf(values[2], status) || (status != "done" && status != "failed") ||
                    !findMembers(values[3], inputNames, input) || !stringOf(input[0], sha256)) {
                    ++state.unreadLines;
                    return;
                }
                if (!stringOf(values[4], finished)) finished.clear();
                if (!stringOf(values[5], share)) share.clear();
                const auto found = byPath.find(path);
                if (found == byPath.end()) {
                    ++state.unplannedRecords;
                    return;
                }
                const int count = shareCountOf(share);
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
                d.inputChanged = sha256 != d.sha256;
                d.shareCount = count;
                d.finished = finished;
                d.reason.clear();
                if (d.failed && !stringOf(values[6], d.reason)) d.reason = "no reason recorded";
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

RecordLines::RecordLines(const CollectionState& state)
    : state(state), files(state.ledgerFiles.size(), nullptr) {}

RecordLines::~RecordLines() {
    for (std::FILE* f : files) {
        if (f != nullptr) std::fclose(f);
    }
}

std::string RecordLines::line(const DocumentState& document) {
    const std::size_t index = std::size_t(document.ledgerFile);
    const std::string& file = state.ledgerFiles.at(index);
    int error = 0;
    if (files[index] == nullptr) files[index] = openInputFile(file, &error);
    std::FILE* in = files[index];
    std::string line(document.length, '\0');
    const bool read = in != nullptr && fseeko(in, off_t(document.offset), SEEK_SET) == 0 &&
                      std::fread(line.data(), 1, line.size(), in) == line.size();
    if (!read) {
        if (in != nullptr) error = std::ferror(in) ? EIO : ESPIPE;
        showError("cannot read the record of " + document.path + " in the ledger " + file + ": " +
                  (error == ESPIPE ? std::string("the file is shorter than it was")
                                   : reasonOfError(error)));
        return "";
    }
    return line;
}

}  // namespace collection
