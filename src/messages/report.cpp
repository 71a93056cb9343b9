#include "messages/report.h"

#include <cstring>

#include "messages/catalogue.h"
#include "messages/format.h"

// A report is composed in two passes. The first puts the entry's kind word and text into a
// command template; the result is itself a format, filled in by the second pass with the report's
// texts, so a catalogue text such as "Cannot open %s" receives the path. Every pass writes into a
// buffer of messageBufferSize bytes and is cut there; the formatter reads only the arguments it is
// given, so a template asking for more gets empty texts.

namespace {

int fileErrorReports = 0;  // off until file access is started

using Composition = char[messageBufferSize];

void fillIn(Composition& out, const char* entryFormat, const char* text1, const char* text2) {
    formatInto(out, sizeof out, entryFormat,
               {textArg(text1), textArg(text2), textArg(text1), textArg(text2)});
}

// The command of an entry: the kind word and the entry's text in `commandFormat`, then the
// report's texts in that.
void composeEntry(Composition& out, const char* commandFormat, const CatalogueEntry& entry,
                  const char* text1, const char* text2) {
    Composition first;
    formatInto(first, sizeof first, commandFormat,
               {textArg(kindWords[entry.kind]), textArg(entry.text)});
    fillIn(out, first, text1, text2);
}

void composeCommand(char section, const char* commandFormat, int code, const char* text1,
                    const char* text2) {
    Composition command;
    const char* title = messageTitle();
    if (const CatalogueEntry* entry = lookupEntry(section, code)) {
        composeEntry(command, commandFormat, *entry, text1, text2);
        if (entry->kind == kindFile) title = "";
    } else {
        formatInto(command, sizeof command, fallbackMessageTemplate(),
                   {textArg("error"), numberArg(code)});
    }
    setMessage(title, command);
}

}  // namespace

void reportError(int code, const char* text1, const char* text2) {
    Composition report;
    if (const CatalogueEntry* entry = lookupEntry('E', code)) {
        composeEntry(report, errorTemplate(), *entry, text1, text2);
    } else {
        formatInto(report, sizeof report, fallbackErrorTemplate(),
                   {textArg("error"), numberArg(code)});
    }
    Composition title;
    formatInto(title, sizeof title, "%c%s %d%c",
               {numberArg('"'), textArg(errorTitle()), numberArg(code), numberArg('"')});
    setMessage(title, report);
}

void reportFileError(int code, const char* text) {
    if (fileErrorReports != 0) reportError(code, text);
}

void setFileErrorReports(int on) {
    fileErrorReports = on;
}
int fileErrorReportsOn() {
    return fileErrorReports;
}

void composeMessage(int code, const char* text1, const char* text2) {
    composeCommand('M', "answer %s %s", code, text1, text2);
}

void composeQuestion(int code, const char* text1, const char* text2) {
    composeCommand('A', "ask %s %s", code, text1, text2);
}
