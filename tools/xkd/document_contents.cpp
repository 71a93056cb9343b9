/*
 * Loads a document through DocumentSession and gathers what it holds into one JSON value, which
 * can then be turned into summary lines. The figures are copied out of the library's slot, picture
 * store and load account while the session is alive, so the result outlives it. contentsSummary
 * works from that JSON alone and touches no library state, so its keys must stay in step with
 * those the gathering functions write.
 */
#include "document_contents.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "byte_text.h"
#include "document/load.h"
#include "document_session.h"
#include "movie/video_track.h"
#include "pictures/store.h"

namespace {

using Json = nlohmann::ordered_json;

// Distinct pictures are counted by reducing each frame to its list of layers and putting the lists
// in a set: frames showing A, B, A count as two. Pixels are not compared, so two different lists
// count twice even if they would look the same.
Json sheetContents(int n, const SheetTimeline& t) {
    std::set<std::array<int32_t, composedLayerCount>> pictures;
    for (int32_t f = 0; f < t.frameCount; ++f) {
        LayerList layers;
        fillLayerList(t, f, layers);
        // A std::array has the ordering that std::set needs, which a plain array lacks.
        std::array<int32_t, composedLayerCount> row{};
        std::copy(std::begin(layers), std::end(layers), row.begin());
        pictures.insert(row);
    }
    Json s;
    s["sheet"] = n;
    s["frames"] = t.frameCount;
    s["layers"] = t.layerCount;
    s["rate"] = t.rate;
    // The cast keeps the fraction, so 30 frames at rate 25 give 1.2 s; a rate of 0 gives 0 instead
    // of a division by zero.
    s["duration"] = t.rate > 0 ? double(t.frameCount) / t.rate : 0.0;
    s["runs"] = planVideoRuns(t).size();
    s["distinctPictures"] = pictures.size();
    s["syncFrame"] = t.syncFrame;
    return s;
}

// Walks the whole store, since pictures of all slots share it, and keeps the records whose owner
// is this slot. Sizes are sorted as text, so "1024x768" comes before "320x200"; encodings are
// sorted as numbers and become text only as keys.
Json pictureContents(int slot) {
    std::map<std::string, int> sizes;
    std::map<int, int> encodings;
    int count = 0;
    for (int32_t i = 0; i < storeCapacity(); ++i) {
        const PictureRecord* r = pictureRecord(i);
        if (r == nullptr || r->owner != slot) continue;
        ++count;
        ++sizes[std::to_string(r->width) + "x" + std::to_string(r->height)];
        ++encodings[r->encoding];
    }
    Json p;
    p["count"] = count;
    // Set explicitly so that a document without pictures gives {} and not null.
    p["sizes"] = Json::object();
    for (const auto& [size, n] : sizes) p["sizes"][size] = n;
    p["encodings"] = Json::object();
    for (const auto& [encoding, n] : encodings) p["encodings"][std::to_string(encoding)] = n;
    return p;
}

Json soundContents(const SoundClip& clip) {
    Json s;
    s["present"] = clip.data != nullptr && clip.size > 0;
    s["rate"] = soundSampleRate(clip);
    s["bits"] = soundSampleBytes(clip) * 8;
    s["channels"] = soundChannels(clip);
    s["bytes"] = clip.size;
    s["duration"] = clip.duration;
    s["syncOffset"] = clip.syncOffset;
    s["syncTime"] = clip.syncTime;
    return s;
}

// Floating-point values get three decimals, so 1.2 reads "1.200", while integers print as they
// are: the JSON type decides, not the value.
std::string number(const Json& j) {
    if (j.is_number_float()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", j.get<double>());
        return text;
    }
    return j.dump();
}

// "sheet 0" has 7 characters and gets 5 spaces; a label of 12 or more still gets one, so it never
// runs into the text.
std::string row(const std::string& label, const std::string& text) {
    std::string line = label;
    line.append(label.size() < 12 ? 12 - label.size() : 1, ' ');
    return line + text + "\n";
}

}  // namespace

std::optional<Json> documentContents(const CatalogueOptions& catalogue,
                                     const std::string& document) {
    DocumentSession session;
    if (!session.open(catalogue, document)) return std::nullopt;
    Json contents;
    contents["sheetList"] = Json::array();
    // Empty places are skipped but n is kept as the sheet's number, so a document with sheets 0
    // and 3 lists them as 0 and 3.
    for (int n = 0; n < sheetsPerDocument; ++n) {
        if (session.slot().sheets[n] != nullptr) {
            contents["sheetList"].push_back(sheetContents(n, *session.slot().sheets[n]));
        }
    }
    // DocumentSession accepts a load only into slot 0, so that is the owner to count.
    contents["pictureList"] = pictureContents(0);
    contents["sound"] = soundContents(session.slot().sound);
    contents["volumes"] = Json::array();
    for (const VolumeRecord& v : accountOfLastBody().volumes) {
        Json volume;
        // A name need not be valid UTF-8, which would make the JSON library throw when writing it
        // out. Byte 0xE9 becomes U+00E9, which contentsSummary then prints as the two bytes C3 A9.
        volume["name"] = byteText(v.name);
        volume["present"] = v.present;
        contents["volumes"].push_back(volume);
    }
    return contents;
}

std::string contentsSummary(const Json& c) {
    std::string out;
    for (const Json& s : c["sheetList"]) {
        out += row("sheet " + number(s["sheet"]),
                   number(s["frames"]) + " frames, " + number(s["layers"]) + " layers, " +
                       number(s["rate"]) + " frames/s, " + number(s["duration"]) + " s, " +
                       number(s["runs"]) + " runs, " + number(s["distinctPictures"]) +
                       " distinct pictures, sound synced at frame " + number(s["syncFrame"]));
    }
    const Json& p = c["pictureList"];
    std::string sizes, encodings;
    // Each item brings its own leading space, so the list can follow the word "sizes" directly and
    // an empty string means none.
    for (const auto& [size, n] : p["sizes"].items()) sizes += " " + size + " (" + number(n) + ")";
    for (const auto& [e, n] : p["encodings"].items()) encodings += " " + e + " (" + number(n) + ")";
    out += row("pictures", number(p["count"]) + "; sizes" + (sizes.empty() ? " none" : sizes) +
                               "; encodings" + (encodings.empty() ? " none" : encodings));
    const Json& s = c["sound"];
    out += row("sound", s["present"].get<bool>()
                            ? number(s["rate"]) + " Hz, " + number(s["bits"]) + " bits, " +
                                  number(s["channels"]) + " channels, " + number(s["duration"]) +
                                  " s, sync point at byte " + number(s["syncOffset"]) + " = " +
                                  number(s["syncTime"]) + " s"
                            : "none");
    for (const Json& v : c["volumes"]) {
        out += row("volume", v["name"].get<std::string>() +
                                 (v["present"].get<bool>() ? " present" : " missing"));
    }
    return out;
}
