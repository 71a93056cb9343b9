#pragma once
// --catalogue FILE and --language L of the user subcommands: which catalogue the plug-in gets
// through xKDErrorInit before the work starts. By default the catalogue that ships with xkd, in
// English.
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

// Reads the chosen catalogue and hands it to the plug-in with xKDErrorInit. Returns false, with a
// message on standard error, when the file cannot be read or the plug-in refuses it.
[[nodiscard]] bool loadCatalogueOption(Plugin& plugin, const CatalogueOptions& options);
