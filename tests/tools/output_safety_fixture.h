#pragma once
// The documents and checks of the output safety tests (output_safety_test.cpp, and for links,
// devices, FIFOs, signals and small file systems output_safety_posix_test.cpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"

namespace make_test {

// The entries of a folder other than the documents and scripts a test put there.
inline std::vector<std::string> leftBehind(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : entriesOf(dir)) {
        const std::string ext = std::filesystem::path(name).extension().string();
        if (ext == ".kd" || ext == ".xks" || ext == ".json" || ext == ".png") continue;
        names.push_back(name);
    }
    return names;
}

// A small document of two pictures over `frames` frames, no two alike in a row, so that its
// movie has one video sample per frame.
inline void writeFramesDocument(const std::string& path, int frames, uint8_t colour = 1) {
    DocumentSpec doc = blockDocument({colour, 7});
    doc.fileName = std::filesystem::path(path).filename().string();
    std::vector<int> cells;
    for (int f = 0; f < frames; ++f) cells.push_back(f % 2);
    doc.sheets.push_back(sheetOf(1, cells));
    writeDocument(doc, std::filesystem::path(path).parent_path().string());
}

// Read whole by a real reader: the video and the frame-counter tracks.
inline bool isWholeMovie(const std::string& path) {
    return probe(path).streams.size() == 2;
}

inline bool isStaleFile(const std::string& name) {
    return name.size() == 11 && name.rfind(".xkd-", 0) == 0;
}

// In `dir`: vol.kd, a document in three volumes (the pictures, the sheet, the sound);
// frame-0001.png, one of two volumes named as its first frame's picture (a later volume's name
// holds 13 characters, and a frame's 14, so only the first can be one); and gap.kd, whose second
// volume is missing.
inline void writeVolumeDocuments(const TemporaryDirectory& dir) {
    DocumentSpec doc = blockDocument({1, 7});
    doc.fileName = "vol.kd";
    doc.sheets.push_back(sheetOf(1, {0, 1}));
    doc.sound = SoundSpec{.samples = Bytes(4000, 0x80)};
    doc.volumeStarts = {4, 6};  // the pictures, the sheet, the sound
    ASSERT_EQ(writeDocument(doc, dir.path()).size(), 3u);
    DocumentSpec framed = doc;
    framed.fileName = "frame-0001.png";
    framed.sound.reset();
    framed.volumeStarts = {4};
    ASSERT_EQ(writeDocument(framed, dir.path()).size(), 2u);
    // A document whose second volume is missing.
    DocumentSpec missing = doc;
    missing.fileName = "gap.kd";
    std::filesystem::remove(writeDocument(missing, dir.path())[1]);
}

}  // namespace make_test
