/*
 * Passes arguments and paths through byte for byte, as no code page comes between them here.
 */
#include "system/command_line.h"

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string pluginPath(const std::string& path) {
    return path;
}

std::string pathFromPlugin(const std::string& path) {
    return path;
}
