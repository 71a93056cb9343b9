#include "plugin.h"

#include <cstdlib>
#include <filesystem>

#include "path_text.h"
#include "report_display.h"

#include "system/folders.h"
#include "system/plugin_library.h"

namespace {

// The variables of the call under way; the plug-in sets them through callback 20.
std::vector<std::pair<std::string, std::string>>* recordedVariables = nullptr;

char* XKD_CDECL setVariable(const char* name, const char*, const char* value, int* status) {
    const auto* v = reinterpret_cast<const HostValue*>(value);
    std::string text;
    if (v != nullptr && v->data != nullptr && v->length > 0) text.assign(v->data, v->length);
    if (recordedVariables != nullptr) {
        recordedVariables->emplace_back(name != nullptr ? name : "", std::move(text));
    }
    if (status != nullptr) *status = 0;
    // Like a real host, hand back a text of our own, which the plug-in must copy and release.
    char* answer = static_cast<char*>(std::malloc(1));
    if (answer != nullptr) answer[0] = '\0';
    return answer;
}

char* XKD_CDECL unusedCallback(const char*, const char*, const char*, int*) {
    return nullptr;
}

void XKD_CDECL releaseHostText(void* text) {
    std::free(text);
}

// The plug-in keeps the table's address for its whole life, so it is static.
constexpr int callbackCount = 32;
HostCallback* callbackTable() {
    static HostCallback table[callbackCount];
    static bool filled = false;
    if (!filled) {
        for (HostCallback& c : table) c = unusedCallback;
        table[hostCallbackSetVariable] = setVariable;
        filled = true;
    }
    return table;
}

// A table without its terminator is not read past this.
constexpr std::size_t maxEntries = 1024;

}  // namespace

const std::string* CallRecord::variable(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [n, v] : set) {
        if (n == name) found = &v;
    }
    return found;
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string& error) {
    void* handle = openPluginLibrary(path, error);
    if (handle == nullptr) return nullptr;
    auto getXtable = reinterpret_cast<GetXtableFunction>(pluginSymbol(handle, "getXtable"));
    if (getXtable == nullptr) {
        error = path + " has no getXtable";
        closePluginLibrary(handle);
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->handle_ = handle;
    const char* name = nullptr;
    XtableEntry* table = nullptr;
    PluginRelease release = nullptr;
    getXtable(callbackTable(), releaseHostText, &name, &table, &release);
    plugin->name_ = name != nullptr ? name : "";
    for (std::size_t i = 0; table != nullptr && i < maxEntries; ++i) {
        if (table[i].name == nullptr || table[i].name[0] == '\0') break;
        plugin->entries_.push_back(&table[i]);
    }
    return plugin;
}

// The library stays loaded until the process ends, as in a host: whatever it still holds (a
// catalogue that no xKDExit released) stays reachable through its static state.
Plugin::~Plugin() = default;

const XtableEntry* Plugin::find(const std::string& entryName) const {
    for (const XtableEntry* e : entries_) {
        if (entryName == e->name) return e;
    }
    return nullptr;
}

CallRecord Plugin::call(const XtableEntry& entry, const std::vector<std::string>& args) {
    CallRecord record;
    record.entry = entry.name;
    record.args = args;
    std::vector<std::string> texts = args;  // the handler gets texts of its own to read
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());

    char* result = nullptr;
    record.flags[0] = record.flags[1] = -1;
    recordedVariables = &record.set;
    if (entry.handler != nullptr) {
        entry.handler(pointers.empty() ? nullptr : pointers.data(),
                      static_cast<int>(pointers.size()), &result, &record.flags[0],
                      &record.flags[1]);
    }
    recordedVariables = nullptr;
    record.hasResult = result != nullptr;
    if (result != nullptr) record.result = result;
    return record;
}

std::optional<CallRecord> Plugin::call(const std::string& entryName,
                                       const std::vector<std::string>& args) {
    const XtableEntry* entry = find(entryName);
    if (entry == nullptr) return std::nullopt;
    return call(*entry, args);
}

std::string executableDirectory() {
    const std::string self = executablePath();
    if (self.empty()) return ".";
    return textOfPath(pathOfText(self).parent_path());
}

std::string defaultPluginPath() {
    const std::filesystem::path here = pathOfText(executableDirectory());
    // Beside the tool in a build folder (and always on Windows, where the DLL sits beside the
    // executable); <prefix>/lib/xkd when the tool is installed into <prefix>/bin.
    const std::filesystem::path beside = here / pluginFileName;
    const std::filesystem::path installed = here / ".." / "lib" / "xkd" / pluginFileName;
    std::error_code failed;
    if (!std::filesystem::exists(fileSystemPath(textOfPath(beside)), failed) &&
        std::filesystem::exists(fileSystemPath(textOfPath(installed)), failed)) {
        return textOfPath(installed.lexically_normal());
    }
    return textOfPath(beside);
}

void addPluginOption(CLI::App& command, PluginOptions& options) {
    command.add_option("--plugin", options.path,
                       std::string("The plug-in library to load (default: ") + pluginPlaces + ")");
}

std::unique_ptr<Plugin> loadPlugin(const PluginOptions& options) {
    const std::string path = options.path.empty() ? defaultPluginPath() : options.path;
    std::string error;
    auto plugin = Plugin::load(path, error);
    if (plugin == nullptr) showError("cannot load the plug-in: " + error);
    return plugin;
}

std::string unnamedForPluginText(const std::string& path) {
    return "the plug-in cannot be given the path " + path +
           ": it has characters outside the system's code page and no short name";
}
