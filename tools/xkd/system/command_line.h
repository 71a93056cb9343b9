#pragma once
// The tool's command line and the paths it hands the plug-in. Inside the tool every text, and so
// every path, is UTF-8. On Windows the command line is read in wide characters (a name outside
// the ANSI code page would reach argv as '?'), the tool's own file calls take UTF-8 through the
// wide API, and the console is told to show UTF-8. The plug-in takes the texts of a host, in the
// ANSI code page, so a path goes to it in that form.
#include <string>
#include <vector>

// The arguments, program name first, as UTF-8. Called once, first thing in main: on Windows it
// also makes this module's texts UTF-8 and the console's output code page UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// A UTF-8 path in the form the plug-in takes: the same text on POSIX; on Windows the ANSI code
// page's text, or, for a name that has characters outside it, the system's short form of the
// path where the file or folder exists and has one. "" when neither can name it.
std::string pluginPath(const std::string& path);

// A path the plug-in gives back (in the ANSI code page) as the tool's UTF-8.
std::string pathFromPlugin(const std::string& path);
