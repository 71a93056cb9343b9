// xkd: the command-line host of the plug-in. Every subcommand registers itself from its own file
// (commands.h); main() only builds the command line from them and runs the one chosen.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "memory_setting.h"
#include "report_display.h"
#include "system/command_line.h"
#include "system/process_guard.h"
#include "system/terminal.h"

namespace {
std::vector<RegisteredCommand>& commandList() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

std::string commandNames() {
    std::vector<std::string> sorted;
    for (const RegisteredCommand& c : commandList()) sorted.emplace_back(c.name);
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const std::string& name : sorted) names += (names.empty() ? "" : ", ") + name;
    return names;
}

bool isCommand(const std::string& word) {
    for (const RegisteredCommand& c : commandList()) {
        if (word == c.name) return true;
    }
    return false;
}

// A wrong command line gets CLI11's reason with the prefix of every other message, and where
// the help is.
int usageError(const CLI::App& app, const CLI::ParseError& e) {
    std::string help = "xkd --help";
    for (const CLI::App* command : app.get_subcommands()) {
        setMessageCommand(command->get_name());
        help = "xkd " + command->get_name() + " --help";
    }
    showError(std::string(e.what()) + " (see " + help + ")");
    return exitUsage;
}
}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* description,
                                         CommandSetup setup) {
    commandList().push_back({name, description, setup});
}

const std::vector<RegisteredCommand>& registeredCommands() {
    return commandList();
}

void addQuietOption(CLI::App& command) {
    command.add_flag_callback(
        "-q,--quiet", [] { setQuiet(true); }, "No progress and no warnings on standard error");
}

int main(int argc, char** argv) {
    keepStandardOutputBytes();
    // UTF-8 from here on, whatever the system's code page (system/command_line.h).
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    // Named, so that usage lines say `xkd` whatever path started it.
    CLI::App app{"xkd: reads documents of the animation format and turns a sheet into a movie",
                 "xkd"};
    app.set_version_flag("-V,--version", std::string("xkd ") + XKD_VERSION);
    app.require_subcommand(1);
    // Options are --name and -n on every system: on Windows CLI11 would also take /name, and a
    // path such as /tmp/a.kd (a Wine or a share path) would be read as an option. Subcommands
    // inherit this.
    app.allow_windows_style_options(false);
    std::map<const CLI::App*, CommandRunner> runners;
    for (const RegisteredCommand& c : registeredCommands()) {
        CLI::App* command = app.add_subcommand(c.name, c.description);
        runners[command] = c.setup(*command);
    }
    // CLI11 would take an unknown first word for a stray argument and only say that a
    // subcommand is required.
    if (arguments.size() > 1 && arguments[1].rfind('-', 0) != 0 && !isCommand(arguments[1])) {
        showError(arguments[1] + " is not a subcommand of xkd; the subcommands are " +
                  commandNames() + " (see xkd --help)");
        return exitUsage;
    }
    try {
        // CLI11 takes the arguments last first, without the program's name.
        std::vector<std::string> words(arguments.rbegin(), arguments.rend());
        if (!words.empty()) words.pop_back();
        app.parse(words);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(app, e);
    }
    // Before any command writes: a stop takes the hidden files of its unfinished outputs away.
    removeHiddenFilesOnStopSignals();
    // No exception leaves the tool: the memory running out (XKD_MEMORY_LIMIT, or the system's)
    // is the work failing, said in words, not an abort.
    try {
        for (const auto& [command, runner] : runners) {
            if (command->parsed()) {
                setMessageCommand(command->get_name());
                if (const std::string fault = memorySettingFault(); !fault.empty()) {
                    showError(fault);
                    return exitUsage;
                }
                return runner();
            }
        }
    } catch (const std::bad_alloc&) {
        showError(notEnoughMemoryText("this work"));
        return exitFailed;
    } catch (const std::exception& e) {
        showError(e.what());
        return exitFailed;
    }
    return exitUsage;
}
