#include "report_display.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "memory_setting.h"
#include "messages/catalogue.h"
#include "messages/error_codes.h"
#include "path_text.h"
#include "system/files.h"
#include "system/folders.h"

namespace {

std::string prefix = "xkd: ";
bool quiet = false;

void showLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The system's form of a path: every '/' a '\', as the plug-in words its reports.
std::string pluginForm(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A path in a report ends where the text goes on: at its end, at a blank, or at a sentence's
// closing mark; so the folder \a\old does not match the start of \a\older.
bool endsPathAt(const std::string& text, std::size_t at) {
    if (at == text.size() || text[at] == ' ' || text[at] == '\\') return true;
    return std::ispunct(static_cast<unsigned char>(text[at])) &&
           (at + 1 == text.size() || text[at + 1] == ' ');
}

std::string respell(std::string text, std::vector<PathSpelling> paths) {
    // The longest first, so the document is found before its folder.
    std::sort(paths.begin(), paths.end(), [](const PathSpelling& a, const PathSpelling& b) {
        return a.full.size() > b.full.size();
    });
    for (const PathSpelling& p : paths) {
        const std::string from = pluginForm(p.full);
        if (from.empty()) continue;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            if (!endsPathAt(text, at + from.size())) {
                at += from.size();
                continue;
            }
            const std::string to = pluginForm(p.written);
            text.replace(at, from.size(), to);
            at += to.size();
        }
    }
    std::replace(text.begin(), text.end(), '\\', systemSeparator);
    return text;
}

}  // namespace

std::string shownPath(const std::string& written) {
    std::string path = written;
    std::replace(path.begin(), path.end(), '/', systemSeparator);
    return path;
}

void setMessageCommand(const std::string& name) {
    prefix = name.empty() ? "xkd: " : "xkd " + name + ": ";
}

const std::string& messagePrefix() {
    return prefix;
}

void setQuiet(bool on) {
    quiet = on;
}

bool quietOutput() {
    return quiet;
}

void showError(const std::string& text) {
    showLine(prefix + text + "\n");
}

void showWarning(const std::string& text) {
    if (!quiet) showLine(prefix + "warning: " + text + "\n");
}

std::vector<PathSpelling> documentSpellings(const std::string& written) {
    namespace fs = std::filesystem;
    const std::string full = absolutePath(written);
    std::string folder = textOfPath(pathOfText(written).parent_path());
    return {{full, written},
            {textOfPath(pathOfText(full).parent_path()), folder.empty() ? "." : folder}};
}

std::string hostReport(const std::string& report, const std::vector<PathSpelling>& paths) {
    // The one report no catalogue words: it is the script command itself, and would reach the
    // user as such.
    if (isCatalogueMemoryReport(report.c_str())) {
        return "error: " + notEnoughMemoryText("the message catalogue");
    }
    // answer KIND TEXT titled "TITLE CODE"; ask for a question. The kind is one word, the title
    // the catalogue's error title followed by the code.
    std::size_t kindStart = 0;
    for (const char* command : {"answer ", "ask "}) {
        if (report.rfind(command, 0) == 0) kindStart = std::char_traits<char>::length(command);
    }
    const std::size_t kindEnd = report.find(' ', kindStart);
    if (kindStart == 0 || kindEnd == std::string::npos) return respell(report, paths);
    const std::string kind = report.substr(kindStart, kindEnd - kindStart);
    std::string text = report.substr(kindEnd + 1);

    std::string code;
    const std::string titled = " titled \"";
    const std::size_t title = text.rfind(titled);
    if (title != std::string::npos && text.back() == '"') {
        const std::string titleText =
            text.substr(title + titled.size(), text.size() - title - titled.size() - 1);
        const std::size_t digits = titleText.find_last_not_of("0123456789");
        const std::size_t codeStart = digits == std::string::npos ? 0 : digits + 1;
        if (codeStart < titleText.size()) {
            code = titleText.substr(codeStart);
            if (codeStart > 0 && titleText[codeStart - 1] == '-') code.insert(0, "-");
        }
        text.erase(title);
    }
    // The reports of memory running out say which budget it ran out of, since that is what the
    // user can change.
    for (const int memoryCode :
         {errorNoPictureRecord, errorNoSheetMemory, errorNoMemory, errorNoSoundMemory}) {
        if (code == std::to_string(memoryCode)) text += " (" + memoryBudgetText() + ")";
    }
    return kind + (code.empty() ? "" : " " + code) + ": " + respell(text, paths);
}
