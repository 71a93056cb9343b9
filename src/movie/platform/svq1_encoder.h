#pragma once
// The SVQ1 encoder and its pictures, as libavcodec and libswscale give them. Only the movie
// services see these classes: the rest of the tree compresses through the opaque picture
// compressor of services.h, which holds them.
#include <cstdint>

#include "movie/platform/services.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qt {

// A picture in the SVQ1 encoder's own form, YUV 4:1:0, converted by libswscale from A, R, G, B
// pixels. Each picture has its own converter, so pictures may be converted on separate threads;
// the conversion depends on the pixels alone, wherever it runs.
class Svq1Picture {
  public:
    // The converter's flags: bicubic, computed bit-exactly with accurate rounding, so that x86-64,
    // i686 and WebAssembly (with or without libswscale's vector code) give the same pictures.
    static const int scalerFlags;

    Svq1Picture() = default;
    ~Svq1Picture();
    Svq1Picture(const Svq1Picture&) = delete;
    Svq1Picture& operator=(const Svq1Picture&) = delete;

    // (Re)opens for pictures of width x height (each 1 to 4095).
    [[nodiscard]] OSErr open(int width, int height);
    void close();
    bool isOpenFor(int width, int height) const;
    // Converts width x height pixels of rows rowBytes apart.
    [[nodiscard]] OSErr convert(const uint8_t* argb, int rowBytes);

  private:
    friend class Svq1Encoder;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
};

// The SVQ1 encoder: libavcodec's. One object encodes any number of pictures of its size, each on
// its own (intra), so separate objects on separate threads give the same bytes as one object on
// one thread.
class Svq1Encoder {
  public:
    Svq1Encoder() = default;
    ~Svq1Encoder();
    Svq1Encoder(const Svq1Encoder&) = delete;
    Svq1Encoder& operator=(const Svq1Encoder&) = delete;

    // Opens for pictures of width x height (each 1 to 4095) at the given quality; an encoder
    // open already is closed first.
    [[nodiscard]] OSErr open(int width, int height, CodecQ quality);
    void close();
    // Encodes one picture of rows rowBytes apart into out, converting it first; codecErr when
    // the packet would not fit capacity.
    [[nodiscard]] OSErr encode(const uint8_t* argb, int rowBytes, uint8_t* out, int32_t capacity,
                               int32_t* size);
    // Encodes a picture converted already (of the encoder's size) into out; the picture's frame
    // takes this encoder's quantiser and time stamp.
    [[nodiscard]] OSErr encode(Svq1Picture& picture, uint8_t* out, int32_t capacity, int32_t* size);
    // Encodes one flat grey picture and drops its packet, so that the encoder's one-time work is
    // done before its first real picture: it zero-fills room for its largest packet (16 MB at
    // 768 x 576) on the first picture it is given. The pictures after it are the bytes they would
    // have been, since every one is intra and depends on its frame alone.
    [[nodiscard]] OSErr prime();
    static int32_t maxPacketSize(int width, int height);
    // The encoder's quantiser for a QuickTime quality: 0x300 gives 4.
    static int quantiserFor(CodecQ quality);

  private:
    AVCodecContext* context = nullptr;
    Svq1Picture converted;  // the picture that encode converts into
    AVPacket* packet = nullptr;
    int quantiser = 4;
    int64_t nextPts = 0;
};
}  // namespace qt
