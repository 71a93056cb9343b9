// xkd export DOC [--sheet N] [--work DIR] [--rate R] [-o FILE] [-y]: a document loaded through the
// plug-in's xKDChargerFichier and one of its sheets written as a movie by xKDVoirFeuille, exactly
// as a host script does it. A batch (several documents, a list of them with --from, or --jobs
// even for one) has each exported by a process of its own, J at a time, into DIR, the movie of
// document D named after D.
//
// The movie's place is FILE, or DIR/mirlN.mov, the plug-in's own name. Each export runs the
// plug-in in a private folder beside that place, so that exports running at once, and a user's
// own files in DIR, never meet, and then moves the finished movie into place in one step
// (output_files.h): an existing file there is replaced only with -y.
//
// A document that lacks part of itself (missing_parts.h): the plug-in hands the account of its
// own load to this executable (load_account_receiver.h), and between that load and the movie each
// missing part is a warning, or with --strict the export fails there and the plug-in writes
// nothing.
//
// Progress: the plug-in finds the receiver this executable exports (progress_receiver.h) and
// reports the frames encoded of the total to it; the export shows them on standard error only
// when that is a terminal, or passes them on to the batch that started it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "batch_export.h"
#include "catalogue_option.h"
#include "commands.h"
#include "document_reports.h"
#include "document_session.h"
#include "input_files.h"
#include "load_account_receiver.h"
#include "missing_parts.h"
#include "movie/encoding_threads.h"
#include "movie/sheet_movie.h"
#include "output_files.h"
#include "path_text.h"
#include "player_export.h"
#include "plugin.h"
#include "progress_meter.h"
#include "progress_receiver.h"
#include "report_display.h"
#include "sheet_check.h"
#include "system/command_line.h"
#include "system/file_replacement.h"
#include "system/folders.h"
#include "system/private_folder.h"
#include "system/process_guard.h"
#include "system/progress_channel.h"
#include "system/terminal.h"
#include "system/thread_setting.h"

namespace {

namespace fs = std::filesystem;

struct ExportOptions {
    PluginOptions plugin;
    CatalogueOptions catalogue;
    std::vector<std::string> documents;
    std::string from;  // a list of documents, one a line; "-" for standard input
    int sheet = 0;
    std::string work;
    std::optional<int> rate;
    std::string output;
    std::optional<int> jobs;
    bool overwrite = false;
    bool strict = false;
    bool quiet = false;  // set for the processes of a several-document export
    std::string format = "mov";
    std::optional<int> crf;
    std::string counter = "none";
    long batch = -1;  // the process id of the batch that started this export
};

// A host names files by full paths; a path relative to where xkd runs is made full first, since
// the plug-in knows nothing of the tool's current directory. A folder's trailing '/' goes, so
// the plug-in's "\\" before a file name is the only separator there.
std::string fullPath(const std::string& path) {
    std::string text = absolutePath(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool showProgress(const ExportOptions& options) {
    return !options.quiet && progressWanted();
}

// Shows the plug-in's progress while it lives: as the progress line (progress_meter.h), or,
// in an export that a batch started, as "D T" lines on the channel the batch named.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(intptr_t channel)
        : shown([this, channel](int32_t done, int32_t total) {
              if (channel != noProgressChannel) {
                  const std::string line =
                      std::to_string(done) + " " + std::to_string(total) + "\n";
                  writeProgressChannel(channel, line.data(), line.size());
                  return;
              }
              meter.update(done, total);
          }) {}
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  private:
    ProgressMeter meter{"frames encoded"};
    ShownProgress shown;
};

// The channel of the batch that started this export, if one did.
intptr_t batchChannel(const ExportOptions& options) {
    if (options.batch < 0) return noProgressChannel;
    return progressChannelNamed(std::getenv(batchProgressVariable));
}

// A work directory this export made, removed again when the export fails before writing (when
// it is still empty).
struct MadeDirectory {
    explicit MadeDirectory(std::string madeHere) : path(std::move(madeHere)) {}
    std::string path;  // "" when the directory was there before
    bool keep = true;
    MadeDirectory(const MadeDirectory&) = delete;
    MadeDirectory& operator=(const MadeDirectory&) = delete;
    ~MadeDirectory() {
        std::error_code failed;
        if (!keep && !path.empty()) fs::remove(fileSystemPath(path), failed);
    }
};

// XKD_THREADS past what the memory budget holds: the plug-in starts the threads that fit, and,
// holding no texts, says nothing; the tool says it once, with `fitting`, the count the plug-in
// found for its document (or for the largest frames, for the exports of a batch).
void sayThreadsHeld(int fitting, const std::string& what) {
    const int set = threadCountSetting(encodingThreadsVariable, maxEncodingThreads);
    if (set == 0 || fitting <= 0 || set <= fitting) return;
    showWarning(
        std::string(encodingThreadsVariable) + "=" + std::getenv(encodingThreadsVariable) +
        " is more encoder threads than the memory budget holds: " + std::to_string(fitting) +
        " encode " + what + " (an export keeps within 256 MiB beside its pictures, or within " +
        memoryLimitVariable + " when that is smaller)");
}

// The account of the plug-in's load of `document`, which it hands to this executable
// (load_account_receiver.h). A plug-in that sends none (an older one) leaves the tool to load the
// document itself, as that plug-in did, with `rate` for sheets without one; nullopt when that
// load fails too.
std::optional<DocumentLoadAccount> pluginLoadAccount(const std::string& document, int rate) {
    if (std::optional<DocumentLoadAccount> sent = takeLoadAccount()) return sent;
    DocumentSession check;
    if (!check.load(document, rate).empty()) return std::nullopt;
    DocumentLoadAccount account = accountOfLoad(0);
    account.encoderThreads = fittingEncoderThreads();
    return account;
}

int exportDocument(const ExportOptions& options, const std::string& document) {
    if (options.batch >= 0) endWithParent(options.batch);
    const std::string work = fullPath(options.work.empty() ? "." : options.work);
    const std::string movieName = "mirl" + std::to_string(options.sheet) + ".mov";
    const std::string target = options.output.empty() ? textOfPath(pathOfText(work) / movieName)
                                                      : fullPath(options.output);
    // The work directory is made as the plug-in makes one, a single level; -o names a file in a
    // folder that exists. An export that fails with --strict leaves none behind.
    bool madeWork = false;
    if (options.output.empty()) {
        if (const int notMade = makeOutputFolder(work, false, &madeWork)) return notMade;
    }
    MadeDirectory made(madeWork ? work : "");
    // Beside the movie's place, or for a device or a pipe in the system's temporary folder.
    const std::string directory = outputFolder(target);
    // What runs that were killed left behind goes first, however this one ends.
    removeStaleFolders(directory);
    removeStaleReplacements(directory);
    const int rate = options.rate.value_or(defaultSheetRate);
    // The folder's removal on a stop stays armed until the process ends, past the folder's own
    // removal when the run ends (a stop meanwhile finds nothing left to remove).
    PrivateFolder privateWork;
    holdStopSignals();
    const int notMade = privateWork.create(directory);
    if (notMade == 0)
        removeOnStopSignals(textOfPath(pathOfText(privateWork.path()) / movieName),
                            privateWork.path());
    releaseStopSignals();
    if (notMade != 0) {
        showError(folderFailure(target, directory, notMade, "make a work folder"));
        return exitFailed;
    }

    auto plugin = loadPlugin(options.plugin);
    if (plugin == nullptr) return exitUsage;
    if (!loadCatalogueOption(*plugin, options.catalogue)) return exitFailed;

    // The plug-in's reports name its private folder; the user named the directory.
    std::string directoryWritten = options.output.empty()
                                       ? options.work
                                       : textOfPath(pathOfText(options.output).parent_path());
    if (directoryWritten.empty()) directoryWritten = ".";
    // The plug-in takes a host's paths (system/command_line.h).
    const std::string pluginWork = pluginPath(privateWork.path());
    const std::string pluginDocument = pluginPath(fullPath(document));
    if (pluginWork.empty() || pluginDocument.empty()) {
        showError(unnamedForPluginText(pluginWork.empty() ? directoryWritten : document));
        return exitFailed;
    }
    const std::vector<PathSpelling> workSpelling = {{pluginWork, directoryWritten},
                                                    {privateWork.path(), directoryWritten}};
    const auto fail = [&](const std::string& text) {
        showError(text);
        (void)plugin->call("xKDExit", {});
        return exitFailed;
    };
    const auto init = plugin->call("xKDInit", {pluginWork});
    if (init && !init->result.empty()) return fail(hostReport(init->result, workSpelling));
    if (options.rate) {
        const auto set = plugin->call("xKDVitesse", {std::to_string(*options.rate)});
        if (set && !set->result.empty()) return fail(hostReport(set->result));
    }
    forgetLoadAccount();
    const auto loaded = plugin->call("xKDChargerFichier", {pluginDocument});
    if (!loaded) return fail("the plug-in has no xKDChargerFichier");
    if (!loaded->result.empty()) return fail(documentReport(loaded->result, document));
    // What the plug-in's load left out of the document, said before the movie is made (and with
    // --strict in its place), and the sheet's own rate. The output is checked once the document
    // is known to load, so that a document's own failure is told first, and against every volume
    // the load opened.
    const std::optional<DocumentLoadAccount> load = pluginLoadAccount(document, rate);
    const std::vector<std::string> inputs = load ? documentInputs(fullPath(document), load->body)
                                                 : std::vector<std::string>{fullPath(document)};
    if (const int refused = checkOutput(target, options.overwrite, inputs)) {
        (void)plugin->call("xKDExit", {});
        return refused;
    }
    if (load) {
        if (const int incomplete = sayMissingParts(missingParts(document, *load), options.strict,
                                                   "no movie was written")) {
            (void)plugin->call("xKDExit", {});
            made.keep = false;
            return incomplete;
        }
        // The rate applies to the sheets that carry none of their own; say so when this one does.
        const int ownRate = options.rate ? ownRateOtherThan(*load, options.sheet, rate) : 0;
        if (ownRate != 0) {
            showWarning("sheet " + std::to_string(options.sheet) + " of " + shownPath(document) +
                        " carries its own rate, " + std::to_string(ownRate) +
                        " frames per second, which --rate does not change (it sets the rate of"
                        " sheets that carry none)");
        }
        // A batch said it for all its exports.
        if (options.batch < 0) sayThreadsHeld(load->encoderThreads, "this movie");
    }

    std::optional<CallRecord> view;
    {
        std::optional<ProgressDisplay> progress;
        const intptr_t channel = batchChannel(options);
        if (channel != noProgressChannel || showProgress(options)) progress.emplace(channel);
        view = plugin->call("xKDVoirFeuille", {std::to_string(options.sheet), "movie"});
    }
    if (!view) return fail("the plug-in has no xKDVoirFeuille");
    const std::string* movie = view->variable("movie");
    if (movie == nullptr) {
        (void)plugin->call("xKDExit", {});
        showError(unwrittenSheetCause(document, options.sheet, rate, directoryWritten) +
                  "; no movie was written");
        return exitFailed;
    }
    (void)plugin->call("xKDExit", {});

    const std::string moved = moveWholeFile(pathFromPlugin(*movie), target, options.overwrite);
    if (!moved.empty()) {
        showError("the movie cannot be put at " + shownPath(target) + ": " + moved);
        return exitFailed;
    }
    sayWritten(target);
    return exitSuccess;
}

// The options a format other than mov takes, as the single-document export of a batch gets them.
std::vector<std::string> playerArguments(const ExportOptions& options) {
    std::vector<std::string> args = {"--format", options.format, "--counter", options.counter};
    if (options.crf) args.insert(args.end(), {"--crf", std::to_string(*options.crf)});
    return args;
}

int exportPlayerMovie(const ExportOptions& options) {
    PlayerExportRequest request{options.catalogue,
                                options.documents.front(),
                                options.format,
                                options.sheet,
                                options.work,
                                options.rate,
                                options.output,
                                options.crf.value_or(-1),
                                options.counter == "burn",
                                options.overwrite,
                                options.strict};
    std::optional<ProgressDisplay> progress;
    const intptr_t channel = batchChannel(options);
    if (channel != noProgressChannel || showProgress(options)) progress.emplace(channel);
    return runPlayerExport(request);
}

int runExport(const ExportOptions& options) {
    const bool sheetMovie = options.format == "mov";
    if (sheetMovie && (options.crf || options.counter != "none")) {
        showError(
            "--crf and --counter are for the other formats; the sheet movie keeps its own"
            " quality and carries the counter as a track of its own");
        return exitUsage;
    }
    if (options.crf && options.format != "mp4" && options.format != "webm") {
        showError("--crf is for mp4 and webm; " + options.format +
                  " keeps every pixel or palette colour");
        return exitUsage;
    }
    const int highestCrf = options.format == "mp4" ? 51 : 63;
    if (options.crf && (*options.crf < 0 || *options.crf > highestCrf)) {
        showError("--crf for " + options.format + " is 0 to " + std::to_string(highestCrf));
        return exitUsage;
    }
    if (options.jobs && *options.jobs < 1) {
        showError("--jobs takes 1 or more");
        return exitUsage;
    }
    std::vector<std::string> documents = options.documents;
    if (!options.from.empty()) {
        const std::string unread = readPathList(options.from, documents);
        if (!unread.empty()) {
            showError(unread);
            return exitFailed;
        }
    }
    if (documents.empty()) {
        showError(
            options.from.empty()
                ? std::string("DOC or --from LIST is required (see xkd export --help)")
                : (options.from == "-" ? std::string("the list on standard input") : options.from) +
                      " names no document");
        return exitUsage;
    }
    // A batch names each movie after its document, also a batch of one: a script that exports
    // whatever a list holds finds DIR/NAME.mov whether the list held one document or many.
    const bool batch = documents.size() > 1 || options.jobs || !options.from.empty();
    if (!batch) {
        return sheetMovie ? exportDocument(options, documents.front()) : exportPlayerMovie(options);
    }
    if (!options.output.empty()) {
        showError(
            "-o names the movie of a single export; a batch (several documents, --from or"
            " --jobs) names each movie after its document in the --work directory");
        return exitUsage;
    }
    // The language is checked once here, so that a fallback is told once and not by each export.
    ChosenCatalogue catalogue;
    if (!loadToolCatalogue(options.catalogue, catalogue)) return exitFailed;
    if (sheetMovie) {
        sayThreadsHeld(largestFramesEncoderThreads(),
                       "each movie of 768 × 576 pictures, and more fit smaller ones");
    }
    return runBatchExport({documents, options.sheet, options.work, options.rate,
                           options.jobs.value_or(1), options.overwrite, options.strict,
                           options.plugin.path, options.catalogue.file, catalogue.language,
                           options.format,
                           sheetMovie ? std::vector<std::string>{} : playerArguments(options)});
}

CommandRunner setupExport(CLI::App& command) {
    auto options = std::make_shared<ExportOptions>();
    addPluginOption(command, options->plugin);
    addCatalogueOptions(command, options->catalogue);
    command.add_option("DOC", options->documents,
                       "The document, or several (a batch); DOC or --from is needed");
    command.add_option("--from", options->from,
                       "A file that lists documents of the batch, one path a line (blank lines"
                       " are passed over), after any DOC; - reads the list from standard input");
    command.add_option("--sheet", options->sheet, "The sheet to export (default 0)");
    command.add_option("--work", options->work,
                       "The work directory the movie is written to (default: the current one)");
    command
        .add_option("--rate", options->rate,
                    "The frame rate, 1 to 600, of the sheets that carry no rate of their own"
                    " (xKDVitesse; default 25)")
        ->check(CLI::Range(1, maxSheetRate));
    command.add_option(
        "-o,--output", options->output,
        "The movie file to write, for one document exported alone (default: mirlN.mov"
        " in the work directory; a batch names each movie DIR/NAME.EXT); a link is"
        " followed, and a device or a FIFO takes the finished bytes");
    addOverwriteOption(command, options->overwrite);
    addStrictOption(command, options->strict);
    command.add_option("--jobs", options->jobs,
                       "How many documents of a batch are exported at once (default 1); given"
                       " with one document, it is exported as a batch of one, as DIR/NAME.EXT");
    command
        .add_option("--format", options->format,
                    "The kind of movie (default mov):\n  mov: the sheet movie, as the plug-in"
                    " writes it (SVQ1, the frame counter as a second track, the sound as"
                    " stored)" +
                        playerFormatHelp() +
                        "\nEvery format has one picture per sheet frame at the sheet's rate and,"
                        " where it carries sound, the part of the clip the sheet movie holds")
        ->check(CLI::IsMember({"mov", "mp4", "webm", "mkv", "gif", "apng"}));
    command.add_option("--crf", options->crf,
                       "mp4 and webm: constant quality, lower is better (H.264 0-51, default 18;"
                       " VP9 0-63, default 24)");
    command
        .add_option("--counter", options->counter,
                    "none (default) or burn: the frame counter drawn into the top left corner of"
                    " each picture, as the sheet movie's counter track shows it")
        ->check(CLI::IsMember({"none", "burn"}));
    command.add_flag("--quiet-progress", options->quiet)->group("");
    command.add_option("--batch-parent", options->batch)->group("");
    addQuietOption(command);
    addProgressOption(command);
    return [options] { return runExport(*options); };
}

const CommandRegistration registration{"export", "Write a sheet of a document as a movie",
                                       setupExport};

}  // namespace
