// xkd info DOC [--json] [--sheets]: the header of a document, read through the plug-in's
// xKDChargerEntete exactly as a host script reads it, and shown as a summary or as one JSON
// object; with --sheets also what the loaded document holds (document_contents.h).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_text.h"
#include "catalogue_option.h"
#include "commands.h"
#include "document_contents.h"
#include "document_reports.h"
#include "path_text.h"
#include "plugin.h"
#include "report_display.h"
#include "system/command_line.h"
#include "system/folders.h"

namespace {

struct InfoOptions {
    PluginOptions plugin;
    CatalogueOptions catalogue;
    std::string document;
    bool json = false;
    bool sheets = false;
};

// The six variables of xKDChargerEntete, in the order it sets them.
const std::vector<std::string> variableNames = {"info",   "width", "height",
                                                "sheets", "date",  "time"};

struct DocumentSummary {
    std::string file, title, resolution, pictures, sheets, sounds, width, height, date, time;
};

// The info variable holds six lines: file name, title, resolution, pictures, sheets, sounds.
// The last four never hold a line feed and the file name hardly can, so a title that holds one
// is whatever lies between the first line and the last four.
bool splitInfo(const std::string& info, DocumentSummary& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = info.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(info.substr(start, end - start));
    }
    if (lines.size() < 6 || start != info.size()) return false;
    const std::size_t n = lines.size();
    s.file = lines[0];
    s.title = lines[1];
    for (std::size_t i = 2; i < n - 4; ++i) s.title += "\n" + lines[i];
    s.resolution = lines[n - 4];
    s.pictures = lines[n - 3];
    s.sheets = lines[n - 2];
    s.sounds = lines[n - 1];
    return true;
}

nlohmann::json number(const std::string& decimal) {
    return nlohmann::json(std::stoll(decimal));
}

void printJson(const DocumentSummary& s, const nlohmann::ordered_json& contents) {
    nlohmann::ordered_json out;
    out["file"] = byteText(s.file);
    out["title"] = windows1252ToUtf8(s.title);
    out["titleBytes"] = byteText(s.title);
    out["resolution"] = byteText(s.resolution);
    out["pictures"] = number(s.pictures);
    out["sheets"] = number(s.sheets);
    out["sounds"] = number(s.sounds);
    out["width"] = number(s.width);
    out["height"] = number(s.height);
    out["date"] = byteText(s.date);
    out["time"] = byteText(s.time);
    for (const auto& [key, value] : contents.items()) out[key] = value;
    std::printf("%s\n", out.dump(-1, ' ', true).c_str());
}

void printSummary(const DocumentSummary& s, const nlohmann::ordered_json& contents) {
    const std::string title = windows1252ToUtf8(s.title);
    const std::pair<const char*, const std::string*> rows[] = {
        {"file", &s.file},         {"title", &title},     {"resolution", &s.resolution},
        {"pictures", &s.pictures}, {"sheets", &s.sheets}, {"sounds", &s.sounds},
        {"width", &s.width},       {"height", &s.height}, {"date", &s.date},
        {"time", &s.time},
    };
    std::string out;
    for (const auto& [label, value] : rows) {
        out += label;
        out.append(12 - std::string_view(label).size(), ' ');
        out += *value + "\n";
    }
    if (!contents.empty()) out += contentsSummary(contents);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// A host script names a document by its full path; a path relative to where xkd runs is made
// full first, since the plug-in knows nothing of the tool's current directory.
std::string documentPath(const std::string& document) {
    return absolutePath(document);
}

int showInfo(const InfoOptions& options) {
    auto plugin = loadPlugin(options.plugin);
    if (plugin == nullptr) return exitUsage;
    if (!loadCatalogueOption(*plugin, options.catalogue)) return exitFailed;

    // Nothing is written to the work directory here; the temporary directory always exists.
    std::error_code failed;
    const std::string work = textOfPath(std::filesystem::temp_directory_path(failed));
    // The plug-in takes a host's paths (system/command_line.h).
    const std::string pluginWork = failed ? std::string(".") : pluginPath(work);
    const std::string pluginDocument = pluginPath(documentPath(options.document));
    if (pluginWork.empty() || pluginDocument.empty()) {
        showError(unnamedForPluginText(pluginWork.empty() ? work : options.document));
        return exitFailed;
    }
    const auto init = plugin->call("xKDInit", {pluginWork});
    if (init && !init->result.empty()) {
        showError(hostReport(init->result));
        return exitFailed;
    }

    std::vector<std::string> args = {pluginDocument};
    args.insert(args.end(), variableNames.begin(), variableNames.end());
    const auto record = plugin->call("xKDChargerEntete", args);
    (void)plugin->call("xKDExit", {});
    if (!record) {
        showError("the plug-in has no xKDChargerEntete");
        return exitUsage;
    }

    // The variables are set only when the header was read.
    DocumentSummary s;
    const std::string* info = record->variable("info");
    if (info == nullptr) {
        showError(record->result.empty() ? unreportedDocumentFailure(options.document)
                                         : documentReport(record->result, options.document));
        return exitFailed;
    }
    if (!splitInfo(*info, s)) {
        showError("the plug-in's header text has an unexpected form");
        return exitFailed;
    }
    const std::string* values[] = {record->variable("width"), record->variable("height"),
                                   record->variable("date"), record->variable("time")};
    for (const std::string* v : values) {
        if (v == nullptr) {
            showError("the plug-in did not set every header variable");
            return exitFailed;
        }
    }
    s.width = *values[0];
    s.height = *values[1];
    s.date = *values[2];
    s.time = *values[3];
    nlohmann::ordered_json contents = nlohmann::ordered_json::object();
    if (options.sheets) {
        auto loaded = documentContents(options.catalogue, options.document);
        if (!loaded) return exitFailed;
        contents = std::move(*loaded);
    }
    options.json ? printJson(s, contents) : printSummary(s, contents);
    return exitSuccess;
}

CommandRunner setupInfo(CLI::App& command) {
    auto options = std::make_shared<InfoOptions>();
    addPluginOption(command, options->plugin);
    addCatalogueOptions(command, options->catalogue);
    command.add_option("DOC", options->document, "The document")->required();
    command.add_flag("--json", options->json,
                     "One JSON object: file, title, titleBytes, resolution, pictures, sheets,"
                     " sounds, width, height, date, time");
    command.add_flag("--sheets", options->sheets,
                     "Also load the document and list each sheet (frames, layers, rate, duration,"
                     " runs of equal frames, distinct pictures, sync frame), the pictures (count,"
                     " sizes, encodings), the sound (rate, bits, channels, duration, sync point)"
                     " and the volumes, each present or missing; in --json the keys sheetList,"
                     " pictureList, sound and volumes");
    addQuietOption(command);
    return [options] { return showInfo(*options); };
}

const CommandRegistration registration{"info", "Show the header of a document", setupInfo};

}  // namespace
