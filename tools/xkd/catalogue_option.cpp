#include "catalogue_option.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

void addCatalogueOptions(CLI::App& command, CatalogueOptions& options) {
    command.add_option("--catalogue", options.file,
                       "The message catalogue (default: the one that ships with xkd)");
    command.add_option("--language", options.language,
                       "The catalogue's language letter (default: E, English)");
}

std::string shippedCataloguePath() {
    const std::filesystem::path here = executableDirectory();
    // Beside the tool in a build folder; <prefix>/share when installed into <prefix>/lib/xkd.
    for (const auto& candidate :
         {here / "share/xkd/catalogue.txt", here / "../share/xkd/catalogue.txt",
          here / "../../share/xkd/catalogue.txt"}) {
        std::error_code failed;
        if (std::filesystem::is_regular_file(candidate, failed)) {
            return candidate.lexically_normal().string();
        }
    }
    return "";
}

bool loadCatalogueOption(Plugin& plugin, const CatalogueOptions& options) {
    const std::string path = options.file.empty() ? shippedCataloguePath() : options.file;
    if (path.empty()) {
        std::cerr << "xkd: the message catalogue that ships with xkd is missing\n";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "xkd: cannot read the catalogue " << path << "\n";
        return false;
    }
    const auto record = plugin.call("xKDErrorInit", {text.str(), options.language});
    if (!record) {
        std::cerr << "xkd: the plug-in has no xKDErrorInit\n";
        return false;
    }
    if (!record->result.empty()) {
        std::cerr << "xkd: " << record->result << "\n";
        return false;
    }
    return true;
}
