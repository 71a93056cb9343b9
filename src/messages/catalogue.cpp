#include "messages/catalogue.h"

#include <cstddef>
#include <cstring>

#include "base/memory.h"
#include "messages/message_buffer.h"

// The catalogue text is a series of lines separated by line feeds. A line counts when it reads as
//
//     S?K?L CODE TEXT
//
// five single characters taken as they come, white space and line feeds included (S the section,
// K the kind letter, L the language; the second and fourth are separators and not stored), then
// a signed decimal code after optional white space, then at least one character up to the next
// line feed, whose leading spaces are dropped (tabs and a carriage return stay). The first line
// that does not read so ends the catalogue.
//
// The whole catalogue lives in one block of the allocation seam: one CatalogueEntry per line,
// then the entries' texts with their terminators, which take no more room than the catalogue
// text itself. The five slots point at texts inside such blocks; a slot keeps its text across a
// catalogue that does not set it, so a block stays alive while it is current or a slot points
// into it, and is released as soon as neither holds.

const char* const kindWords[6] = {"", "information", "question", "error", "warning", "file"};

namespace {

const char outOfMemoryText[] = "error No enough memory available with Cancel";
const char outOfMemoryTitle[] = "Error";

constexpr int slotCount = 5;  // T lines -1 to -5

struct Slot {
    const char* text = nullptr;
    void* owner = nullptr;  // the block that holds text
};

char language = 0;
void* currentBlock = nullptr;
CatalogueEntry* entries = nullptr;
int entryCount = 0;
Slot slots[slotCount];

// Every block still allocated: the current one and those that slots point into.
constexpr int maxLiveBlocks = slotCount + 2;
void* liveBlocks[maxLiveBlocks] = {};

bool referenced(void* block) {
    if (block == currentBlock) return true;
    for (const Slot& s : slots) {
        if (s.owner == block) return true;
    }
    return false;
}

void releaseUnreferencedBlocks() {
    for (void*& block : liveBlocks) {
        if (block != nullptr && !referenced(block)) {
            releaseMemory(block);
            block = nullptr;
        }
    }
}

void makeCurrent(void* block, CatalogueEntry* blockEntries) {
    currentBlock = block;
    entries = blockEntries;
    entryCount = 0;
    if (block != nullptr) {
        // At most five slot owners and the block before this one are live here, so a place is free.
        for (void*& live : liveBlocks) {
            if (live == nullptr) {
                live = block;
                break;
            }
        }
    }
    releaseUnreferencedBlocks();
}

bool isSlotCode(int32_t code) {
    return code >= -slotCount && code <= -1;
}

void pointSlot(int32_t code, const char* text) {
    slots[-code - 1] = Slot{text, currentBlock};
    releaseUnreferencedBlocks();
}

int32_t kindIndex(char letter) {
    switch (letter) {
        case 'I':
            return 1;
        case 'Q':
            return 2;
        case 'E':
            return 3;
        case 'W':
            return 4;
        case 'F':
            return 5;
        default:
            return 0;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// White space as a decimal conversion skips it: space, tab, line feed, vertical tab, form feed,
// carriage return.
bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

struct CatalogueLine {
    char section, kindLetter, language;
    int32_t code;
    const char* text;  // after its leading spaces, up to the line feed or the end
    std::size_t textLength;
};

// Reads the line pattern at p. A code beyond 32 bits is held at the nearest limit.
bool readLine(const char* p, CatalogueLine& line) {
    char taken[5];
    for (char& c : taken) {
        if (*p == '\0') return false;
        c = *p++;
    }
    line.section = taken[0];
    line.kindLetter = taken[2];
    line.language = taken[4];

    while (isWhiteSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return false;
    int64_t magnitude = 0;
    for (; isDigit(*p); ++p) {
        if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*p - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    line.code = static_cast<int32_t>(value < INT32_MIN   ? INT32_MIN
                                     : value > INT32_MAX ? INT32_MAX
                                                         : value);

    if (*p == '\0' || *p == '\n') return false;  // the text needs one character at least
    while (*p == ' ') ++p;
    line.text = p;
    while (*p != '\0' && *p != '\n') ++p;
    line.textLength = static_cast<std::size_t>(p - line.text);
    return true;
}

}  // namespace

int loadCatalogue(const char* text, char newLanguage) {
    language = newLanguage;
    const char* source = text != nullptr ? text : "";
    const std::size_t length = std::strlen(source);
    std::size_t lines = 1;
    for (const char* p = source; *p != '\0'; ++p) lines += *p == '\n';

    const std::size_t entryBytes = lines * sizeof(CatalogueEntry);
    void* block = allocateMemory(entryBytes + length);
    if (block == nullptr) {
        makeCurrent(nullptr, nullptr);
        setMessage(outOfMemoryTitle, outOfMemoryText);
        return -1;
    }
    makeCurrent(block, static_cast<CatalogueEntry*>(block));

    char* textArea = static_cast<char*>(block) + entryBytes;
    std::size_t textRoom = length;
    const char* lineStart = source;
    CatalogueLine line;
    while (static_cast<std::size_t>(entryCount) < lines && readLine(lineStart, line)) {
        // The five characters of a line may run on into the next one, so two readings can share
        // a text; a text that no longer fits the block ends the catalogue like a line that does
        // not match.
        if (line.textLength + 1 > textRoom) break;
        std::memcpy(textArea, line.text, line.textLength);
        textArea[line.textLength] = '\0';
        entries[entryCount++] = CatalogueEntry{line.section, line.language,
                                               kindIndex(line.kindLetter), line.code, textArea};
        if (line.section == 'T' && line.language == newLanguage && isSlotCode(line.code)) {
            pointSlot(line.code, textArea);
        }
        textArea += line.textLength + 1;
        textRoom -= line.textLength + 1;

        const char* lineFeed = std::strchr(lineStart, '\n');
        if (lineFeed == nullptr) break;
        lineStart = lineFeed + 1;
    }
    clearMessage();
    return 0;
}

bool isCatalogueMemoryReport(const char* report) {
    const std::size_t text = sizeof outOfMemoryText - 1;
    constexpr const char titled[] = " titled ";
    return report != nullptr && std::strncmp(report, outOfMemoryText, text) == 0 &&
           std::strncmp(report + text, titled, sizeof titled - 1) == 0 &&
           std::strcmp(report + text + sizeof titled - 1, outOfMemoryTitle) == 0;
}

void selectLanguage(char newLanguage) {
    language = newLanguage;
    for (int i = 0; i < entryCount; ++i) {
        const CatalogueEntry& e = entries[i];
        if (e.section == 'T' && e.language == newLanguage && isSlotCode(e.code)) {
            pointSlot(e.code, e.text);
        }
    }
}

const CatalogueEntry* lookupEntry(char section, int32_t code) {
    for (int i = 0; i < entryCount; ++i) {
        const CatalogueEntry& e = entries[i];
        if (e.section == section && e.language == language && e.code == code) return &e;
    }
    return nullptr;
}

void freeCatalogue() {
    for (Slot& s : slots) s = Slot{};
    makeCurrent(nullptr, nullptr);
}

char currentLanguage() {
    return language;
}
int catalogueEntryCount() {
    return entryCount;
}
const CatalogueEntry* catalogueEntry(int index) {
    return index >= 0 && index < entryCount ? &entries[index] : nullptr;
}

namespace {
const char* slotText(int32_t code) {
    const char* text = slots[-code - 1].text;
    return text != nullptr ? text : "";
}
}  // namespace

const char* errorTitle() {
    return slotText(-1);
}
const char* messageTitle() {
    return slotText(-2);
}
const char* errorTemplate() {
    return slotText(-3);
}
const char* fallbackErrorTemplate() {
    return slotText(-4);
}
const char* fallbackMessageTemplate() {
    return slotText(-5);
}
