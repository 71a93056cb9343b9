// xkd collection run PLAN --out OUT [--shard I/N] [--jobs J] [--formats LIST]: converts a share of
// a collection's plan, J documents at a time, each once.
//
// Each document of the share is, in turn:
// 1. claimed (claims.h), so that no other task works on it meanwhile; a document another live
//    task holds is left to it;
// 2. read whole for its digest, and looked up in the ledgers (ledger.h), read again now that it is
//    claimed: when its newest record is done, from the same input bytes, with the same formats,
//    and every output it lists is there with its size, it is done already and passed over;
// 3. converted by processes of the tool itself, one after the other: `xkd info --sheets --json`
//    when its contents are wanted or its bytes are not those planned (its sheets decide the
//    rest; otherwise the plan's sheets do), then for each sheet `xkd export` per movie format and
//    `xkd frames --frames 1` for the poster, each of which writes its file whole as every xkd
//    output is written; its volumes are copied as they were;
// 4. recorded: every output's size and digest, the warnings, the time taken, appended to this
//    task's ledger and on disk before the claim is released.
// A document that fails is recorded with the reason and does not stop the others. A run stopped
// (interrupted, terminated: a cancelled Slurm task) ends its processes and releases its claims; a
// run killed outright leaves its claims to be taken over (claims.h) and its hidden files to the
// next write into their folders. Either way, what was recorded stays, and what was not is done
// again by the next run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "batch_export.h"
#include "catalogue_option.h"
#include "collection/bag.h"
#include "collection/claims.h"
#include "collection/collection_commands.h"
#include "collection/collection_state.h"
#include "collection/layout.h"
#include "collection/ledger.h"
#include "collection/plan_file.h"
#include "collection/sha256.h"
#include "collection/utc_time.h"
#include "input_files.h"
#include "movie/encoding_threads.h"
#include "output_files.h"
#include "path_text.h"
#include "plugin.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/file_replacement.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/host_identity.h"
#include "system/process_guard.h"
#include "system/processes.h"
#include "system/processors.h"

namespace collection {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* defaultFormats = "mov,mp4,mkv,png,info,original";
// The outputs of each sheet, by the extension they take, and those of the document.
const std::set<std::string> movieFormats = {"mov", "mp4", "mkv", "webm", "gif", "apng"};
const std::set<std::string> knownFormats = {"mov",  "mp4", "mkv",  "webm",    "gif",
                                            "apng", "png", "info", "original"};
constexpr std::size_t keptMessageBytes = 16384;

struct RunOptions {
    CatalogueOptions catalogue;
    PluginOptions plugin;
    std::string plan;
    std::string out;
    std::string shard = "0/1";
    std::string formats = defaultFormats;
    int jobs = 0;
};

std::optional<Share> shareOf(const std::string& text) {
    Share share;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &share.index, &share.count, &rest) != 2 ||
        share.count < 1 || share.index < 0 || share.index >= share.count)
        return std::nullopt;
    return share;
}

std::vector<std::string> formatList(const std::string& text) {
    std::vector<std::string> formats;
    std::stringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        if (!word.empty() && std::find(formats.begin(), formats.end(), word) == formats.end())
            formats.push_back(word);
    }
    std::sort(formats.begin(), formats.end());
    return formats;
}

bool wants(const std::vector<std::string>& formats, const std::string& format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// What the ledgers say of a document: its newest record's outcome, enough to tell whether it is
// done from the same bytes with the same outputs.
struct Recorded {
    bool done = false;
    std::string inputSha256;
    Json formats;
    std::vector<std::pair<std::string, uint64_t>> outputs;
    std::string finished;
};

class LedgerIndex {
  public:
    bool refresh(const std::string& out, int& error) {
        return follower.refresh(
            out,
            [&](Json&& record) {
                const std::string path = record.value("path", "");
                Recorded r;
                r.finished = record.value("finished", "");
                auto& newest = records[path];
                if (!newest.finished.empty() && r.finished < newest.finished) return;
                r.done = record.value("status", "") == "done";
                if (record.contains("input")) r.inputSha256 = record["input"].value("sha256", "");
                r.formats = record.value("formats", Json::array());
                for (const Json& o : record.value("outputs", Json::array())) {
                    r.outputs.emplace_back(o.value("path", ""), o.value("size", uint64_t(0)));
                }
                newest = std::move(r);
            },
            error);
    }
    const Recorded* find(const std::string& path) const {
        const auto at = records.find(path);
        return at == records.end() ? nullptr : &at->second;
    }

  private:
    LedgerFollower follower;
    std::map<std::string, Recorded> records;
};

// One process of a document's conversion.
struct Step {
    std::string what;  // "sheet 0 as mp4"
    std::vector<std::string> args;
    std::string output;  // relative to OUT; "" for the info step, whose output is kept apart
};

enum class WorkState { converting, done, failed };

struct DocumentWork {
    const PlannedDocument* document = nullptr;
    DocumentClaim claim;
    std::string inputSha256;
    uint64_t inputSize = 0;
    std::deque<Step> steps;
    std::vector<std::string> outputs;  // relative to OUT, in the order made
    std::vector<std::string> warnings;
    std::unique_ptr<FileReplacement> info;  // the info step's file until it is whole
    Json sheets = Json::array();            // from the info step
    int process = -1;
    bool errorsOpen = false, progressOpen = false;
    std::string errors;
    std::string failure;
    WorkState state = WorkState::converting;
    std::string started;
    Clock::time_point clockStart;
};

// What a process of the tool said on standard error, its prefix ("xkd export: ") taken off each
// line, warnings ("warning: ...") and other lines apart.
void splitMessages(const std::string& errors, std::vector<std::string>& warnings,
                   std::string& said) {
    std::stringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "xkd ") == 0) {
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos) line.erase(0, colon + 2);
        }
        if (line.empty()) continue;
        if (line.compare(0, 9, "warning: ") == 0) {
            line.erase(0, 9);
            if (std::find(warnings.begin(), warnings.end(), line) == warnings.end())
                warnings.push_back(line);
        } else {
            said += (said.empty() ? "" : "\n") + line;
        }
    }
}

class CollectionRun {
  public:
    CollectionRun(const RunOptions& options, const Plan& plan, Share share,
                  std::vector<std::string> formats)
        : options(options), plan(plan), share(share), formats(std::move(formats)) {}

    int run();

  private:
    bool beginDocument(const PlannedDocument& d);
    bool hashInputs(DocumentWork& w);
    bool isDoneAlready(const DocumentWork& w) const;
    bool copyOriginals(DocumentWork& w);
    void planSheetSteps(DocumentWork& w);
    bool startNextStep(DocumentWork& w);
    void endStep(DocumentWork& w);
    void finishDocument(DocumentWork& w);
    void syncRecords();
    std::vector<std::string> commonArgs() const;
    std::string absolute(const std::string& relative) const { return pathIn(outFull, relative); }

    const RunOptions& options;
    const Plan& plan;
    const Share share;
    const std::vector<std::string> formats;
    std::string outFull;
    LedgerIndex ledger;
    LedgerWriter writer;
    ExportProcesses processes;
    std::vector<std::pair<std::string, std::string>> childVariables;
    std::vector<std::unique_ptr<DocumentWork>> working;
    long converted = 0, doneBefore = 0, heldElsewhere = 0;
    std::vector<std::pair<std::string, std::string>> failures;  // path, reason
    std::vector<std::pair<std::string, std::string>> held;      // path, holder
    // Documents whose records are written but not yet synced: path, failure ("" for done), and
    // the claim released once the record is on disk.
    struct Unsynced {
        std::string path;
        std::string failure;
        DocumentClaim claim;
    };
    std::vector<Unsynced> unsynced;
};

std::vector<std::string> CollectionRun::commonArgs() const {
    std::vector<std::string> args = {"--language", options.catalogue.language};
    if (!options.catalogue.file.empty())
        args.insert(args.end(), {"--catalogue", options.catalogue.file});
    return args;
}

bool CollectionRun::hashInputs(DocumentWork& w) {
    Sha256 whole;
    for (const PlannedVolume& v : w.document->volumes) {
        if (v.missing) continue;
        int error = 0;
        const std::optional<FileDigest> digest = digestOfFile(v.source, error, &whole);
        if (!digest) {
            w.failure =
                "cannot read " + shownPath(v.source) + ": " +
                (error == inputNotAFile ? std::string("it is not a file") : errorText(error));
            return false;
        }
        w.inputSize += digest->size;
    }
    w.inputSha256 = whole.hex();
    return true;
}

bool CollectionRun::isDoneAlready(const DocumentWork& w) const {
    const Recorded* r = ledger.find(w.document->path);
    if (r == nullptr || !r->done || r->inputSha256 != w.inputSha256) return false;
    if (r->formats != Json(formats)) return false;
    for (const auto& [path, size] : r->outputs) {
        std::error_code failed;
        if (fs::file_size(fileSystemPath(absolute(path)), failed) != size || failed) return false;
    }
    return true;
}

bool CollectionRun::copyOriginals(DocumentWork& w) {
    const std::string folder = documentFolder(w.document->path) + "/" + originalFolderName;
    if (makeOutputFolder(absolute(folder), true) != 0) {
        w.failure = "cannot make " + shownPath(absolute(folder));
        return false;
    }
    removeStaleReplacements(absolute(folder));
    for (const PlannedVolume& v : w.document->volumes) {
        if (v.missing) continue;
        const std::string output = folder + "/" + v.name;
        FileReplacement copy;
        int error = copy.open(absolute(output));
        if (error == 0) error = copyInto(v.source, copy);
        if (error == 0) error = copy.commit(true);
        if (error != 0) {
            w.failure = "cannot copy " + shownPath(v.source) + " to " +
                        shownPath(absolute(output)) + ": " + errorText(error);
            return false;
        }
        w.outputs.push_back(output);
    }
    return true;
}

// Claims the document and starts its work, or settles it at once (done before, held by another
// task, failed before any process). False when the run must stop (its ledger cannot be written).
bool CollectionRun::beginDocument(const PlannedDocument& d) {
    auto w = std::make_unique<DocumentWork>();
    w->document = &d;
    w->started = utcText(std::time(nullptr));
    w->clockStart = Clock::now();
    switch (w->claim.take(outFull, d.path)) {
        case ClaimOutcome::taken:
            break;
        case ClaimOutcome::heldElsewhere:
            ++heldElsewhere;
            held.emplace_back(d.path, w->claim.holder);
            return true;
        case ClaimOutcome::failed:
            w->failure = std::string("cannot make its claim in ") +
                         shownPath(absolute(claimsFolderName)) + ": " + errorText(w->claim.error);
            failures.emplace_back(d.path, w->failure);
            return true;
    }
    int error = 0;
    if (!ledger.refresh(outFull, error)) {
        showError("cannot read the ledgers in " + shownPath(absolute(ledgerFolderName)) + ": " +
                  errorText(error));
        return false;
    }
    if (!hashInputs(*w)) {
        w->state = WorkState::failed;
        finishDocument(*w);
        syncRecords();
        return true;
    }
    if (isDoneAlready(*w)) {
        ++doneBefore;
        return true;
    }
    const std::string folder = absolute(documentFolder(d.path));
    if (makeOutputFolder(folder, true) != 0) {
        w->failure = "cannot make the folder " + shownPath(folder);
        w->state = WorkState::failed;
        finishDocument(*w);
        syncRecords();
        return true;
    }
    removeStaleReplacements(folder);
    if (wants(formats, "original") && !copyOriginals(*w)) {
        w->state = WorkState::failed;
        finishDocument(*w);
        syncRecords();
        return true;
    }
    // The sheets decide the other steps: the plan's, when the document is the one planned and
    // its contents are not wanted; otherwise what `xkd info --sheets` finds in it now.
    const Json& header = d.line.value("header", Json::object());
    if (!wants(formats, "info") && w->inputSha256 == d.sha256 && header.contains("sheetList")) {
        w->sheets = header["sheetList"];
        planSheetSteps(*w);
    } else {
        w->info = std::make_unique<FileReplacement>();
        const std::string infoPath = pathInFolder(folder, "info.json");
        if (const int failed = w->info->openNamed(infoPath)) {
            w->failure = "cannot write " + shownPath(infoPath) + ": " + errorText(failed);
            w->state = WorkState::failed;
            finishDocument(*w);
            return true;
        }
        Step info{"its contents", {"xkd", "info", d.source, "--sheets", "--json"}, ""};
        const std::vector<std::string> common = commonArgs();
        info.args.insert(info.args.end(), common.begin(), common.end());
        if (!options.plugin.path.empty())
            info.args.insert(info.args.end(), {"--plugin", options.plugin.path});
        w->steps.push_back(info);
    }
    if (w->steps.empty()) {  // a document without sheets
        w->state = WorkState::done;
        finishDocument(*w);
        syncRecords();
        return true;
    }
    if (!startNextStep(*w)) {
        w->state = WorkState::failed;
        finishDocument(*w);
        syncRecords();
        return true;
    }
    working.push_back(std::move(w));
    return true;
}

void CollectionRun::planSheetSteps(DocumentWork& w) {
    const PlannedDocument& d = *w.document;
    const std::string folder = documentFolder(d.path);
    const std::string parent = std::to_string(currentProcessId());
    const std::vector<std::string> common = commonArgs();
    for (const Json& sheet : w.sheets) {
        const std::string n = std::to_string(sheet.value("sheet", 0));
        for (const std::string& format : formats) {
            const std::string output = folder + "/sheet-" + n + "." + format;
            Step step;
            step.output = output;
            if (movieFormats.count(format) != 0) {
                step.what = "sheet " + n + " as " + format;
                step.args = {
                    "xkd", "export",         d.source, "--sheet",          n,
                    "-o",  absolute(output), "-y",     "--quiet-progress", "--batch-parent",
                    parent};
                if (format != "mov") step.args.insert(step.args.end(), {"--format", format});
                if (!options.plugin.path.empty())
                    step.args.insert(step.args.end(), {"--plugin", options.plugin.path});
            } else if (format == "png") {
                step.what = "the poster of sheet " + n;
                step.args = {"xkd",      "frames", d.source, "--sheet",        n,
                             "--frames", "1",      "-o",     absolute(output), "-y"};
            } else {
                continue;
            }
            step.args.insert(step.args.end(), common.begin(), common.end());
            w.steps.push_back(step);
        }
    }
}

bool CollectionRun::startNextStep(DocumentWork& w) {
    const Step& step = w.steps.front();
    std::string error;
    const std::string standardOutput = step.output.empty() ? w.info->hiddenPath() : "";
    w.process =
        processes.start(step.args, childVariables, batchProgressVariable, error, standardOutput);
    if (w.process < 0) {
        w.failure = step.what + ": " + error;
        return false;
    }
    w.errors.clear();
    w.errorsOpen = w.progressOpen = true;
    return true;
}

// A process of the document ended: its output is taken, or the document fails with what it said.
void CollectionRun::endStep(DocumentWork& w) {
    const ProcessEnd end = processes.finish(w.process);
    w.process = -1;
    const Step step = w.steps.front();
    w.steps.pop_front();
    std::string said;
    splitMessages(w.errors, w.warnings, said);
    if (!end.exited || end.status != 0) {
        w.failure = step.what + ": " +
                    (!said.empty() ? said
                     : end.exited  ? "ended with status " + std::to_string(end.status)
                                   : "ended by " + end.how);
        w.state = WorkState::failed;
        return;
    }
    if (step.output.empty()) {
        // The contents: its sheets, and the file itself when it is one of the outputs.
        int error = 0;
        Json contents;
        bool read = readJsonLines(
            w.info->hiddenPath(), [&](Json&& line, long) { contents = std::move(line); }, error);
        if (!read || !contents.is_object()) {
            w.failure = "its contents could not be read";
            w.state = WorkState::failed;
            return;
        }
        w.sheets = contents.value("sheetList", Json::array());
        if (wants(formats, "info")) {
            if (const int failed = w.info->commit(true)) {
                w.failure = "cannot write " +
                            shownPath(absolute(documentFolder(w.document->path) + "/info.json")) +
                            ": " + errorText(failed);
                w.state = WorkState::failed;
                return;
            }
            w.outputs.push_back(documentFolder(w.document->path) + "/info.json");
        } else {
            w.info->discard();
        }
        w.info.reset();
        planSheetSteps(w);
    } else {
        w.outputs.push_back(step.output);
    }
    if (w.steps.empty()) {
        w.state = WorkState::done;
    } else if (!startNextStep(w)) {
        w.state = WorkState::failed;
    }
}

// Records the document, on disk, and releases it.
void CollectionRun::finishDocument(DocumentWork& w) {
    const PlannedDocument& d = *w.document;
    Json record;
    record["kind"] = "document";
    record["index"] = d.index;
    record["path"] = d.path;
    record["share"] = share.text();
    record["status"] = w.state == WorkState::done ? "done" : "failed";
    if (w.state != WorkState::done) record["reason"] = w.failure;
    record["input"] = {{"sha256", w.inputSha256}, {"size", w.inputSize}};
    record["formats"] = formats;
    Json outputs = Json::array();
    for (const std::string& output : w.outputs) {
        int error = 0;
        const std::optional<FileDigest> digest = digestOfFile(absolute(output), error);
        if (!digest) {
            if (w.state == WorkState::done) {
                record["status"] = "failed";
                record["reason"] =
                    "cannot read " + shownPath(absolute(output)) + " back: " + errorText(error);
            }
            continue;
        }
        outputs.push_back({{"path", output}, {"size", digest->size}, {"sha256", digest->sha256}});
    }
    record["outputs"] = outputs;
    record["warnings"] = w.warnings;
    Json catalogue;
    const Json& header = d.line.value("header", Json::object());
    for (const char* key : {"title", "date", "time", "width", "height"}) {
        if (header.contains(key)) catalogue[key] = header[key];
    }
    catalogue["sheets"] = Json::array();
    for (const Json& sheet : w.sheets) {
        catalogue["sheets"].push_back({{"number", sheet.value("sheet", 0)},
                                       {"frames", sheet.value("frames", 0)},
                                       {"rate", sheet.value("rate", 0)},
                                       {"seconds", sheet.value("duration", 0.0)}});
    }
    record["catalogue"] = catalogue;
    record["xkd"] = XKD_VERSION;
    record["host"] = hostName();
    record["pid"] = long(currentProcessId());
    record["started"] = w.started;
    record["finished"] = utcText(std::time(nullptr));
    record["seconds"] = std::chrono::duration<double>(Clock::now() - w.clockStart).count();
    const int error = writer.write(record);
    if (error != 0) {
        // Not recorded: the next run does it again; the claim goes, so that it can.
        failures.emplace_back(
            d.path, "cannot record it in " + shownPath(writer.path()) + ": " + errorText(error));
        w.claim.release();
        return;
    }
    unsynced.push_back({d.path,
                        record["status"] == "done" ? "" : record["reason"].get<std::string>(),
                        std::move(w.claim)});
}

// The records written are put on disk, then their documents' claims go.
void CollectionRun::syncRecords() {
    if (unsynced.empty()) return;
    const int error = writer.sync();
    for (Unsynced& u : unsynced) {
        if (error != 0) {
            failures.emplace_back(u.path, "cannot record it in " + shownPath(writer.path()) + ": " +
                                              errorText(error));
        } else if (u.failure.empty()) {
            ++converted;
        } else {
            failures.emplace_back(u.path, u.failure);
        }
        u.claim.release();
    }
    unsynced.clear();
}

int CollectionRun::run() {
    outFull = absolutePath(options.out);
    if (const int error = writer.open(outFull, share)) {
        showError("cannot write the ledger in " + shownPath(absolute(ledgerFolderName)) + ": " +
                  errorText(error));
        return exitFailed;
    }
    const int jobs = options.jobs > 0 ? options.jobs : availableProcessors();
    if (std::getenv(encodingThreadsVariable) == nullptr && jobs > 1) {
        childVariables.emplace_back(encodingThreadsVariable,
                                    std::to_string(encodingThreadsForEachExport(jobs)));
    }
    std::vector<const PlannedDocument*> mine;
    for (const PlannedDocument& d : plan.documents) {
        if (d.index % share.count == share.index) mine.push_back(&d);
    }
    tieChildrenToThisProcess();
    ProgressMeter progress("documents finished");
    std::size_t next = 0;
    long finished = 0;
    std::vector<ProcessOutput> outputs;
    for (;;) {
        if (ExportProcesses::stopRequest() != 0) break;
        while (working.size() < std::size_t(jobs) && next < mine.size()) {
            const std::size_t before = working.size();
            if (!beginDocument(*mine[next++])) return exitFailed;
            if (working.size() == before) progress.update(++finished, long(mine.size()));
        }
        if (working.empty()) break;
        outputs.clear();
        if (!processes.wait(outputs)) break;
        for (const ProcessOutput& out : outputs) {
            for (const std::unique_ptr<DocumentWork>& w : working) {
                if (w->process != out.process) continue;
                if (!out.progress && w->errors.size() < keptMessageBytes) {
                    w->errors.append(out.bytes, 0, keptMessageBytes - w->errors.size());
                }
                if (out.closed) (out.progress ? w->progressOpen : w->errorsOpen) = false;
                if (!w->errorsOpen && !w->progressOpen) endStep(*w);
            }
        }
        for (auto it = working.begin(); it != working.end();) {
            if ((*it)->state == WorkState::converting) {
                ++it;
                continue;
            }
            finishDocument(**it);
            it = working.erase(it);
            progress.update(++finished, long(mine.size()));
        }
        syncRecords();
    }
    syncRecords();
    if (const int stop = ExportProcesses::stopRequest()) {
        // Stopped: what is not recorded is done again by the next run, which may take it at once.
        for (const std::unique_ptr<DocumentWork>& w : working) {
            if (w->process >= 0) processes.stop(w->process);
        }
        working.clear();
        endAsStopped(stop);
    }

    if (!quietOutput()) {
        std::fprintf(stderr,
                     "%sshare %s: %ld documents converted, %ld skipped (done before), %zu failed, "
                     "%ld left to other tasks converting them\n",
                     messagePrefix().c_str(), share.text().c_str(), converted, doneBefore,
                     failures.size(), heldElsewhere);
        for (const auto& [path, holder] : held) {
            std::fprintf(stderr, "  %s: held by %s\n", path.c_str(), holder.c_str());
        }
    }
    for (const auto& [path, reason] : failures) {
        std::string text = reason;
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 5) {
            text.replace(at, 1, "\n    ");
        }
        std::fprintf(stderr, "  %s failed: %s\n", path.c_str(), text.c_str());
    }
    // The task that finds the collection complete makes it a bag (again, when this run recorded
    // something since).
    std::error_code missing;
    if (converted > 0 || !failures.empty() ||
        !fs::exists(fileSystemPath(absolute(bagDeclarationName)), missing)) {
        bool noPlan = false;
        const std::optional<CollectionState> state = readCollectionState(outFull, noPlan);
        if (!state) return exitFailed;
        if (state->complete() && bagCollection(outFull) != 0) return exitFailed;
    }
    return failures.empty() ? exitSuccess : exitFailed;
}

// OUT/plan.jsonl is the plan every task of the collection was given: made by the first, the
// same bytes for every later one.
int placePlan(const std::string& planPath, const std::string& out) {
    // The plan is already read whole (readPlan); no size bounds its copy here.
    constexpr std::size_t anySize = std::numeric_limits<std::size_t>::max();
    std::string text;
    if (readInputFile(planPath, text, anySize) != InputRead::whole) {
        showError("cannot read the plan " + shownPath(planPath));
        return exitUsage;
    }
    if (makeOutputFolder(out, true) != 0) return exitFailed;
    const std::string copy = pathIn(out, planFileName);
    std::error_code failed;
    if (fs::equivalent(fileSystemPath(planPath), fileSystemPath(copy), failed)) return exitSuccess;
    const std::string written = writeWholeFile(copy, false, [&](std::FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
    if (written.empty()) return exitSuccess;
    std::string there;
    if (readInputFile(copy, there, anySize) == InputRead::whole && there == text)
        return exitSuccess;
    showError(shownPath(out) + " holds the output of another plan (" + shownPath(copy) +
              " differs from " + shownPath(planPath) +
              "); give another --out, or the plan it holds");
    return exitUsage;
}

int runCollection(const RunOptions& options) {
    // A task of a Slurm job whose claims this build cannot tell from a requeued run's: refused
    // before it claims anything.
    if (inSlurmJobWithoutSupport()) {
        showError(
            "runs in a Slurm job are part of the Linux build of xkd, not of this one: run "
            "the Linux build on the cluster, or run this one outside Slurm with --shard "
            "I/N for each share");
        return exitUsage;
    }
    const std::optional<Share> share = shareOf(options.shard);
    if (!share) {
        showError("--shard " + options.shard +
                  " is not a share I/N, with N from 1 and I from 0 to N-1 (0/4 to 3/4)");
        return exitUsage;
    }
    const std::vector<std::string> formats = formatList(options.formats);
    for (const std::string& f : formats) {
        if (knownFormats.count(f) == 0) {
            showError("--formats: " + f +
                      " is none of mov, mp4, mkv, webm, gif, apng, png, info, original");
            return exitUsage;
        }
    }
    if (formats.empty()) {
        showError("--formats names no output");
        return exitUsage;
    }
    const std::optional<Plan> plan = readPlan(options.plan);
    if (!plan) return exitUsage;
    if (const int placed = placePlan(options.plan, options.out)) return placed;
    CollectionRun run(options, *plan, *share, formats);
    return run.run();
}

CommandRunner setupRun(CLI::App& command) {
    auto options = std::make_shared<RunOptions>();
    addCatalogueOptions(command, options->catalogue);
    addPluginOption(command, options->plugin);
    command.add_option("PLAN", options->plan, "The plan (xkd collection plan)")->required();
    command.add_option("--out", options->out, "The collection's output folder")->required();
    command.add_option("--shard", options->shard,
                       "The share to convert, I/N: the documents whose index is I modulo N "
                       "(default 0/1, all of them)");
    command
        .add_option("--jobs", options->jobs,
                    "Documents converted at once (default: the processors this task may use)")
        ->check(CLI::PositiveNumber);
    command.add_option("--formats", options->formats,
                       std::string("The outputs, separated by commas (default ") + defaultFormats +
                           "; also webm, gif, apng)");
    addQuietOption(command);
    addProgressOption(command);
    command.footer(
        "As a task of a Slurm job array (share/xkd/slurm/collection.sbatch): the Linux build "
        "only; the Windows build refuses to run inside a Slurm job.");
    return [options] { return runCollection(*options); };
}

const CollectionRegistration registration{
    "run", "Convert a share of a plan, each document once, resuming what earlier runs did",
    setupRun};

}  // namespace
}  // namespace collection
