// xkd table: the plug-in's name and its Xtable, one entry per line: position from 1, name, type.
#include <cstdio>

#include "commands.h"
#include "plugin.h"

namespace {

int printTable(const PluginOptions& options) {
    auto plugin = loadPlugin(options);
    if (plugin == nullptr) return exitUsage;
    std::printf("%s\n", plugin->name());
    int position = 0;
    for (const XtableEntry* e : plugin->entries()) {
        std::printf("%2d  %-18s %s\n", ++position, e->name, e->type != nullptr ? e->type : "");
    }
    return exitSuccess;
}

CommandRunner setupTable(CLI::App& command) {
    auto options = std::make_shared<PluginOptions>();
    addPluginOption(command, *options);
    return [options] { return printTable(*options); };
}

const CommandRegistration registration{"table", "Print the plug-in's Xtable", setupTable};

}  // namespace
