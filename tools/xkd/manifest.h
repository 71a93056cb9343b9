#pragma once
// The manifest of `xkd make`: a JSON object that names a document's header, its pictures (PNG
// files), up to three sheets of picture names and a sound (a WAV file).
//
//     {
//       "header": {"version": 13, "title": "Walk", "date": "1996-05-31", "time": "13:07",
//                  "displayMode": 0},
//       "pictures": [
//         {"name": "sky", "file": "sky.png"},
//         {"name": "ball", "file": "ball.png", "family": "red", "encoding": 7,
//          "packing": "huffman"},
//         {"name": "old", "file": "old.png", "chunk": 19}
//       ],
//       "sheets": [
//         {"number": 0, "rate": 12, "syncFrame": 0,
//          "frames": [["sky", "ball"], {"layers": ["sky", null], "repeat": 5}]}
//       ],
//       "sound": {"file": "tune.wav", "packed": true, "syncTime": 0.5},
//       "volumeSize": 100000
//     }
//
// readManifest checks everything that the manifest alone decides (types, ranges, names, the
// combinations of a picture's fields, the sheet limits); the files it names are read later. A
// problem is a ManifestError that names the field, as a path like pictures[2].file.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class ManifestError : public std::runtime_error {
  public:
    ManifestError(const std::string& field, const std::string& text)
        : std::runtime_error(field.empty() ? text : field + ": " + text), field_(field) {}
    const std::string& field() const { return field_; }

  private:
    std::string field_;
};

struct ManifestHeader {
    int version = 13;
    std::string title;  // bytes: each character of the JSON text up to U+00FF is one byte
    std::string date;   // DD/MM/YYYY, as the header stores it
    std::string time;   // HH:MM
    int displayMode = 0;
};

// How a picture is written.
enum class PictureKind {
    mapped,  // chunk 24, each pixel the nearest palette entry (encodings 2 and 13)
    family,  // chunk 24, each pixel the nearest shade of a colour family
    legacy,  // chunks 19, 21 and 22: at most 16 grey levels, mapped through the grey ramp
};

struct ManifestPicture {
    std::string field;  // pictures[i], for messages
    std::string name;
    std::string file;  // resolved against the manifest's folder
    PictureKind kind = PictureKind::mapped;
    int chunk = 24;
    int family = 1;                 // colour family 1..7 (kind family)
    std::optional<int> encoding{};  // none: the smallest
    std::optional<bool> packed{};   // none: the smallest
    int depth = 4;                  // chunk 21: 2 or 4 bitplanes
};

// One sheet frame: a descriptor number (the picture's position in the manifest) per layer, -1
// for an empty cell.
using ManifestFrame = std::vector<int>;

struct ManifestSheet {
    std::string field;  // sheets[i]
    int number = 0;
    int rate = 25;
    int syncFrame = 0;
    int layerCount = 1;                   // the widest frame (at least 1)
    std::vector<ManifestFrame> frames{};  // repeats written out, each layerCount wide
};

struct ManifestSound {
    std::string file;  // resolved against the manifest's folder
    bool packed = false;
    std::optional<int> rate{};  // one of the format's rates; none: the nearest to the WAV's
    double syncTime = 0;
    std::optional<int64_t> syncOffset{};  // bytes; none: the sample at syncTime
};

struct Manifest {
    std::string path;
    ManifestHeader header;
    std::vector<ManifestPicture> pictures;
    std::vector<ManifestSheet> sheets;
    std::optional<ManifestSound> sound;
    std::size_t volumeSize = 0;  // 0: one volume
};

// Limits of the format that the manifest is checked against.
constexpr int maxSheetFrames = 999;
constexpr int maxSheetLayers = 10;
constexpr int maxSheets = 3;
// The picture store holds 9950 records, one of them the built-in empty picture.
constexpr int maxPictures = 9949;

// Throws ManifestError for `field` when the file at path exists but is not a regular file: a
// pipe or a device would block or never end.
void requireRegularFile(const std::string& path, const std::string& field);

// The manifest at `path`; throws ManifestError.
Manifest readManifest(const std::string& path);

// The names of the colour families, by code 1..7.
const char* familyName(int family);
