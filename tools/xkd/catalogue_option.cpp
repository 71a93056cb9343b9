/*
 * Chooses the message catalogue and its language, and readies both for wording reports. The
 * command-line options fill a CatalogueOptions; loadToolCatalogue then reads the file, loads it
 * into the process-wide message code and settles on a language. loadCatalogueOption builds on that
 * and hands the same text and settled language to the plug-in, so that both sides word reports
 * alike. The message code leaves its wording in the shared messageBuffer, which toolReport and a
 * failed load read straight away.
 */
#include "catalogue_option.h"

#include <filesystem>

#include "input_files.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "path_text.h"
#include "report_display.h"
#include "system/folders.h"

namespace {

// The shipped catalogue is a few kilobytes; a catalogue of every code in many languages is still
// far below this, and a file that never ends stops here.
constexpr std::size_t maxCatalogueBytes = std::size_t(64) << 20;

// The tool's copy of the catalogue lives until the process ends.
struct CatalogueRelease {
    ~CatalogueRelease() { freeCatalogue(); }
};

// The language letter of the first entry that reports look up (comment lines are never).
char firstLanguage() {
    for (int i = 0; i < catalogueEntryCount(); ++i) {
        const CatalogueEntry* e = catalogueEntry(i);
        if (std::string_view("EMAT").find(e->section) != std::string_view::npos) {
            return e->language;
        }
    }
    // No entry belongs to the sections E, M, A or T; the caller then keeps the language asked for,
    // without a warning.
    return 0;
}

bool hasLanguage(char language) {
    for (int i = 0; i < catalogueEntryCount(); ++i) {
        if (catalogueEntry(i)->language == language) return true;
    }
    return false;
}

}  // namespace

void addCatalogueOptions(CLI::App& command, CatalogueOptions& options) {
    // CLI11 keeps a reference to these fields and fills them while parsing, so options must
    // outlive the parse.
    command.add_option("--catalogue", options.file,
                       "The message catalogue (default: the one that ships with xkd)");
    command.add_option("--language", options.language,
                       "The catalogue's language letter (default: E, English; a language the"
                       " catalogue lacks gives its first one)");
}

std::string shippedCataloguePath() {
    const std::filesystem::path here = pathOfText(executableDirectory());
    // Beside the tool in a build folder (and on Windows); <prefix>/share when the tool is
    // installed into <prefix>/bin.
    for (const auto& candidate :
         {here / "share/xkd/catalogue.txt", here / "../share/xkd/catalogue.txt"}) {
        // With an error code is_regular_file does not throw; a candidate that cannot be examined
        // counts as absent.
        std::error_code failed;
        if (std::filesystem::is_regular_file(fileSystemPath(textOfPath(candidate)), failed)) {
            return textOfPath(candidate.lexically_normal());
        }
    }
    return "";
}

bool loadToolCatalogue(const CatalogueOptions& options, ChosenCatalogue& chosen) {
    // A function static is built on the first call and destroyed once at normal exit, however
    // often a catalogue is loaded.
    static CatalogueRelease release;
    const std::string path = options.file.empty() ? shippedCataloguePath() : options.file;
    if (path.empty()) {
        showError("the message catalogue that ships with xkd is missing");
        return false;
    }
    chosen.text.clear();
    const InputRead read = readInputFile(path, chosen.text, maxCatalogueBytes);
    if (read != InputRead::whole) {
        showError(read == InputRead::failed ? "cannot read the catalogue " + shownPath(path)
                  : read == InputRead::notAFile
                      ? "the catalogue " + path + " is " + specialFileKind(path) +
                            "; a catalogue is read from a file"
                      : "the catalogue " + path + " is longer than " +
                            mebibytes(maxCatalogueBytes) + ", the most a catalogue may hold");
        return false;
    }
    chosen.language = options.language;
    // Only the first letter is looked up; an empty option asks for '\0'.
    const char asked = options.language.empty() ? '\0' : options.language[0];
    if (loadCatalogue(chosen.text.c_str(), asked) != 0) {
        showError(hostReport(messageBuffer));
        return false;
    }
    const char first = firstLanguage();
    if (!hasLanguage(asked) && first != 0) {
        showWarning("the catalogue " + shownPath(path) + " has no language \"" + options.language +
                    "\"; its first language, " + std::string(1, first) + ", words the reports");
        // Asked for F, a catalogue whose first language is D gives "D" here for the plug-in, while
        // selectLanguage switches the tool's own copy, which was loaded asking for F.
        chosen.language = std::string(1, first);
        selectLanguage(first);
    }
    return true;
}

bool loadCatalogueOption(Plugin& plugin, const CatalogueOptions& options) {
    ChosenCatalogue chosen;
    if (!loadToolCatalogue(options, chosen)) return false;
    const auto record = plugin.call("xKDErrorInit", {chosen.text, chosen.language});
    if (!record) {
        showError("the plug-in has no xKDErrorInit");
        return false;
    }
    // An empty result means the plug-in took the catalogue; otherwise the result is the report of
    // what went wrong.
    if (!record->result.empty()) {
        showError(hostReport(record->result));
        return false;
    }
    return true;
}

std::string toolReport(int code, const std::string& text) {
    reportError(code, text.c_str());
    return hostReport(messageBuffer);
}
