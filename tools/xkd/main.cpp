// xkd: the command-line host of the plug-in. Every subcommand registers itself from its own file
// (commands.h); main() only builds the command line from them and runs the one chosen.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <new>
#include <stdexcept>

#include "commands.h"

namespace {
std::vector<RegisteredCommand>& commandList() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}
}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* description,
                                         CommandSetup setup) {
    commandList().push_back({name, description, setup});
}

const std::vector<RegisteredCommand>& registeredCommands() {
    return commandList();
}

int main(int argc, char** argv) {
    CLI::App app{"xkd: reads documents of the animation format and turns a sheet into a movie"};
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return exitUsage;
    }
    // No exception leaves the tool: the memory running out (XKD_MEMORY_LIMIT, or the system's)
    // is the work failing, said in words, not an abort.
    try {
        for (const auto& [command, runner] : runners) {
            if (command->parsed()) return runner();
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "xkd: out of memory\n");
        return exitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xkd: %s\n", e.what());
        return exitFailed;
    }
    return exitUsage;
}
