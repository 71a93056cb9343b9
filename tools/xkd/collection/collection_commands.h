#pragma once
// `xkd collection SUB`: the subcommands that convert a whole collection of documents (plan, run,
// status, verify, page). Each lives in a file of its own and registers itself, as the tool's
// subcommands do (commands.h):
//
//     const CollectionRegistration registration{"status", "Count what is done", setupStatus};
#include "commands.h"

struct CollectionRegistration {
    CollectionRegistration(const char* name, const char* description, CommandSetup setup);
};
