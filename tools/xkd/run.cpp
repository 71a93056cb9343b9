// xkd run: a scriptable host. The whole script is read, split and checked first (quoting, entry
// names, @PATH files), so a script that cannot be run runs nothing; then every line is called in
// turn and one record per call is printed.
//
// What a script may hold is bounded, so that a script read from standard input that never ends
// is refused instead of filling the memory: the script and each @PATH file at most
// maxScriptBytes, and all the @PATH files of a script together at most maxArgumentBytes. A
// script or @PATH file is read from a file: a FIFO or a device is refused (input_files.h).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "byte_text.h"
#include "commands.h"
#include "input_files.h"
#include "plugin.h"
#include "report_display.h"
#include "script.h"

namespace {

struct RunOptions {
    PluginOptions plugin;
    bool json = false;
    std::string script = "-";
};

struct PreparedCall {
    int line;
    const XtableEntry* entry;
    std::vector<std::string> args;
};

constexpr std::size_t maxScriptBytes = std::size_t(64) << 20;
constexpr std::size_t maxArgumentBytes = std::size_t(256) << 20;

InputRead readScript(const std::string& name, std::string& text) {
    return name == "-" ? readInputStream(stdin, text, maxScriptBytes)
                       : readInputFile(name, text, maxScriptBytes);
}

bool prepare(const std::vector<ScriptLine>& lines, const Plugin& plugin,
             std::vector<PreparedCall>& calls, std::string& error) {
    std::size_t held = 0;
    for (const ScriptLine& line : lines) {
        const std::string where = "line " + std::to_string(line.number) + ": ";
        const XtableEntry* entry = plugin.find(line.entry);
        if (entry == nullptr) {
            error = where + "unknown entry " + line.entry;
            return false;
        }
        PreparedCall call{line.number, entry, {}};
        for (const ScriptWord& word : line.args) {
            if (word.kind != ScriptWord::Kind::file) {
                call.args.push_back(word.text);
                continue;
            }
            std::string content;
            const std::size_t limit = std::min(maxScriptBytes, maxArgumentBytes - held);
            const InputRead read = readInputFile(word.text, content, limit);
            if (read == InputRead::failed) {
                error = where + "cannot read @" + word.text;
                return false;
            }
            if (read == InputRead::notAFile) {
                error = where + "@" + word.text + " is " + specialFileKind(word.text) +
                        ", and @PATH takes the content of a file";
                return false;
            }
            if (read == InputRead::tooLarge) {
                error = where + "@" + word.text + " holds more than a script may pass (" +
                        mebibytes(maxScriptBytes) + " a file, " + mebibytes(maxArgumentBytes) +
                        " in all)";
                return false;
            }
            held += content.size();
            call.args.push_back(std::move(content));
        }
        calls.push_back(std::move(call));
    }
    return true;
}

// One JSON string value of the record.
std::string jsonText(const std::string& bytes) {
    return readableText(bytes).dump(-1, ' ', true);
}

std::string jsonRecord(const CallRecord& r) {
    std::string out = "{\"entry\": " + jsonText(r.entry) + ", \"args\": [";
    for (std::size_t i = 0; i < r.args.size(); ++i) out += (i ? ", " : "") + jsonText(r.args[i]);
    out += "], \"result\": " + (r.hasResult ? jsonText(r.result) : std::string("null"));
    out += ", \"flags\": [" + std::to_string(r.flags[0]) + ", " + std::to_string(r.flags[1]) + "]";
    out += ", \"set\": [";
    for (std::size_t i = 0; i < r.set.size(); ++i) {
        out +=
            (i ? ", [" : "[") + jsonText(r.set[i].first) + ", " + jsonText(r.set[i].second) + "]";
    }
    return out + "]}";
}

std::string textRecord(const CallRecord& r) {
    std::string out =
        r.entry + " -> " + (r.hasResult ? quoteScriptText(r.result) : std::string("null")) + "\n";
    for (const auto& [name, value] : r.set) {
        out += "  " + name + " = " + quoteScriptText(value) + "\n";
    }
    return out;
}

int runScript(const RunOptions& options) {
    std::string script;
    const InputRead read = readScript(options.script, script);
    if (read != InputRead::whole) {
        showError(read == InputRead::failed ? "cannot read the script " + options.script
                  : read == InputRead::notAFile
                      ? "the script " + options.script + " is " + specialFileKind(options.script) +
                            "; a script is read from a file, or from standard input with -"
                      : "the script " + options.script + " is longer than " +
                            mebibytes(maxScriptBytes) + ", the most a script may hold");
        return exitUsage;
    }
    std::vector<ScriptLine> lines;
    std::string error;
    if (!parseScript(script, lines, error)) {
        showError(error);
        return exitUsage;
    }
    auto plugin = loadPlugin(options.plugin);
    if (plugin == nullptr) return exitUsage;
    std::vector<PreparedCall> calls;
    if (!prepare(lines, *plugin, calls, error)) {
        showError(error);
        return exitUsage;
    }
    for (const PreparedCall& call : calls) {
        const CallRecord record = plugin->call(*call.entry, call.args);
        const std::string out = options.json ? jsonRecord(record) + "\n" : textRecord(record);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    return exitSuccess;
}

CommandRunner setupRun(CLI::App& command) {
    auto options = std::make_shared<RunOptions>();
    addPluginOption(command, options->plugin);
    command.add_flag("--json", options->json, "One JSON object per call");
    command.add_option("SCRIPT", options->script,
                       "The script to run, or - (the default) for standard input");
    return [options] { return runScript(*options); };
}

const CommandRegistration registration{"run", "Run a script of Xtable calls", setupRun};

}  // namespace
