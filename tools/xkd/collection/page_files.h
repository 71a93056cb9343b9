#pragma once
// The catalogue page's own files (web/catalogue: index.html, catalogue.js, catalogue.css), built
// into the tool (cmake/embed_files.cmake), so that the page `xkd collection page` writes always
// goes with the data it writes for it, and nothing but the player is looked for on disk.
#include <span>
#include <string_view>

namespace collection {

struct PageFile {
    const char* name;  // as in web/catalogue
    std::string_view bytes;
};

std::span<const PageFile> catalogueFiles();

}  // namespace collection
