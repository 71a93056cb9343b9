#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/huffman.h"
#include "document/sheets.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "host/bridge.h"
#include "host/handler.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/error_codes.h"
#include "messages/report.h"
#include "movie/platform/services.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "system/files.h"

// Start-up, shut-down and the two settings.
//
// The plug-in is usable for documents and movies from a successful start-up until shut-down.
// Each step of the start-up reports its own failure; the sequence stops there and undoes nothing,
// so what the earlier steps made stays until shut-down, whose releases each tolerate what was
// never made. The settings (frame rate, file-error switch, language, display mode number) outlive
// both.

namespace {

// A start that follows another without a shut-down between begins afresh: the documents, the
// picture store and the Huffman nodes of the earlier start would otherwise be lost with their
// memory. Documents go first, since their pictures live in the store. The frame buffers need
// nothing here: setting the display mode replaces them.
void releaseEarlierStart() {
    unloadAllDocuments();
    (void)initDocumentSlots();
    destroyPictureStore();
    releaseHuffmanNodes();
}

// 0, or -1 after the failing step has reported.
int startUp(const char* workDirectory) {
    releaseEarlierStart();
    setScreenHeightLimit(startScreenHeightLimit);
    setFrameDepth(startFrameDepth);
    initFileAccess();
    if (setWorkDirectory(workDirectory) != 0) return -1;  // 114
    if (setDisplayMode(0) != 0) return -1;                // 410
    if (createPictureStore() != 0) return -1;             // 410
    if (allocHuffmanNodes() != 0) return -1;              // 410
    (void)initDocumentSlots();
    buildDefaultPalette();
    // The layer's start answers in 32 bits of which only the low 16 are a status.
    if ((qt::initializeMovieLayer(0) & 0xFFFF) != 0) {
        reportError(errorMovieLayerStart);
        return -1;
    }
    if (qt::enterMovies() != qt::noErr) {
        reportError(errorMovieServices);
        return -1;
    }
    return 0;
}

// About the reverse of the start-up: the movie services first, then what documents were loaded
// into, and the frame buffers, which were made before everything that holds pictures, last.
void shutDown() {
    qt::exitMovies();
    qt::terminateMovieLayer();
    unloadAllDocuments();
    releaseHuffmanNodes();
    destroyPictureStore();
    freeCatalogue();
    releaseFrameBuffers();  // workBufferA, B, C, then frameBuffer, each marked absent
}

// The preferences file: two words separated by white space, on one line or two. Word 1 is the
// frame rate in decimal, word 2 a setting that only the host reads.
constexpr std::size_t rateWordWidth = 3;
constexpr std::size_t secondWordWidth = 7;
constexpr char defaultRateWord[] = "25";
constexpr char defaultSecondWord[] = "true";
static_assert(sizeof defaultRateWord <= rateWordWidth + 1);
static_assert(sizeof defaultSecondWord <= secondWordWidth + 1);

// Reads the next word the way the pattern "%s" does (white space skipped, then everything up to
// the next white space or the end of the file), keeping its first `width` characters in `word`,
// which holds width + 1. The rest of a long word is read and dropped, so it never becomes the
// next word. False, and `word` untouched, when the file ends before a word begins.
bool readWord(FILE* in, char* word, std::size_t width) {
    int c = std::getc(in);
    while (c != EOF && std::isspace(c)) c = std::getc(in);
    if (c == EOF) return false;
    std::size_t length = 0;
    for (; c != EOF && !std::isspace(c); c = std::getc(in)) {
        if (length < width) word[length++] = static_cast<char>(c);
    }
    word[length] = '\0';
    return true;
}

// The two words of the file at `path`; a file that cannot be opened, or a word it lacks, gives
// the default.
void readPreferences(const std::string& path, char (&rate)[rateWordWidth + 1],
                     char (&second)[secondWordWidth + 1]) {
    std::memcpy(rate, defaultRateWord, sizeof defaultRateWord);
    std::memcpy(second, defaultSecondWord, sizeof defaultSecondWord);
    // A FIFO or a device could hold the word without end: it is taken as no file.
    int refused = 0;
    FILE* in = openInputFile(systemPath(path), &refused);
    if (in == nullptr) return;
    if (readWord(in, rate, rateWordWidth)) (void)readWord(in, second, secondWordWidth);
    std::fclose(in);
}

}  // namespace

void XKD_CDECL xKDInit(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   std::string workDirectory;
                   normalizeSeparators(a.text(0), workDirectory);
                   // messageBuffer is not emptied: on failure it holds the failing step's report.
                   return startUp(workDirectory.c_str()) == 0 ? emptyResult : messageBuffer;
               });
}

void XKD_CDECL xKDExit(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   shutDown();
                   return emptyResult;
               });
}

// Any integer is taken: a rate of 0 or less is refused later, by the movie writer.
void XKD_CDECL xKDVitesse(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   defaultFrameRate = a.number(0);
                   return emptyResult;
               });
}

void XKD_CDECL xKDLoadPrefs(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   std::string path;
                   normalizeSeparators(a.text(0), path);
                   clearMessage();
                   char rate[rateWordWidth + 1];
                   char second[secondWordWidth + 1];
                   readPreferences(path, rate, second);
                   defaultFrameRate = decimalValue(rate);
                   // The host receives the words as read, not the number they convert to.
                   setHostVariable(a.text(1), rate);
                   setHostVariable(a.text(2), second);
                   return emptyResult;
               });
}
