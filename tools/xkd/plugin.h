#pragma once
// The plug-in as a host sees it: libxkd.so (xkd.dll) opened with the dynamic loader, getXtable
// called once with a callback table whose entry 20 records the variables that the plug-in sets, and
// one helper that calls an entry the way every host does and records what came back. `run`,
// `table`, `info` and `export` all go through it.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/abi.h"

// What one entry call gave back.
struct CallRecord {
    std::string entry;
    std::vector<std::string> args;
    bool hasResult = false;  // false when the handler left the result pointer null
    std::string result;
    int flags[2] = {-1, -1};
    std::vector<std::pair<std::string, std::string>> set;  // variables, in the order they were set

    // The value of the last setting of `name`, or nullptr when the call did not set it.
    const std::string* variable(const std::string& name) const;
};

class Plugin {
  public:
    // Opens the library at `path` and calls its getXtable. nullptr and a message in `error` when
    // the library or its entry point cannot be had.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string& error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const char* name() const { return name_; }
    // The live entries of the table, up to its terminator.
    const std::vector<const XtableEntry*>& entries() const { return entries_; }
    const XtableEntry* find(const std::string& entryName) const;

    // Sets both flags to -1 and the result to null, calls the entry with the arguments and their
    // count, and records flags, result and the variables set during the call.
    CallRecord call(const XtableEntry& entry, const std::vector<std::string>& args);
    // The same by name; std::nullopt when the table has no such entry.
    std::optional<CallRecord> call(const std::string& entryName,
                                   const std::vector<std::string>& args);

  private:
    Plugin() = default;
    void* handle_ = nullptr;
    const char* name_ = "";
    std::vector<const XtableEntry*> entries_;
};

// The plug-in (libxkd.so, xkd.dll) beside the running executable.
std::string defaultPluginPath();
// The folder that holds the running executable.
std::string executableDirectory();

// --plugin PATH, shared by every subcommand that loads the plug-in.
struct PluginOptions {
    std::string path;  // empty: defaultPluginPath()
};
void addPluginOption(CLI::App& command, PluginOptions& options);
// Loads the plug-in the options name; on failure writes a message to standard error.
std::unique_ptr<Plugin> loadPlugin(const PluginOptions& options);

// Why a path cannot be handed to the plug-in (pluginPath gave "").
std::string unnamedForPluginText(const std::string& path);
