/*
 * Opens, queries and closes the plug-in through dlopen's family, and reads the tool's own path
 * from a symbolic link in /proc.
 */
#include "system/plugin_library.h"

#include <dlfcn.h>

#include <filesystem>

const char pluginFileName[] = "libxkd.so";
const char pluginPlaces[] = "libxkd.so beside xkd, or in ../lib/xkd when xkd is installed";

void* openPluginLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read, so it is called once and kept.
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot open " + path;
    }
    return handle;
}

void* pluginSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void closePluginLibrary(void* library) {
    dlclose(library);
}

std::string executablePath() {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.string();
}
