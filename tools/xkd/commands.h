#pragma once
// The subcommands of `xkd`. Each lives in a file of its own and registers itself:
//
//     namespace {
//     CommandRunner setupTable(CLI::App& command) {
//         auto options = std::make_shared<PluginOptions>();
//         addPluginOption(command, *options);
//         return [options] { return runTable(*options); };
//     }
//     const CommandRegistration registration{"table", "Print the plug-in's Xtable", setupTable};
//     }  // namespace
//
// main() adds every registered subcommand, parses the command line and calls the runner of the
// one that was chosen. A runner returns the exit status: 0 success, 1 the work failed, 2 wrong
// usage (a script that cannot be run, a plug-in that cannot be loaded).
#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

using CommandRunner = std::function<int()>;
using CommandSetup = CommandRunner (*)(CLI::App& command);

constexpr int exitSuccess = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

struct CommandRegistration {
    CommandRegistration(const char* name, const char* description, CommandSetup setup);
};

struct RegisteredCommand {
    const char* name;
    const char* description;
    CommandSetup setup;
};
const std::vector<RegisteredCommand>& registeredCommands();

// -q/--quiet: no progress and no warnings on standard error (report_display.h).
void addQuietOption(CLI::App& command);
