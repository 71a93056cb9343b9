// xkd run: a scriptable host. The whole script is read, split and checked first (quoting, entry
// names, @PATH files), so a script that cannot be run runs nothing; then every line is called in
// turn and one record per call is printed.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "byte_text.h"
#include "commands.h"
#include "plugin.h"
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

// Reads a whole stream; false on a read error (a directory opens, but cannot be read).
bool readWhole(FILE* in, std::string& text) {
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    return std::ferror(in) == 0;
}

bool readFile(const std::string& path, std::string& text) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    const bool read = readWhole(in, text);
    std::fclose(in);
    return read;
}

bool readScript(const std::string& name, std::string& text) {
    return name == "-" ? readWhole(stdin, text) : readFile(name, text);
}

bool prepare(const std::vector<ScriptLine>& lines, const Plugin& plugin,
             std::vector<PreparedCall>& calls, std::string& error) {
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
            if (!readFile(word.text, content)) {
                error = where + "cannot read @" + word.text;
                return false;
            }
            call.args.push_back(std::move(content));
        }
        calls.push_back(std::move(call));
    }
    return true;
}

// One JSON string value of the record.
std::string jsonText(const std::string& bytes) {
    return byteText(bytes).dump(-1, ' ', true);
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
    if (!readScript(options.script, script)) {
        std::cerr << "xkd run: cannot read the script " << options.script << "\n";
        return exitUsage;
    }
    std::vector<ScriptLine> lines;
    std::string error;
    if (!parseScript(script, lines, error)) {
        std::cerr << "xkd run: " << error << "\n";
        return exitUsage;
    }
    auto plugin = loadPlugin(options.plugin);
    if (plugin == nullptr) return exitUsage;
    std::vector<PreparedCall> calls;
    if (!prepare(lines, *plugin, calls, error)) {
        std::cerr << "xkd run: " << error << "\n";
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
    command.add_option("script", options->script, "The script to run, or - for standard input");
    return [options] { return runScript(*options); };
}

const CommandRegistration registration{"run", "Run a script of Xtable calls", setupRun};

}  // namespace
