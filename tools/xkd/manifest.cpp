/*
 * Reads a JSON manifest into a Manifest, checking its values on the way and stopping at the first
 * fault. The text is read under a size limit and parsed into a tree, and then the header,
 * pictures, sheets and sound are read from that tree in this order: the sound depends on the
 * header's version, and sheet cells name pictures that become indices into the picture list. The
 * helpers pass along the path of the value in hand, such as sheets[1].frames[0], so that a
 * ManifestError can name it. Unknown keys are refused, and optional keys that are absent leave a
 * default.
 */
#include "manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "byte_text.h"
#include "input_files.h"
#include "messages/format.h"
#include "path_text.h"
#include "sound_rates.h"
#include "system/clock.h"
#include "system/folders.h"

namespace {

// A manifest of every picture and sheet the format holds is about a megabyte; one larger than
// this is no manifest, and its parse would take many times its size.
constexpr std::size_t maxManifestBytes = std::size_t(64) << 20;

namespace fs = std::filesystem;
using nlohmann::json;

// Codes count from 1, so a family's code is its place in familyNames plus one: yellow, at place 4,
// has code 5.
constexpr int familyGreyCode = 1;
// The order fixes the codes that familyCode gives and familyName takes back; moving a name would
// change the code of each name it passes.
constexpr const char* familyNames[] = {"grey", "red", "green", "blue", "yellow", "magenta", "cyan"};

constexpr int legacyPictureChunk = 19;
constexpr int storedPictureChunk = 21;
constexpr int packedPictureChunk = 22;
constexpr int familyPictureChunk = 24;

constexpr int versionFive = 5;
constexpr int versionThirteen = 13;
// The title field holds 8 bytes in version 5 and 13 in the others, its terminator included.
constexpr std::size_t titleBytesVersionFive = 7;
constexpr std::size_t titleBytes = 12;
constexpr int highestDisplayMode = 4;
constexpr int highestRate = 600;  // a movie frame lasts 600 / rate units of 1/600 second
constexpr int highestInt16 = 32767;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// The words complete messages of the form "a list is needed, not a number". Whole and fractional
// numbers share one wording, and what passes all the tests is taken for an object.
std::string typeName(const json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a text";
    if (value.is_array()) return "a list";
    return "an object";
}

// An object whose keys are all among `known`.
const json& objectAt(const json& value, const std::string& field,
                     std::initializer_list<const char*> known) {
    if (!value.is_object())
        throw ManifestError(field, "an object is needed, not " + typeName(value));
    // Refusing unknown keys shows up a misspelt optional one. Otherwise "pakcing" would be skipped
    // and the picture made with the default, without a word.
    for (const auto& entry : value.items()) {
        const std::string& key = entry.key();
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) ==
            known.end()) {
            std::string names;
            for (const char* k : known) names += std::string(names.empty() ? "" : ", ") + k;
            // At the root the field is empty, and the key alone names the place.
            throw ManifestError(field.empty() ? key : field + "." + key,
                                "unknown field (known here: " + names + ")");
        }
    }
    // This is the caller's own value, not a copy, so the reference holds as long as the JSON tree
    // does.
    return value;
}

// The root's path is empty, so its members go without a leading dot: "header", and below it
// "header.title".
std::string member(const std::string& field, const char* key) {
    return field.empty() ? key : field + "." + key;
}
// Indices count from 0, as in JSON tools: the third picture is pictures[2].
std::string element(const std::string& field, std::size_t index) {
    return field + "[" + std::to_string(index) + "]";
}

// Both limits are included. The parser's own number type decides what is whole, so 25.0, parsed as
// a floating-point number, is refused although its value is whole.
long long integerValue(const json& value, const std::string& field, long long lowest,
                       long long highest) {
    if (!value.is_number_integer()) {
        throw ManifestError(field, "a whole number is needed, not " + typeName(value));
    }
    // The parser keeps a number without a minus sign as unsigned, and one above INT64_MAX would
    // turn negative in a long long: 18446744073709551615 would become -1. Cut down to INT64_MAX
    // instead, it stays large and fails the callers' upper limits, which reach INT32_MAX at most.
    const long long n =
        value.is_number_unsigned()
            ? static_cast<long long>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX))
            : value.get<long long>();
    if (n < lowest || n > highest) {
        throw ManifestError(field, std::to_string(n) + " lies outside " + std::to_string(lowest) +
                                       " to " + std::to_string(highest));
    }
    return n;
}

int integerField(const json& object, const std::string& field, const char* key, int lowest,
                 int highest, int fallback) {
    // The test for the key has to come first, since operator[] on a const json needs a key that
    // exists. The fallback is returned as it is, without a range check, so a caller must pass one
    // that fits.
    if (!object.contains(key)) return fallback;
    // The limits are ints, so a value that passed them fits the cast.
    return static_cast<int>(integerValue(object[key], member(field, key), lowest, highest));
}

std::string textValue(const json& value, const std::string& field) {
    if (!value.is_string()) throw ManifestError(field, "a text is needed, not " + typeName(value));
    return value.get<std::string>();
}

// Document texts are bytes of the host's code page, Windows-1252, as `xkd info` shows them.
std::string documentBytes(const std::string& utf8, const std::string& field) {
    std::string bytes;
    if (!utf8ToWindows1252(utf8, bytes)) {
        throw ManifestError(
            field,
            "a document text holds only the characters of Windows-1252 (the"
            " host's code page): Latin-1's and € ‚ ƒ „ … † ‡ ˆ ‰ Š ‹ Œ Ž ‘ ’ “ ” • – —"
            " ˜ ™ š › œ ž Ÿ");
    }
    // JSON can spell this character as an escape, so it does reach here. Stored in a field that
    // ends at a terminator, it would cut the text short.
    if (bytes.find('\0') != std::string::npos) {
        throw ManifestError(field, "a document text holds no U+0000");
    }
    return bytes;
}

// Running past the end of the text counts as no digit, so a short text gives false and is not read
// beyond its end. The cast is needed because isdigit is undefined for negative char values, which
// bytes above 127 can be.
bool digitsAt(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Call it after digitsAt has accepted the same span. On anything else std::stoi may throw an
// exception of its own, which is no ManifestError and names no field. Leading zeros are harmless:
// "08" is read in base ten as 8.
int numberAt(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

// The header stores DD/MM/YYYY. The manifest takes ISO 8601's YYYY-MM-DD and the month-first
// MM/DD/YYYY that `xkd info` shows (the form a host is given), so a date from info can be pasted
// back; a date that no calendar has is refused.
std::string checkedDate(const std::string& date, const std::string& field) {
    // The two forms cannot both match: the fifth character is a dash in one and a digit in the
    // other. So iso alone is enough below to tell where year, month and day stand.
    const bool iso = date.size() == 10 && digitsAt(date, 0, 4) && date[4] == '-' &&
                     digitsAt(date, 5, 2) && date[7] == '-' && digitsAt(date, 8, 2);
    const bool monthFirst = date.size() == 10 && digitsAt(date, 0, 2) && date[2] == '/' &&
                            digitsAt(date, 3, 2) && date[5] == '/' && digitsAt(date, 6, 4);
    const std::string forms =
        " is not a date of the form YYYY-MM-DD, or MM/DD/YYYY as xkd info shows it";
    if (!iso && !monthFirst) throw ManifestError(field, inQuotes(date) + forms);
    // "03/04/2024" is taken as month 3, day 4 and leaves this function as "04/03/2024";
    // "2024-03-04" leaves it as the same text.
    const int year = iso ? numberAt(date, 0, 4) : numberAt(date, 6, 4);
    const int month = iso ? numberAt(date, 5, 2) : numberAt(date, 0, 2);
    const int day = iso ? numberAt(date, 8, 2) : numberAt(date, 3, 2);
    // Month and day are checked together with the year, which brings in leap years: 29 February
    // passes for 2024 and not for 2023. Month 0, month 13 and day 0 fail too.
    const auto calendarDay = [](int y, int m, int d) {
        return std::chrono::year_month_day{std::chrono::year{y},
                                           std::chrono::month{static_cast<unsigned>(m)},
                                           std::chrono::day{static_cast<unsigned>(d)}}
            .ok();
    };
    if (!calendarDay(year, month, day)) {
        // A month-first date that makes sense with its first two numbers exchanged gets a hint.
        // "25/12/2024" has month 25 and is refused, but the exchange gives a real day, so the
        // message adds 2024-12-25. The date is still refused and not corrected.
        std::string text = inQuotes(date) + " is no day of the calendar";
        // The header's own order, day first, was the manifest's form once.
        if (monthFirst && calendarDay(year, day, month)) {
            text +=
                " (month first; read day first it would be " +
                formatText("%04d-%02d-%02d", {numberArg(year), numberArg(day), numberArg(month)}) +
                ")";
        }
        throw ManifestError(field, text);
    }
    return formatText("%02d/%02d/%04d", {numberArg(day), numberArg(month), numberArg(year)});
}

std::string checkedTime(const std::string& time, const std::string& field) {
    const bool shaped = time.size() == 5 && digitsAt(time, 0, 2) && digitsAt(time, 3, 2) &&
                        !std::isdigit(static_cast<unsigned char>(time[2]));
    // The shape is tested first because || stops at the first true operand, so numberAt meets
    // digits only.
    if (!shaped || numberAt(time, 0, 2) > 23 || numberAt(time, 3, 2) > 59) {
        throw ManifestError(field,
                            inQuotes(time) + " is not a time of the form HH:MM (00:00 to 23:59)");
    }
    return time;
}

// Today's date and the time now, as a document made now carries them (SOURCE_DATE_EPOCH's when
// it is set, as in the movies).
void stampNow(ManifestHeader& header, bool date, bool time) {
    // One reading of the clock serves both fields; with two, a run across midnight could join the
    // old date to the new time.
    const std::tm local = localCalendarTime(currentTimeSeconds());
    // The longer of the two texts, DD/MM/YYYY, takes 10 characters and a terminator.
    char text[16];
    if (date) {
        std::strftime(text, sizeof text, "%d/%m/%Y", &local);
        header.date = text;
    }
    if (time) {
        std::strftime(text, sizeof text, "%H:%M", &local);
        header.time = text;
    }
}

ManifestHeader readHeader(const json& root) {
    ManifestHeader h;
    const std::string field = "header";
    // With no header at all, the fields keep the values that ManifestHeader starts with, and both
    // date and time are stamped.
    if (!root.contains("header")) {
        stampNow(h, true, true);
        return h;
    }
    const json& o =
        objectAt(root["header"], field, {"version", "title", "date", "time", "displayMode"});
    // The version is read before the rest because the title's length and the right to a display
    // mode depend on it. The range is as wide as 16 bits so that an ordinary wrong number, such as
    // 6, gets the message below that lists the versions.
    h.version = integerField(o, field, "version", INT16_MIN, INT16_MAX, versionThirteen);
    if (h.version != 5 && h.version != 7 && h.version != 11 && h.version != 13) {
        throw ManifestError(
            member(field, "version"),
            std::to_string(h.version) + " is not a version xkd writes: 5, 7, 11 or 13");
    }
    if (o.contains("title")) {
        h.title =
            documentBytes(textValue(o["title"], member(field, "title")), member(field, "title"));
        const std::size_t limit = h.version == versionFive ? titleBytesVersionFive : titleBytes;
        // Windows-1252 takes one byte per character, so the size after conversion counts
        // characters: "é" is two bytes in the manifest's UTF-8 and one here. A title of 9
        // characters fits version 7 and is too long for version 5.
        if (h.title.size() > limit) {
            throw ManifestError(member(field, "title"), "a version " + std::to_string(h.version) +
                                                            " title holds at most " +
                                                            std::to_string(limit) + " characters");
        }
    }
    // Stamps just the fields that the manifest leaves out; those given are checked and set below.
    stampNow(h, !o.contains("date"), !o.contains("time"));
    if (o.contains("date"))
        h.date = checkedDate(textValue(o["date"], member(field, "date")), member(field, "date"));
    if (o.contains("time"))
        h.time = checkedTime(textValue(o["time"], member(field, "time")), member(field, "time"));
    if (o.contains("displayMode")) {
        // In other versions the key is refused whatever its value, even if it names the mode that
        // the version stands for.
        if (h.version != versionThirteen) {
            throw ManifestError(member(field, "displayMode"),
                                "only a version 13 header stores a display mode (version 5 is mode "
                                "0, 7 mode 2, 11 mode 1)");
        }
        h.displayMode = integerField(o, field, "displayMode", 0, highestDisplayMode, 0);
    }
    return h;
}

int familyCode(const json& value, const std::string& field) {
    const std::string name = textValue(value, field);
    for (int f = 0; f < static_cast<int>(std::size(familyNames)); ++f) {
        // Names must match exactly, capitals included; "gray" is a second spelling for the first
        // place. "blue", at place 3, gives code 4.
        if (name == familyNames[f] || (f == 0 && name == "gray")) return f + familyGreyCode;
    }
    throw ManifestError(field, inQuotes(name) +
                                   " is not a colour family: grey, red, green, blue, yellow, "
                                   "magenta or cyan");
}

// The encodings a picture of each kind can be written in, in the order the smallest is sought.
const std::vector<int> planarEncodings = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};
const std::vector<int> mappedEncodings = {2, 13};

// Writes a list for a message: {2, 13} becomes "2 or 13" and {0, 1, 2} becomes "0, 1 or 2". The
// first element is tested before the last, so a single value stands alone without "or".
std::string listed(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    }
    return text;
}

// A file a manifest names, relative to the manifest's folder (or full), made full.
std::string manifestFile(const std::string& folder, const std::string& file) {
    // Full paths keep the result independent of the folder that the command runs in.
    return absolutePath(pathInFolder(folder, file));
}

// The keys are read in an order that matters: the chunk settles whether the picture is a legacy
// one, the family may then change the kind, and the kind decides which encodings are accepted.
// Packing and depth are checked against the chunk.
ManifestPicture readPicture(const json& value, const std::string& field,
                            const std::string& folder) {
    const json& o =
        objectAt(value, field, {"name", "file", "chunk", "family", "encoding", "packing", "depth"});
    ManifestPicture p;
    // Kept for faults found after the manifest is read: pictureOf adds ".file" to it when the PNG
    // cannot be used.
    p.field = field;
    if (!o.contains("name"))
        throw ManifestError(member(field, "name"), "every picture needs a name");
    p.name = textValue(o["name"], member(field, "name"));
    if (p.name.empty()) throw ManifestError(member(field, "name"), "a name cannot be empty");
    if (!o.contains("file"))
        throw ManifestError(member(field, "file"), "every picture needs a PNG file");
    const std::string file = textValue(o["file"], member(field, "file"));
    if (file.empty()) throw ManifestError(member(field, "file"), "the file name is empty");
    p.file = manifestFile(folder, file);

    if (o.contains("chunk")) {
        // The fallback goes unused here because the key is known to be present. As with the
        // version, a wide range lets a wrong number reach the message that lists the four chunks.
        p.chunk = integerField(o, field, "chunk", INT16_MIN, INT16_MAX, familyPictureChunk);
        if (p.chunk != legacyPictureChunk && p.chunk != storedPictureChunk &&
            p.chunk != packedPictureChunk && p.chunk != familyPictureChunk) {
            throw ManifestError(
                member(field, "chunk"),
                std::to_string(p.chunk) + " is not a picture chunk: 19, 21, 22 or 24");
        }
    }
    // Has to come before the family is looked at, since the test there relies on chunks 19, 21 and
    // 22 being marked legacy.
    if (p.chunk != familyPictureChunk) p.kind = PictureKind::legacy;
    if (o.contains("family")) {
        if (p.kind == PictureKind::legacy) {
            throw ManifestError(member(field, "family"),
                                "chunk " + std::to_string(p.chunk) +
                                    " pictures are grey; a colour family needs chunk 24");
        }
        p.kind = PictureKind::family;
        p.family = familyCode(o["family"], member(field, "family"));
    }

    // Legacy and family pictures share the longer list. A mapped picture with encoding 3 is
    // refused with "2 or 13" as the choice.
    const std::vector<int>& encodings =
        p.kind == PictureKind::mapped ? mappedEncodings : planarEncodings;
    if (o.contains("encoding")) {
        if (p.chunk == legacyPictureChunk) {
            throw ManifestError(member(field, "encoding"),
                                "chunk 19 pictures have a plane coding of their own");
        }
        const int e = integerField(o, field, "encoding", INT16_MIN, INT16_MAX, 0);
        if (std::find(encodings.begin(), encodings.end(), e) == encodings.end()) {
            throw ManifestError(
                member(field, "encoding"),
                std::to_string(e) + " is not an encoding of this picture: " + listed(encodings) +
                    (p.kind == PictureKind::mapped ? " (a mapped picture is shown as it is stored)"
                                                   : ""));
        }
        // Without the key this stays empty, which leaves the encoding to be chosen when the
        // picture is made.
        p.encoding = e;
    }
    if (o.contains("packing")) {
        const std::string packing = textValue(o["packing"], member(field, "packing"));
        if (packing != "huffman" && packing != "none") {
            throw ManifestError(member(field, "packing"),
                                inQuotes(packing) + " is not a packing: \"huffman\" or \"none\"");
        }
        // "none" is let through for chunks 19 and 21, as it agrees with how they are stored
        // anyway.
        if (packing == "huffman" &&
            (p.chunk == legacyPictureChunk || p.chunk == storedPictureChunk)) {
            throw ManifestError(member(field, "packing"),
                                "chunk " + std::to_string(p.chunk) +
                                    " pictures cannot be packed; chunks 22 and 24 can");
        }
        p.packed = packing == "huffman";
    }
    // Makes a missing key and "none" the same for these chunks, so that two such entries get equal
    // coding keys and share one picture. For chunks 22 and 24 a missing key stays open.
    if (p.chunk == legacyPictureChunk || p.chunk == storedPictureChunk) p.packed = false;
    if (o.contains("depth")) {
        if (p.chunk != storedPictureChunk) {
            throw ManifestError(member(field, "depth"),
                                "only chunk 21 pictures choose their bitplanes (2 or 4)");
        }
        // The wide range sends a value such as 3 to the message below, which names both depths.
        p.depth = integerField(o, field, "depth", INT16_MIN, INT16_MAX, 4);
        if (p.depth != 2 && p.depth != 4) {
            throw ManifestError(member(field, "depth"), "a chunk 21 picture has 2 or 4 bitplanes");
        }
    }
    return p;
}

std::vector<ManifestPicture> readPictures(const json& root, const std::string& folder) {
    std::vector<ManifestPicture> pictures;
    if (!root.contains("pictures")) return pictures;
    const json& list = root["pictures"];
    if (!list.is_array())
        throw ManifestError("pictures", "a list is needed, not " + typeName(list));
    // The count is checked before the entries are, so an overlong list is refused at once.
    if (list.size() > maxPictures) {
        throw ManifestError("pictures", std::to_string(list.size()) +
                                            " pictures; a document holds at most " +
                                            std::to_string(maxPictures));
    }
    // Maps each name to the index of its entry. Names have to be unique because sheets refer to
    // pictures by them.
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ManifestPicture p = readPicture(list[i], element("pictures", i), folder);
        // For a name already present, emplace keeps the earlier index, and the message can point
        // to the entry that had the name first.
        const auto [at, fresh] = seen.emplace(p.name, i);
        if (!fresh) {
            throw ManifestError(member(p.field, "name"), inQuotes(p.name) + " already names " +
                                                             element("pictures", at->second));
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// One cell: a picture name, or null for an empty cell.
int readCell(const json& value, const std::string& field,
             const std::map<std::string, int>& numbers) {
    // Picture indices start at 0, so -1 cannot be mistaken for one.
    if (value.is_null()) return -1;
    const std::string name = textValue(value, field);
    const auto found = numbers.find(name);
    if (found == numbers.end()) {
        throw ManifestError(field, "no picture is named " + inQuotes(name));
    }
    // The index is the picture's place in the manifest's list, which makeDocumentSpec keeps as its
    // place in the document.
    return found->second;
}

ManifestSheet readSheet(const json& value, const std::string& field, int position,
                        const std::map<std::string, int>& numbers) {
    const json& o = objectAt(value, field, {"number", "rate", "syncFrame", "frames"});
    ManifestSheet s;
    s.field = field;
    // A sheet without a number takes its place in the list. integerField does not check that
    // fallback, but it is below maxSheets because readSheets has already limited the list's
    // length.
    s.number = integerField(o, field, "number", 0, maxSheets - 1, position);
    // At the default of 25 a frame lasts 600 / 25 = 24 units, or 0.04 seconds. The highest rate,
    // 600, leaves one unit per frame.
    s.rate = integerField(o, field, "rate", 1, highestRate, 25);
    s.syncFrame = integerField(o, field, "syncFrame", 0, highestInt16, 0);
    const std::string framesField = member(field, "frames");
    if (!o.contains("frames")) throw ManifestError(framesField, "a sheet needs its frames");
    const json& rows = o["frames"];
    if (!rows.is_array())
        throw ManifestError(framesField, "a list is needed, not " + typeName(rows));

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string rowField = element(framesField, r);
        // A frame is either a bare list of names or an object with that list and a repeat count,
        // such as {"layers": ["a", null], "repeat": 3}. The pointer starts at the bare form and
        // moves to the member for the other, so the code below serves both without copying the
        // JSON.
        const json* layers = &rows[r];
        std::string layersField = rowField;
        long long repeat = 1;
        if (rows[r].is_object()) {
            const json& row = objectAt(rows[r], rowField, {"layers", "repeat"});
            layersField = member(rowField, "layers");
            if (!row.contains("layers"))
                throw ManifestError(layersField, "a frame needs its layers");
            layers = &row["layers"];
            if (row.contains("repeat")) {
                // The limit on a single repeat also keeps the sum below far from overflow.
                repeat = integerValue(row["repeat"], member(rowField, "repeat"), 1, maxSheetFrames);
            }
        }
        if (!layers->is_array()) {
            throw ManifestError(layersField, "a frame is a list of picture names (or null), not " +
                                                 typeName(*layers));
        }
        if (layers->size() > maxSheetLayers) {
            throw ManifestError(layersField, std::to_string(layers->size()) +
                                                 " layers; a frame holds at most " +
                                                 std::to_string(maxSheetLayers));
        }
        // The names are looked up once per row; a repeat copies the finished cells.
        ManifestFrame frame;
        for (std::size_t l = 0; l < layers->size(); ++l) {
            frame.push_back(readCell((*layers)[l], element(layersField, l), numbers));
        }
        // Tested before the insertion, so a repeat that goes too far costs no memory. Reaching the
        // limit exactly is allowed.
        if (s.frames.size() + static_cast<std::size_t>(repeat) > maxSheetFrames) {
            throw ManifestError(rowField, "the sheet reaches " +
                                              std::to_string(s.frames.size() + repeat) +
                                              " frames here; a sheet holds at most " +
                                              std::to_string(maxSheetFrames));
        }
        s.frames.insert(s.frames.end(), static_cast<std::size_t>(repeat), frame);
    }
    // Reached with an empty list of frames; a repeat is at least 1, so any row adds a frame.
    if (s.frames.empty()) throw ManifestError(framesField, "a sheet needs at least one frame");
    // Starting from 1 gives a sheet whose frames are all empty lists one layer of empty cells, not
    // a layer count of 0.
    std::size_t widest = 1;
    for (const ManifestFrame& f : s.frames) widest = std::max(widest, f.size());
    s.layerCount = static_cast<int>(widest);
    // Shorter frames are filled up at the end, so the names given keep their layers: [a, b] and
    // [c] become [a, b] and [c, -1]. sheetOf depends on this equal length when it joins the frames
    // into one run of cells.
    for (ManifestFrame& f : s.frames) f.resize(widest, -1);
    return s;
}

std::vector<ManifestSheet> readSheets(const json& root,
                                      const std::vector<ManifestPicture>& pictures) {
    std::vector<ManifestSheet> sheets;
    if (!root.contains("sheets")) return sheets;
    const json& list = root["sheets"];
    if (!list.is_array()) throw ManifestError("sheets", "a list is needed, not " + typeName(list));
    if (list.size() > maxSheets) {
        throw ManifestError("sheets", std::to_string(list.size()) +
                                          " sheets; a document holds at most 3 (numbers 0, 1, 2)");
    }
    // Built once for all sheets. No entry overwrites another, since readPictures has refused
    // repeated names.
    std::map<std::string, int> numbers;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        numbers[pictures[i].name] = static_cast<int>(i);
    std::set<int> used;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ManifestSheet s = readSheet(list[i], element("sheets", i), static_cast<int>(i), numbers);
        // Numbers taken from the position count as well: if the first sheet is given number 1 and
        // the second has none, the second also gets 1 and is refused.
        if (!used.insert(s.number).second) {
            throw ManifestError(member(s.field, "number"),
                                "sheet " + std::to_string(s.number) + " is given twice");
        }
        sheets.push_back(std::move(s));
    }
    return sheets;
}

ManifestSound readSound(const json& value, const std::string& folder, int version) {
    const std::string field = "sound";
    const json& o = objectAt(value, field, {"file", "packed", "rate", "syncTime", "syncOffset"});
    if (version == versionFive) {
        throw ManifestError(field, "a version 5 document has no sound; use version 7, 11 or 13");
    }
    ManifestSound s;
    if (!o.contains("file"))
        throw ManifestError(member(field, "file"), "the sound needs a WAV file");
    const std::string file = textValue(o["file"], member(field, "file"));
    if (file.empty()) throw ManifestError(member(field, "file"), "the file name is empty");
    s.file = manifestFile(folder, file);
    if (o.contains("packed")) {
        if (!o["packed"].is_boolean()) {
            throw ManifestError(member(field, "packed"),
                                "true or false is needed, not " + typeName(o["packed"]));
        }
        s.packed = o["packed"].get<bool>();
    }
    if (o.contains("rate")) {
        // Left empty without the key, in which case makeSound takes the format's rate nearest to
        // the WAV's own.
        s.rate = integerField(o, field, "rate", 1, INT32_MAX, 0);
        if (exactSoundRate(*s.rate) == nullptr) {
            std::vector<int> rates;
            for (const SoundRate& r : soundRates) rates.push_back(r.samplesPerSecond);
            throw ManifestError(
                member(field, "rate"),
                std::to_string(*s.rate) + " is not a sample rate of the format: " + listed(rates));
        }
    }
    if (o.contains("syncTime")) {
        const json& t = o["syncTime"];
        // The type is tested first because get<double> on a text would throw the library's own
        // exception, without a field. No upper limit is possible here: the sound's length is known
        // once the WAV is read, and makeSound checks against it.
        if (!t.is_number() || t.get<double>() < 0) {
            throw ManifestError(member(field, "syncTime"),
                                "a number of seconds, 0 or more, is needed");
        }
        s.syncTime = t.get<double>();
    }
    if (o.contains("syncOffset")) {
        // Counted in bytes of the stored samples. It may be given beside syncTime, and it then
        // replaces just the offset that makeSound would derive; the time itself is still stored.
        s.syncOffset = integerValue(o["syncOffset"], member(field, "syncOffset"), 0, INT32_MAX);
    }
    return s;
}

// The manifest's JSON tree, built as the library's own parser builds it, with the field that
// is being read followed, so that a value the parser refuses (a number like 1e400, beyond a
// double) is reported at its field like every other fault of the manifest.
class FieldTrackingParser : public nlohmann::detail::json_sax_dom_parser<json> {
  public:
    // The base fills root by reference, so root must outlive the parser. With true, the base
    // throws on an error instead of noting it.
    explicit FieldTrackingParser(json& root) : json_sax_dom_parser(root, true) {}

    // next() returns true in all cases; joining it with && just makes the count come before the
    // base stores the value.
    bool null() { return next() && json_sax_dom_parser::null(); }
    bool boolean(bool v) { return next() && json_sax_dom_parser::boolean(v); }
    bool number_integer(json::number_integer_t v) {
        return next() && json_sax_dom_parser::number_integer(v);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return next() && json_sax_dom_parser::number_unsigned(v);
    }
    bool number_float(json::number_float_t v, const json::string_t& text) {
        return next() && json_sax_dom_parser::number_float(v, text);
    }
    bool string(json::string_t& v) { return next() && json_sax_dom_parser::string(v); }
    bool binary(json::binary_t& v) { return next() && json_sax_dom_parser::binary(v); }
    bool start_object(std::size_t n) {
        // The new object is itself a value of the array around it, so it is counted there before
        // its own level is added. The other way round, the count would go to the wrong level.
        // start_array keeps the same order.
        next();
        levels.push_back({false, -1, ""});
        return json_sax_dom_parser::start_object(n);
    }
    bool key(json::string_t& k) {
        // The key stays until the next one replaces it, so it still names the field while its
        // value is being read.
        levels.back().key = k;
        return json_sax_dom_parser::key(k);
    }
    bool end_object() {
        // Drops the inner level, and the enclosing one takes up its key or count where it stood.
        levels.pop_back();
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t n) {
        next();
        levels.push_back({true, -1, ""});
        return json_sax_dom_parser::start_array(n);
    }
    bool end_array() {
        levels.pop_back();
        return json_sax_dom_parser::end_array();
    }
    // Both paths throw, so parsing ends here and a broken tree is not handed on. A syntax error
    // has no field, since the parser's own message says where it is.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // 406 is the library's id for a number that overflows.
        if (e.id == 406) {
            throw ManifestError(fieldOfNextValue(), "the number is beyond what a number can hold");
        }
        throw ManifestError("", std::string("not a JSON text: ") + e.what());
    }

  private:
    // One object or array that is open at this moment, outermost first in levels. Arrays use
    // index, which starts at -1 so that the first value makes it 0; objects use key.
    struct Level {
        bool array;
        long index;
        std::string key;
    };
    // Counts the value about to be read in its array.
    bool next() {
        if (!levels.empty() && levels.back().array) ++levels.back().index;
        return true;
    }
    // The parser refuses a number before its callback runs, so next() has not counted it and the
    // innermost array needs one more. In [7, 1e400] the index is still 0 after the 7, and the
    // result is element 1. Outer arrays have already counted the container being read, so their
    // index stands: a bad depth in the first picture gives pictures[0].depth.
    std::string fieldOfNextValue() const {
        std::string field;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const Level& l = levels[i];
            const bool last = i + 1 == levels.size();
            if (l.array) {
                field = element(field, std::size_t(l.index + (last ? 1 : 0)));
            } else {
                field = member(field, l.key.c_str());
            }
        }
        return field;
    }
    std::vector<Level> levels;
};

}  // namespace

// Called before a reader opens the file, because opening a pipe can block until something writes
// to it. The error_code form of status does not throw, and links are followed, so a link to a
// regular file passes.
void requireRegularFile(const std::string& path, const std::string& field) {
    std::error_code failed;
    const fs::file_status status = fs::status(fileSystemPath(path), failed);
    if (!fs::exists(status)) return;  // the reader says it cannot be read
    if (!fs::is_regular_file(status)) {
        throw ManifestError(field, path +
                                       " is not a regular file (a device, a pipe or a folder"
                                       " cannot be read as one)");
    }
}

const char* familyName(int family) {
    // Codes run from 1 to 7, the number of names; anything outside falls back to grey and does not
    // read past the array.
    if (family < familyGreyCode || family > static_cast<int>(std::size(familyNames))) return "grey";
    return familyNames[family - familyGreyCode];
}

Manifest readManifest(const std::string& path) {
    // The empty field stands for the manifest as a whole.
    requireRegularFile(path, "");
    std::string text;
    switch (readInputFile(path, text, maxManifestBytes)) {
        case InputRead::whole:
            break;
        case InputRead::tooLarge:
            throw ManifestError("", "the manifest is longer than " + mebibytes(maxManifestBytes) +
                                        ", the most a manifest may hold");
        case InputRead::notAFile:
        case InputRead::failed:
            throw ManifestError("", "the manifest cannot be read");
    }
    json root;
    FieldTrackingParser parser(root);
    // The result can be left unused because parse_error throws. The handler's type is taken from
    // the pointer, so it must point to a FieldTrackingParser: its methods hide the base's and do
    // not override them.
    json::sax_parse(text, &parser);
    // Also refuses a text that is valid JSON but no object, such as a list, before the readers
    // look for keys in it.
    objectAt(root, "", {"header", "pictures", "sheets", "sound", "volumeSize"});

    // The path is made full first, since a bare file name has no parent folder to resolve the
    // pictures and the sound against.
    const std::string folder = textOfPath(pathOfText(absolutePath(path)).parent_path());
    Manifest m;
    m.path = path;
    m.header = readHeader(root);
    m.pictures = readPictures(root, folder);
    m.sheets = readSheets(root, m.pictures);
    if (root.contains("sound")) m.sound = readSound(root["sound"], folder, m.header.version);
    if (root.contains("volumeSize")) {
        // Zero is refused here. Without the key, the value that Manifest starts with stays.
        m.volumeSize =
            static_cast<std::size_t>(integerValue(root["volumeSize"], "volumeSize", 1, INT32_MAX));
    }
    return m;
}
