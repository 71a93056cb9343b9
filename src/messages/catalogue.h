#pragma once
// The message catalogue: the localised texts of errors, messages and questions, and the five title
// and template texts that reports are built from. The host hands the catalogue over as one text;
// one language letter is current and every lookup uses it.
#include <cstdint>

struct CatalogueEntry {
    char section;   // E error, M message, A question, T title or template; others never looked up
    char language;  // the language letter
    int32_t kind;   // 0 to 5, the index into kindWords
    int32_t code;
    const char* text;  // inside the catalogue block
};

// The word a report puts into its command for each kind index: "", "information", "question",
// "error", "warning", "file".
extern const char* const kindWords[6];
constexpr int32_t kindFile = 5;  // messages and questions of this kind get no title

// Parses `text` into the catalogue (replacing the one before) with `language` current. Returns 0,
// or -1 when the catalogue cannot be stored: messageBuffer then holds the fixed out-of-memory
// report, the catalogue is empty and the slots keep their texts.
[[nodiscard]] int loadCatalogue(const char* text, char language);
// Whether `report` is that fixed out-of-memory report, which no catalogue words (a program that
// shows reports to a person words this one itself).
bool isCatalogueMemoryReport(const char* report);
// Makes `language` current and points each slot that it has a T line for at that line's text.
void selectLanguage(char language);
// The first entry, in catalogue order, of the section and code in the current language; nullptr
// when there is none.
const CatalogueEntry* lookupEntry(char section, int32_t code);
// Releases the catalogue and empties the five slots.
void freeCatalogue();

char currentLanguage();
int catalogueEntryCount();
const CatalogueEntry* catalogueEntry(int index);  // nullptr outside 0 .. count - 1

// The five slots, set from T lines -1 to -5. A slot that was never set reads as "". A slot keeps
// its text across a catalogue or language that does not set it.
const char* errorTitle();               // T -1: before the code in every error report's title
const char* messageTitle();             // T -2: title of every message and question command
const char* errorTemplate();            // T -3: kind word and entry text of a known error
const char* fallbackErrorTemplate();    // T -4: "error" and the code of an unknown error
const char* fallbackMessageTemplate();  // T -5: "error" and the code of an unknown message
