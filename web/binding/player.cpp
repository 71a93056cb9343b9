// The browser player's way into the reader: the page hands over files it has written into the
// module's file system, and asks for the header, the document's sheets, one sheet's sound window
// and composed frames. Everything about the format happens in the reader, the picture store and
// the composition below, the same code that the plug-in runs; this file only starts them as the
// plug-in's start-up does and turns their records into texts and pixels for the page.
//
// Texts go back as JSON, the document's bytes as code points 0 to 255, so a title shows the
// characters its bytes stand for in the document's own single-byte text.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory.h"
#include "document/header.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/load_account_text.h"
#include "document/load_failure.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "movie/sheet_movie.h"
#include "movie/sound_window.h"
#include "movie/video_runs.h"
#include "pictures/compose.h"
#include "pictures/display.h"
#include "pictures/store.h"

namespace {

// Where the build puts the shipped catalogue inside the module.
constexpr char cataloguePath[] = "/share/catalogue.txt";

std::string text;                 // the last JSON text handed out
std::vector<uint8_t> soundBytes;  // the selected sheet's sound window, as the movie holds it
std::vector<uint8_t> rgbaFrame;   // the last composed frame, for a canvas
LayerList composedLayers;         // the layers rgbaFrame was composed from
bool composed = false;
int selectedSheet = -1;

void addQuoted(std::string& out, const char* bytes, std::size_t length) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void addField(std::string& out, const char* key, const std::string& value) {
    if (out.back() != '{') out += ',';
    addQuoted(out, key, std::char_traits<char>::length(key));
    out += ':';
    addQuoted(out, value.data(), value.size());
}

void addField(std::string& out, const char* key, int64_t value) {
    if (out.back() != '{') out += ',';
    addQuoted(out, key, std::char_traits<char>::length(key));
    out += ':';
    out += std::to_string(value);
}

std::string fieldText(const char* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

const SheetTimeline* loadedSheet(int n) {
    const DocumentSlot* slot = documentSlot(0);
    if (slot == nullptr || slot->name[0] == '\0' || n < 0 || n >= sheetsPerDocument) return nullptr;
    return slot->sheets[n];
}

// A sheet the movie writer would refuse (no frames, or a rate without a whole frame duration)
// is not played either.
bool playable(const SheetTimeline& sheet) {
    return sheet.frameCount > 0 && sheet.rate > 0 && sheet.rate <= maxSheetRate;
}

}  // namespace

extern "C" {

// Starts the reader as the plug-in's start-up does and loads the shipped catalogue in `language`.
// 0, or -1 with the report in xkdReport (or an empty report when the catalogue is missing).
EMSCRIPTEN_KEEPALIVE int xkdStart(int language) {
    std::FILE* in = std::fopen(cataloguePath, "rb");
    if (in == nullptr) return -1;
    std::string catalogue;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) != 0;)
        catalogue.append(block, n);
    std::fclose(in);
    if (loadCatalogue(catalogue.c_str(), static_cast<char>(language)) != 0) return -1;

    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    if (setDisplayMode(0) != 0 || createPictureStore() != 0 || allocHuffmanNodes() != 0) return -1;
    (void)initDocumentSlots();
    buildDefaultPalette();
    return 0;
}

// The report of the last failure, as the tool prints it.
EMSCRIPTEN_KEEPALIVE const char* xkdReport() {
    return messageBuffer;
}

// The header of the document at path ('/' form): a JSON object with the file name, title, display
// mode and its size, the counts, date and time as the header holds them; null after a failure,
// whose report xkdReport holds.
EMSCRIPTEN_KEEPALIVE const char* xkdHeader(const char* path) {
    std::string systemForm;
    normalizeSeparators(path, systemForm);
    clearMessage();
    DocumentHeader header;
    if (const int status = readDocumentInfo(systemForm.c_str(), header); status != 0) {
        // -3 is a missing document; the header's own failures are reported but one that ends
        // early.
        reportLoadFailure(status == -3 ? LoadStatus::missing : LoadStatus::headerEndedEarly,
                          systemForm);
        return nullptr;
    }
    const bool known = header.displayMode >= 0 && header.displayMode < displayModeCount;
    text = "{";
    addField(text, "file", header.fileName);
    addField(text, "title", fieldText(header.title, sizeof header.title));
    addField(text, "mode", header.displayMode);
    addField(text, "width", known ? displayModes[header.displayMode].width : 0);
    addField(text, "height", known ? displayModes[header.displayMode].height : 0);
    addField(text, "pictures", header.pictureCount);
    addField(text, "sheets", header.sheetCount);
    addField(text, "sounds", header.soundCount);
    addField(text, "date", fieldText(header.date, sizeof header.date));
    addField(text, "time", fieldText(header.time, sizeof header.time));
    text += '}';
    return text.c_str();
}

// Loads the document at path ('/' form) in place of the one before, as the plug-in's load command
// does. 0, or -1 with the report in xkdReport. A document that loads with a report (a volume that
// could not be opened ends the body there) keeps its report too.
EMSCRIPTEN_KEEPALIVE int xkdLoad(const char* path) {
    std::string systemForm;
    normalizeSeparators(path, systemForm);
    clearMessage();
    composed = false;
    selectedSheet = -1;
    soundBytes.clear();
    unloadDocument(0);
    int slot = -1;
    const LoadStatus status = loadDocument(systemForm.c_str(), slot);
    if (status == LoadStatus::loaded && slot == 0) return 0;
    reportLoadFailure(status, systemForm);
    return -1;
}

// What the last load left out of the document `written` (the name the page gives it: the file's
// name, or the address as the link wrote it), worded as the tool words it: a JSON array of
// texts, empty for a whole document. The page's budget is the module's own, which no variable
// sets.
EMSCRIPTEN_KEEPALIVE const char* xkdMissingParts(const char* written) {
    const DocumentLoadAccount load{accountOfLastBody(), {}, memoryBudget()};
    text = "[";
    for (const std::string& part : missingPartTexts(written, load, "")) {
        if (text.size() > 1) text += ',';
        addQuoted(text, part.data(), part.size());
    }
    text += ']';
    return text.c_str();
}

// Why sheet n of the loaded document `written` cannot be played, as the tool says it: the sheet
// is not in the document, or a movie could not take it; "" for a sheet that can be played.
EMSCRIPTEN_KEEPALIVE const char* xkdSheetRefusal(const char* written, int n) {
    const SheetTimeline* sheet = loadedSheet(n);
    if (sheet == nullptr) {
        text = noSuchSheetText(written, n, documentSlot(0));
    } else if (sheet->frameCount <= 0) {
        text = "sheet " + std::to_string(n) + " of " + written + " has no frames";
    } else if (!playable(*sheet)) {
        text = "sheet " + std::to_string(n) + " of " + written + " has a rate of " +
               std::to_string(sheet->rate) +
               " frames per second, its own, and a movie takes 1 to " +
               std::to_string(maxSheetRate);
    } else {
        text.clear();
    }
    return text.c_str();
}

// The module's memory budget in bytes (half of what the module may grow to), which the texts of
// xkdMissingParts name.
EMSCRIPTEN_KEEPALIVE double xkdMemoryBudget() {
    return static_cast<double>(memoryBudget());
}

// The loaded document: its display size and, for each of the three sheets, null or its frame
// count, layer count, rate, sync frame and whether it can be played.
EMSCRIPTEN_KEEPALIVE const char* xkdDocument() {
    text = "{";
    addField(text, "width", displayWidth());
    addField(text, "height", displayHeight());
    const DocumentSlot* slot = documentSlot(0);
    addField(text, "soundBytes", slot->sound.data == nullptr ? 0 : slot->sound.size);
    text += ",\"sheets\":[";
    for (int n = 0; n < sheetsPerDocument; ++n) {
        if (n != 0) text += ',';
        const SheetTimeline* sheet = loadedSheet(n);
        if (sheet == nullptr) {
            text += "null";
            continue;
        }
        text += '{';
        addField(text, "frames", sheet->frameCount);
        addField(text, "layers", sheet->layerCount);
        addField(text, "rate", sheet->rate);
        addField(text, "syncFrame", sheet->syncFrame);
        addField(text, "playable", playable(*sheet) ? 1 : 0);
        text += '}';
    }
    text += "]}";
    return text.c_str();
}

// Makes sheet n the one played and works out its sound window exactly as the movie's sound track
// does. A JSON object: the frame count, rate and frame duration (movie units of 1/600 s), and the
// sound: the sheet frame and movie time at which the window starts, channels, bytes per sample,
// sample rate and the window's length in bytes (0 without a window), whose bytes xkdSoundBytes
// holds as the movie stores them. Null for a sheet that is missing or cannot be played.
EMSCRIPTEN_KEEPALIVE const char* xkdSelectSheet(int n) {
    const SheetTimeline* sheet = loadedSheet(n);
    if (sheet == nullptr || !playable(*sheet)) return nullptr;
    DocumentSlot* slot = documentSlot(0);
    const SoundWindow window = sheetSoundWindow(*slot->sheets[n], slot->sound);
    soundBytes.assign(window.start, window.end);
    toMovieSamples(slot->sound, soundBytes.data(), static_cast<int32_t>(soundBytes.size()));
    selectedSheet = n;
    composed = false;

    text = "{";
    addField(text, "sheet", n);
    addField(text, "frames", sheet->frameCount);
    addField(text, "rate", sheet->rate);
    addField(text, "frameDuration", frameDurationFor(sheet->rate));
    addField(text, "soundFrame", window.firstSoundFrame);
    // The movie places the window at firstSoundFrame × 600 / rate (its first frame being 0), the
    // product first and the division truncating.
    addField(text, "soundStart",
             int64_t{window.firstSoundFrame} * qt::movieTimeScale / sheet->rate);
    addField(text, "channels", soundChannels(slot->sound));
    addField(text, "sampleBytes", soundSampleBytes(slot->sound));
    addField(text, "sampleRate", soundSampleRate(slot->sound));
    addField(text, "soundLength", static_cast<int64_t>(soundBytes.size()));
    text += '}';
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* xkdSoundBytes() {
    return soundBytes.data();
}

// Frame f of the selected sheet, composed as the movie's video track composes it, as
// displayWidth × displayHeight pixels of red, green, blue and an opaque alpha; null for a frame
// outside the sheet. A frame whose layers are those of the frame composed last is not composed
// again.
EMSCRIPTEN_KEEPALIVE const uint8_t* xkdFrame(int f) {
    const SheetTimeline* sheet = loadedSheet(selectedSheet);
    if (sheet == nullptr || f < 0 || f >= sheet->frameCount) return nullptr;
    LayerList layers;
    fillLayerList(*sheet, f, layers);
    bool same = composed;
    for (int i = 0; same && i < composedLayerCount; ++i) same = layers[i] == composedLayers[i];
    if (same) return rgbaFrame.data();

    // A layer that cannot be unpacked still leaves a whole frame; the movie shows what it holds,
    // and so does the page.
    (void)composeFrame(layers, frameBuffer());
    const uint8_t* argb = frameBuffer();
    const std::size_t pixels = static_cast<std::size_t>(pixelCount());
    rgbaFrame.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgbaFrame[4 * i] = argb[4 * i + 1];
        rgbaFrame[4 * i + 1] = argb[4 * i + 2];
        rgbaFrame[4 * i + 2] = argb[4 * i + 3];
        rgbaFrame[4 * i + 3] = 255;
    }
    for (int i = 0; i < composedLayerCount; ++i) composedLayers[i] = layers[i];
    composed = true;
    return rgbaFrame.data();
}

}  // extern "C"
