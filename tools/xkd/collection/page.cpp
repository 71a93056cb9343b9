// xkd collection page OUT [--player DIR]: a static catalogue of the documents a collection has
// converted, for any web server and for opening from disk:
//     OUT/index.html                    the page (web/catalogue, built into the tool)
//     OUT/catalogue/catalogue.js, .css  its script and style
//     OUT/catalogue/head.js             what the collection holds (counts, the player's presence)
//     OUT/catalogue/part-NNNNN.js       the documents, entriesPerPart at a time, in plan order
//     OUT/player/                       the browser player (scripts/build-web), when found
// The data are scripts that call the page's script, not JSON files the page fetches: a page
// opened from disk may load scripts but not fetch files. Each document is that of the plan whose
// newest record is "done" for the input the plan names (the document complete, as the status
// counts it); its record's outputs say which of its poster, movies and kept volumes there are.
//
// Every text of a document (title, path, names) is written into the scripts as a JSON string of
// ASCII only, '<', '>' and '&' escaped as well, and the page puts it on screen as text, never as
// markup. Every file is written whole and then renamed into place (output_files.h); the page is
// the tool's own file in OUT, so it is replaced without -y.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "collection/bag.h"
#include "collection/collection_commands.h"
#include "collection/layout.h"
#include "collection/ledger.h"
#include "collection/page_files.h"
#include "collection/plan_file.h"
#include "collection/utc_time.h"
#include "input_files.h"
#include "output_files.h"
#include "path_text.h"
#include "plugin.h"
#include "report_display.h"
#include "system/files.h"
#include "system/folders.h"

namespace collection {

namespace {

namespace fs = std::filesystem;

constexpr const char* catalogueFolderName = "catalogue";
constexpr const char* playerFolderName = "player";
// A part of 2,000 entries is about 300 KB of script, which a browser runs in a few
// milliseconds: the first screen waits for one part only, whatever the collection's size.
constexpr std::size_t entriesPerPart = 2000;
// The page for a web server, as scripts/build-web writes it; the single-file page beside it, for
// opening from disk, is copied too when it is there.
const char* const playerFiles[] = {"index.html", "player.css", "player.js",
                                   "save.js",    "xkd.js",     "xkd.wasm"};
constexpr const char* singlePlayerFile = "xkd-player.html";
// The module is a few megabytes; a file far larger than that is not the player's.
constexpr std::size_t maxPlayerFileBytes = std::size_t(256) << 20;

// What a sheet's outputs are, as the page's script counts them (catalogue.js).
constexpr int hasPoster = 1;
constexpr int hasMp4 = 2;
constexpr int hasMkv = 4;
constexpr int hasMov = 8;

struct PageOptions {
    std::string out;
    std::string player;  // "" for the one that ships with the tool, when there is one
};

std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename Number>
Number numberOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<Number>() : Number(0);
}

// The JSON as a script's literal: ASCII only, and no '<', '>' or '&' even inside its strings
// (they appear nowhere else in JSON), so that no text of a document can end a script element
// or open markup wherever the literal is put.
std::string scriptLiteral(const Json& value) {
    const std::string json = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string literal;
    literal.reserve(json.size());
    for (const char c : json) {
        if (c == '<') {
            literal += "\\u003c";
        } else if (c == '>') {
            literal += "\\u003e";
        } else if (c == '&') {
            literal += "\\u0026";
        } else {
            literal += c;
        }
    }
    return literal;
}

struct Catalogue {
    std::vector<Json> entries;  // in plan order
    long failed = 0;
    long waiting = 0;  // no record yet, or the record of an input that is no longer the plan's
};

// A document's entry (catalogue.js says its fields): what its newest record says of it, and which
// of its outputs the record lists.
Json entryOf(const PlannedDocument& document, const Json& record) {
    std::set<std::string> outputs;
    if (const auto list = record.find("outputs"); list != record.end() && list->is_array()) {
        for (const Json& o : *list) {
            if (o.is_object()) outputs.insert(textOf(o, "path"));
        }
    }
    const std::string folder = documentFolder(document.path);
    const Json header = document.line.value("header", Json::object());
    const auto found = record.find("catalogue");
    const Json& said = found != record.end() && found->is_object() ? *found : header;

    Json sheets = Json::array();
    if (const auto list = said.find("sheets"); list != said.end() && list->is_array()) {
        for (const Json& s : *list) {
            if (!s.is_object()) continue;
            const long number = numberOf<long>(s, "number");
            const std::string movie = folder + "/sheet-" + std::to_string(number);
            const int formats = (outputs.count(movie + ".png") ? hasPoster : 0) |
                                (outputs.count(movie + ".mp4") ? hasMp4 : 0) |
                                (outputs.count(movie + ".mkv") ? hasMkv : 0) |
                                (outputs.count(movie + ".mov") ? hasMov : 0);
            sheets.push_back({number, numberOf<long>(s, "frames"), numberOf<long>(s, "rate"),
                              numberOf<double>(s, "seconds"), formats});
        }
    }
    // The volumes kept as they were, the first first; without the first the player has no
    // document to open.
    Json volumes = Json::array();
    for (const PlannedVolume& v : document.volumes) {
        if (!v.missing && outputs.count(folder + "/" + originalFolderName + "/" + v.name)) {
            volumes.push_back(v.name);
        } else if (volumes.empty()) {
            break;
        }
    }
    const std::string title =
        said.contains("title") ? textOf(said, "title") : textOf(header, "title");
    const auto input = record.find("input");
    const uint64_t size = input != record.end() && input->is_object()
                              ? numberOf<uint64_t>(*input, "size")
                              : document.size;
    return Json::array({document.path, title, textOf(said, "date"), textOf(said, "time"),
                        numberOf<long>(said, "width"), numberOf<long>(said, "height"), size,
                        std::move(sheets), std::move(volumes)});
}

// The newest record of each path in the ledger; nullopt after an error naming the folder.
std::optional<std::map<std::string, Json>> newestRecords(const std::string& out) {
    std::map<std::string, Json> newest;
    int error = 0;
    const bool read = readLedgers(
        out,
        [&](Json&& record) {
            if (textOf(record, "kind") != "document") return;
            const std::string path = textOf(record, "path");
            const auto it = newest.find(path);
            if (it == newest.end()) {
                newest.emplace(path, std::move(record));
            } else if (isNewer(record, it->second)) {
                it->second = std::move(record);
            }
        },
        error);
    if (!read) {
        showError("cannot read the ledger in " + shownPath(pathIn(out, ledgerFolderName)) + ": " +
                  reasonOf(error));
        return std::nullopt;
    }
    return newest;
}

Catalogue catalogueOf(const Plan& plan, const std::map<std::string, Json>& newest) {
    Catalogue catalogue;
    for (const PlannedDocument& d : plan.documents) {
        const auto it = newest.find(d.path);
        const Json none = Json::object();
        const Json& record = it == newest.end() ? none : it->second;
        const std::string status = textOf(record, "status");
        const Json input = record.value("input", Json::object());
        if (status == "done" && input.is_object() && textOf(input, "sha256") == d.sha256) {
            catalogue.entries.push_back(entryOf(d, record));
        } else if (status == "failed") {
            ++catalogue.failed;
        } else {
            ++catalogue.waiting;
        }
    }
    return catalogue;
}

bool isPlayerFolder(const std::string& folder, std::vector<std::string>* missing = nullptr) {
    bool whole = true;
    for (const char* name : playerFiles) {
        std::error_code failed;
        if (!fs::is_regular_file(fileSystemPath(pathInFolder(folder, name)), failed)) {
            whole = false;
            if (missing) missing->push_back(name);
        }
    }
    return whole;
}

// Where the player that ships with the tool is: share/xkd/player beside the tool or above it
// (installed into <prefix>/bin), or the one a build folder holds (scripts/test builds it into
// BUILD/web wherever emscripten is installed); "" when there is none.
std::string shippedPlayerFolder() {
    const std::string here = executableDirectory();
    for (const char* place : {"share/xkd/player", "../share/xkd/player", "web"}) {
        const std::string candidate = absolutePath(textOfPath(pathOfText(here) / place));
        if (isPlayerFolder(candidate)) return candidate;
    }
    return "";
}

// "" on success, else the reason.
std::string writeText(const std::string& path, std::string_view text) {
    return writeWholeFile(path, true, [&](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

std::string partName(std::size_t part) {
    char name[32];
    std::snprintf(name, sizeof name, "part-%05zu.js", part);
    return name;
}

// Copies the player's files into OUT/player. 0, or after an error naming the file, exitFailed.
int copyPlayer(const std::string& from, const std::string& to) {
    if (const int status = makeOutputFolder(to, false)) return status;
    std::vector<std::string> names(std::begin(playerFiles), std::end(playerFiles));
    std::error_code failed;
    if (fs::is_regular_file(fileSystemPath(pathInFolder(from, singlePlayerFile)), failed)) {
        names.push_back(singlePlayerFile);
    }
    for (const std::string& name : names) {
        const std::string source = pathIn(from, name);
        std::string bytes;
        const InputRead read = readInputFile(source, bytes, maxPlayerFileBytes);
        if (read != InputRead::whole) {
            showError("cannot read the player's file " + shownPath(source) +
                      (read == InputRead::tooLarge
                           ? ": it is longer than " + mebibytes(maxPlayerFileBytes)
                           : std::string()));
            return exitFailed;
        }
        const std::string target = pathIn(to, name);
        if (const std::string failure = writeText(target, bytes); !failure.empty()) {
            showError("cannot write " + shownPath(target) + ": " + failure);
            return exitFailed;
        }
    }
    return 0;
}

// Removes the parts an earlier page had beyond this one's count; what cannot be removed is only
// warned of, since the page never loads a part past its count.
void removeOldParts(const std::string& folder, std::size_t parts) {
    std::vector<std::string> names;
    (void)listDirectory(folder, &names);  // a folder that cannot be listed has no parts to take
    for (const std::string& name : names) {
        std::size_t number = 0;
        char tail = 0;
        if (name.size() != partName(0).size() ||
            std::sscanf(name.c_str(), "part-%5zu.js%c", &number, &tail) != 1 ||
            name != partName(number) || number < parts)
            continue;
        const std::string part = pathInFolder(folder, name);
        if (const int error = removeFile(part); error != 0 && error != ENOENT) {
            showWarning("cannot remove " + shownPath(part) +
                        ", a part of an earlier page: " + errorText(error));
        }
    }
}

int runPage(const PageOptions& options) {
    const std::string& out = options.out;
    std::optional<Plan> plan = readPlan(pathIn(out, planFileName));
    if (!plan) return exitUsage;

    std::string player = options.player;
    if (!player.empty()) {
        std::vector<std::string> missing;
        if (!isPlayerFolder(player, &missing)) {
            std::string names;
            for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
            showError("the folder " + shownPath(player) +
                      " is not the browser player's: it lacks " + names +
                      " (scripts/build-web writes the player's folder)");
            return exitUsage;
        }
    } else {
        player = shippedPlayerFolder();
        if (player.empty()) {
            showWarning(
                "the browser player was not found (share/xkd/player beside xkd, or "
                "--player DIR); the catalogue is written without player links");
        }
    }

    const std::optional<std::map<std::string, Json>> newest = newestRecords(out);
    if (!newest) return exitFailed;
    const Catalogue catalogue = catalogueOf(*plan, *newest);

    if (!player.empty()) {
        if (const int status = copyPlayer(player, pathIn(out, playerFolderName))) return status;
    }
    const std::string folder = pathIn(out, catalogueFolderName);
    if (const int status = makeOutputFolder(folder, false)) return status;

    const auto now = std::chrono::system_clock::now();
    // Part of every address the page loads, so that a browser never takes a part of an earlier
    // page from its cache for one of this page.
    const std::string generation = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    const std::size_t parts = (catalogue.entries.size() + entriesPerPart - 1) / entriesPerPart;
    // The page's own files, the parts, then the head that names them, then the page that loads
    // the head: a page read meanwhile finds the earlier page or this one whole.
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t part = 0; part < parts; ++part) {
        std::string text = "xkdCatalogue.part(" + std::to_string(part) + ",[";
        const std::size_t end = std::min(catalogue.entries.size(), (part + 1) * entriesPerPart);
        for (std::size_t i = part * entriesPerPart; i < end; ++i) {
            text +=
                (i == part * entriesPerPart ? "\n" : ",\n") + scriptLiteral(catalogue.entries[i]);
        }
        files.emplace_back(pathIn(folder, partName(part)), text + "]);\n");
    }
    const Json head = {
        {"made", utcText(std::chrono::system_clock::to_time_t(now), "%Y-%m-%d %H:%M UTC")},
        {"xkd", XKD_VERSION},
        {"generation", generation},
        {"planned", plan->documents.size()},
        {"entries", catalogue.entries.size()},
        {"failed", catalogue.failed},
        {"waiting", catalogue.waiting},
        {"parts", parts},
        {"player", !player.empty()}};
    files.emplace_back(pathIn(folder, "head.js"),
                       "xkdCatalogue.head(" + scriptLiteral(head) + ");\n");
    for (const PageFile& f : catalogueFiles()) {
        const std::string name(f.name);
        if (name == "index.html") continue;
        files.insert(files.begin(), {pathIn(folder, name), std::string(f.bytes)});
    }
    for (const PageFile& f : catalogueFiles()) {
        if (std::string_view(f.name) != "index.html") continue;
        std::string page(f.bytes);
        for (std::size_t at; (at = page.find("@GENERATION@")) != std::string::npos;) {
            page.replace(at, std::string_view("@GENERATION@").size(), generation);
        }
        files.emplace_back(pathIn(out, "index.html"), page);
    }
    for (const auto& [path, text] : files) {
        if (const std::string failure = writeText(path, text); !failure.empty()) {
            showError("cannot write " + shownPath(path) + ": " + failure);
            return exitFailed;
        }
    }
    removeOldParts(folder, parts);
    // The page's files are tag files of the bag: its tag manifest lists them as they are now.
    if (rewriteTagManifest(out) != 0) return exitFailed;
    sayWritten(pathIn(out, "index.html"));
    return exitSuccess;
}

CommandRunner setupPage(CLI::App& command) {
    auto options = std::make_shared<PageOptions>();
    command.add_option("OUT", options->out, "The collection's output folder")->required();
    command.add_option("--player", options->player,
                       "The browser player's folder, as scripts/build-web writes it (default: "
                       "share/xkd/player beside xkd or above it)");
    return [options] { return runPage(*options); };
}

const CollectionRegistration registration{
    "page", "Write OUT/index.html, a catalogue of the converted documents with the player",
    setupPage};

}  // namespace

}  // namespace collection
