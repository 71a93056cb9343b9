/*
 * Keeps the table of movie formats and finds a row by name. Both functions return pointers into
 * this constant table, so they stay valid for the whole run and are not to be freed.
 */
#include "export/player_formats.h"

#include <iterator>

namespace {

// The row order is the order callers list. Names matter beyond the lookup: writePlayerMovie
// compares with "mp4" to move the index to the front.
constexpr PlayerFormat formats[] = {
    {"mp4", "mp4", "libx264", PictureForm::yuv420, "aac",
     "H.264 (4:2:0) and AAC, for browsers, phones and every player; starts at once over a"
     " network. Lossy: keeps the pictures at the --crf quality"},
    {"webm", "webm", "libvpx-vp9", PictureForm::yuv420, "libopus",
     "VP9 (4:2:0) and Opus, for browsers. Lossy: keeps the pictures at the --crf quality"},
    {"mkv", "matroska", "ffv1", PictureForm::rgb, "flac",
     "FFV1 and FLAC, for keeping: every pixel and every sound sample as composed"},
    {"gif", "gif", "gif", PictureForm::palette, "",
     "GIF, no sound, for pages and chats: exact when a frame has at most 256 colours (beyond,"
     " the 256 most used are kept and every other pixel takes the nearest of them); frame"
     " times in hundredths of a second"},
    {"apng", "apng", "apng", PictureForm::rgb, "",
     "animated PNG, no sound, for pages: every pixel as composed"},
};

}  // namespace

// The match is exact and case-sensitive: "mp4" is found, "MP4" gives nullptr.
const PlayerFormat* playerFormat(std::string_view name) {
    for (const PlayerFormat& f : formats) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

const PlayerFormat* playerFormats(int& count) {
    count = static_cast<int>(std::size(formats));
    return formats;
}
