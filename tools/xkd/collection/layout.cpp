#include "collection/layout.h"

#include <filesystem>

namespace collection {

std::string pathIn(const std::string& out, const std::string& relative) {
    return (std::filesystem::path(out) / std::filesystem::path(relative)).string();
}

std::string documentFolder(const std::string& documentPath) {
    return std::string(dataFolderName) + "/" + documentPath;
}

}  // namespace collection
