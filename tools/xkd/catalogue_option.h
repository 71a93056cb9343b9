#pragma once
// --catalogue FILE and --language L of the user subcommands: which catalogue words the reports.
// By default the catalogue that ships with xkd, in English. A language the catalogue does not
// have falls back to the catalogue's first language, with a warning. The catalogue is loaded
// into the tool's own message code as well, for the reports the tool words itself (a missing
// document that the header command leaves unreported), and handed to the plug-in through
// xKDErrorInit for the subcommands that go through it.
#include <CLI/CLI.hpp>
#include <string>

#include "plugin.h"

struct CatalogueOptions {
    std::string file;  // empty: shippedCataloguePath()
    std::string language = "E";
};
void addCatalogueOptions(CLI::App& command, CatalogueOptions& options);

// share/xkd/catalogue.txt beside the executable, else ../share/xkd/catalogue.txt from it (then
// ../../share, the installed layout); "" when none exists.
std::string shippedCataloguePath();

// The catalogue's text and the language chosen from it.
struct ChosenCatalogue {
    std::string text;
    std::string language;
};

// Reads the chosen catalogue into the tool's own message code. Returns false, with a message on
// standard error, when the file cannot be read or the catalogue cannot be held.
[[nodiscard]] bool loadToolCatalogue(const CatalogueOptions& options, ChosenCatalogue& chosen);

// loadToolCatalogue, then the same catalogue handed to the plug-in with xKDErrorInit. Returns
// false, with a message on standard error, when either fails.
[[nodiscard]] bool loadCatalogueOption(Plugin& plugin, const CatalogueOptions& options);

// An error of the catalogue, worded by the tool's own message code as the plug-in words it, and
// shown as a host shows it (hostReport).
std::string toolReport(int code, const std::string& text = "");
