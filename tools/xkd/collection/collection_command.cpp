// xkd collection plan|run|status|verify|page: the collection's subcommands under one word, each
// registered from its own file (collection_commands.h).
#include <map>
#include <memory>
#include <vector>

#include "collection/collection_commands.h"
#include "report_display.h"

namespace {

std::vector<RegisteredCommand>& subcommandList() {
    // Built at the first call, so registrations made by other files' static objects find the list
    // ready, whatever order those files are initialised in.
    static std::vector<RegisteredCommand> subcommands;
    return subcommands;
}

CommandRunner setupCollection(CLI::App& command) {
    command.require_subcommand(1);
    // Shared with the returned runner, which needs the map after this function has ended.
    auto runners = std::make_shared<std::map<const CLI::App*, CommandRunner>>();
    for (const RegisteredCommand& c : subcommandList()) {
        CLI::App* sub = command.add_subcommand(c.name, c.description);
        (*runners)[sub] = c.setup(*sub);
    }
    return [runners] {
        for (const auto& [sub, runner] : *runners) {
            if (sub->parsed()) {
                setMessageCommand("collection " + sub->get_name());
                return runner();
            }
        }
        // Parsing fails earlier when no subcommand is given, because of require_subcommand(1);
        // this only completes the function.
        return exitUsage;
    };
}

const CommandRegistration registration{
    "collection",
    "Convert a whole collection of documents, resumably, on one machine or (with the Linux "
    "build) a Slurm cluster",
    setupCollection};

}  // namespace

CollectionRegistration::CollectionRegistration(const char* name, const char* description,
                                               CommandSetup setup) {
    // Only stores the entry; setup is called once setupCollection walks the list.
    subcommandList().push_back({name, description, setup});
}
