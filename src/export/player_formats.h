#pragma once
// The movies for today's players, beside the sheet movie: each format is a container, a video
// codec and its picture form, and a sound codec (or none), all written through libavformat and
// libavcodec. Every format carries one picture per sheet frame at the sheet's rate.
#include <string_view>

enum class PictureForm {
    yuv420,   // 4:2:0 luma and chroma, BT.709, limited range: what every player decodes
    rgb,      // every pixel's red, green and blue as composed
    palette,  // up to 256 colours per picture
};

struct PlayerFormat {
    std::string_view name;        // the --format word, also the file extension
    std::string_view container;   // the libavformat muxer
    std::string_view videoCodec;  // the libavcodec encoder
    PictureForm pictures;
    std::string_view soundCodec;  // empty: the format carries no sound
    std::string_view use;         // what it is for and what it keeps, for --help
};

// The formats in the order --help lists them; nullptr for a name that is none of them.
const PlayerFormat* playerFormat(std::string_view name);
const PlayerFormat* playerFormats(int& count);

// The lossy formats' default constant quality: H.264's 18 and VP9's 24 keep the edges and flat
// colours of drawn pictures with no loss a viewer sees (x264 0 to 51, VP9 0 to 63).
constexpr int defaultH264Crf = 18;
constexpr int defaultVp9Crf = 24;
