#include "document_reports.h"

#include <filesystem>
#include <fstream>

#include "catalogue_option.h"
#include "messages/error_codes.h"
#include "report_display.h"

namespace {

// The format's versions are small numbers at the start of the file; two bytes that read as
// none of 1 to 255 (text, another format's signature) begin no document of any version.
bool beginsWithVersion(const std::string& document) {
    std::ifstream in(document, std::ios::binary);
    unsigned char b[2] = {0, 0};
    in.read(reinterpret_cast<char*>(b), 2);
    return in && b[0] == 0 && b[1] != 0;
}

// A folder named as the document fails its read (108), and the library's report names the file
// by what follows the last separator, which a folder's path may lack ("dir/", "/"): the tool
// says it with the path as written.
std::string folderAsDocument(const std::string& document) {
    return "error " + std::to_string(errorReadFailed) + ": " + document +
           " is a folder, not a document.";
}

bool isFolder(const std::string& document) {
    std::error_code failed;
    return std::filesystem::is_directory(document, failed);
}

}  // namespace

std::string documentReport(const std::string& report, const std::string& document) {
    if (isFolder(document)) return folderAsDocument(document);
    const std::string shown = hostReport(report, documentSpellings(document));
    const std::string unknownVersion = "error " + std::to_string(errorUnknownVersion) + ": ";
    if (shown.rfind(unknownVersion, 0) == 0 && !beginsWithVersion(document)) {
        return unknownVersion + document + " is not a document of the animation format.";
    }
    return shown;
}

std::string unreportedDocumentFailure(const std::string& document) {
    if (isFolder(document)) return folderAsDocument(document);
    std::error_code failed;
    if (!std::filesystem::exists(document, failed)) {
        return toolReport(errorDocumentMissing, document);
    }
    return toolReport(errorReadFailed, std::filesystem::path(document).filename().string());
}
