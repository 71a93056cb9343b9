// Image compression: the 1-bit Animation bitstream byte for byte, the SVQ1 compressor's quality,
// reuse and independence across threads, and what each codec refuses.
#include <gtest/gtest.h>

#include <thread>

#include "movie/platform/svq1_encoder.h"
#include "movie_fixtures.h"

namespace {

using namespace moviefixtures;

// Rect fields run top, left, bottom, right, so this is 24 pixels wide and 11 high, as the
// description test confirms.
const Rect counterBounds{0, 0, 11, 24};

// A 1-bit world the size of the counter, which the tests expect to start all white, meaning every
// bit is 0. Disposal happens in the destructor, so a failed ASSERT in a test still releases it.
struct CounterWorld {
    GWorldPtr world = nullptr;
    CounterWorld() {
        EXPECT_EQ(newGWorld(&world, 1, &counterBounds, nullptr, nullptr, 0), noErr);
        lockPixels(world);
    }
    ~CounterWorld() { disposeGWorld(world); }
    // Pixels are packed eight to a byte with the leftmost in the top bit. For x = 23 the byte is
    // 23 / 8 = 2 and the mask is 0x80 >> 7 = 0x01. The bit is ORed in, so a pixel can be turned on
    // but not off again, and x and y are not checked against the bounds.
    void set(int x, int y) {
        auto* base = reinterpret_cast<uint8_t*>(getPixBaseAddr(world));
        base[y * getPixRowBytes(world) + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // Asks for the worst-case size, compresses into a buffer of that size, then cuts the buffer
    // down to the dataSize that compressImage left in the description.
    ByteVector compressed() {
        int32_t largest = 0;
        EXPECT_EQ(getMaxCompressionSize(world, &counterBounds, 0, codecHighQuality,
                                        animationCodecType, anyCodec, &largest),
                  noErr);
        // The filler differs from the zeros a white picture consists of, so bytes counted in
        // dataSize but not written show up in the comparisons.
        ByteVector data(std::size_t(largest), 0xEE);
        Handle description = newHandle(4);
        EXPECT_EQ(compressImage(world, &counterBounds, codecHighQuality, animationCodecType,
                                description, reinterpret_cast<char*>(data.data())),
                  noErr);
        // The size has to be read before the handle that holds the description is disposed of.
        const int32_t size = imageDescription(description)->dataSize;
        disposeHandle(description);
        EXPECT_LE(size, largest);
        data.resize(std::size_t(size));
        return data;
    }
};

// One line of the bitstream: a byte whose top bit marks the start of a line, a count of two 16-bit
// units, then four bytes of literal pixels. The 24 pixels fill three of those bytes and the fourth
// is padding.
ByteVector whiteLine() {
    return {0x80, 0x02, 0x00, 0x00, 0x00, 0x00};
}

TEST(AnimationPictures, anAllWhiteCounterIsTheKnownSeventyFourBytes) {
    CounterWorld w;
    // The stream opens with its own total length in four big-endian bytes, 0x4A = 74, and a zero
    // 16-bit header. The total is 6 + 11 lines x 6 + 2 closing bytes = 74.
    ByteVector expected = {0x00, 0x00, 0x00, 0x4A, 0x00, 0x00};
    for (int line = 0; line < 11; ++line) {
        const ByteVector l = whiteLine();
        expected.insert(expected.end(), l.begin(), l.end());
    }
    expected.push_back(0x00);
    expected.push_back(0x00);
    EXPECT_TRUE(w.compressed() == expected);
}

TEST(AnimationPictures, cornerPixelsLandInTheirLinesBits) {
    CounterWorld w;
    w.set(0, 0);
    w.set(23, 10);
    // Padding bits beyond column 23 are not part of the picture, whatever the row holds.
    auto* base = reinterpret_cast<uint8_t*>(getPixBaseAddr(w.world));
    // Byte 3 of row 3 covers columns 24 to 31, just past the picture. This needs rows of at least
    // four bytes; with three, the write would land in row 4 instead.
    base[3 * getPixRowBytes(w.world) + 3] = 0xFF;
    const ByteVector data = w.compressed();
    ASSERT_EQ(data.size(), 74u);
    EXPECT_TRUE(ByteVector(data.begin() + 6, data.begin() + 12) ==
                (ByteVector{0x80, 0x02, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(ByteVector(data.begin() + 6 + 3 * 6, data.begin() + 12 + 3 * 6) == whiteLine());
    EXPECT_TRUE(ByteVector(data.begin() + 66, data.begin() + 72) ==
                (ByteVector{0x80, 0x02, 0x00, 0x00, 0x01, 0x00}));
}

TEST(AnimationPictures, theDescriptionNamesTheCodecAndTheCompressedSize) {
    CounterWorld w;
    int32_t largest = 0;
    ASSERT_EQ(getMaxCompressionSize(w.world, &counterBounds, 0, codecHighQuality,
                                    animationCodecType, anyCodec, &largest),
              noErr);
    ByteVector data(static_cast<std::size_t>(largest));
    // Four bytes are too few for a description; compressImage grows the handle to the size it
    // needs.
    Handle description = newHandle(4);
    ASSERT_EQ(compressImage(w.world, &counterBounds, codecHighQuality, animationCodecType,
                            description, reinterpret_cast<char*>(data.data())),
              noErr);
    // This is an ASSERT because the fields read below would lie outside a handle that had stayed
    // at four bytes.
    ASSERT_EQ(getHandleSize(description), 86);
    const ImageDescription& d = *imageDescription(description);
    EXPECT_EQ(d.idSize, 86);
    EXPECT_EQ(d.cType, animationCodecType);
    EXPECT_EQ(d.width, 24);
    EXPECT_EQ(d.height, 11);
    EXPECT_EQ(d.dataSize, 74);
    EXPECT_EQ(d.depth, 1);
    EXPECT_EQ(d.clutID, -1);
    EXPECT_EQ(d.spatialQuality, codecHighQuality);
    // The name is a length byte followed by its characters, so the string is built from that
    // length and not from a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.name + 1), d.name[0]), "Animation");
    disposeHandle(description);
}

TEST(ImageCompression, eachCodecTakesOnlyWorldsOfItsDepthOverTheirWholeBounds) {
    const Rect bounds{0, 0, 16, 32};
    GWorldPtr colour = nullptr, bits = nullptr;
    ASSERT_EQ(newGWorld(&colour, 32, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(newGWorld(&bits, 1, &bounds, nullptr, nullptr, 0), noErr);
    int32_t size = 0;
    const Rect part{0, 0, 8, 32};
    struct Case {
        const char* name;
        GWorldPtr world;
        const Rect* rect;
        CodecType codec;
        OSErr status;
    };
    // Depth and codec mismatches answer noCodecErr, while a missing world, a missing rectangle or
    // one smaller than the world answers paramErr. Both the size query and the compression must
    // give the same status for a row.
    const Case cases[] = {
        {"SVQ1 from a 1-bit world", bits, &bounds, svq1CodecType, noCodecErr},
        {"Animation from a 32-bit world", colour, &bounds, animationCodecType, noCodecErr},
        {"an unknown codec", colour, &bounds, 0x6A706567, noCodecErr},
        {"part of the world", colour, &part, svq1CodecType, paramErr},
        {"no rectangle", bits, nullptr, animationCodecType, paramErr},
        {"no world", nullptr, &bounds, svq1CodecType, paramErr},
    };
    // This can be small because each row expects a refusal, so no picture should be written here.
    char data[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            getMaxCompressionSize(c.world, c.rect, 0, codecHighQuality, c.codec, anyCodec, &size),
            c.status);
        Handle description = newHandle(4);
        EXPECT_EQ(compressImage(c.world, c.rect, codecHighQuality, c.codec, description, data),
                  c.status);
        EXPECT_EQ(getHandleSize(description), 4) << "the description is left alone";
        disposeHandle(description);
    }
    disposeGWorld(colour);
    disposeGWorld(bits);
}

// A picture with fine detail, where the quantiser decides the size.
ByteVector hatchedPicture(int width, int height) {
    // Widening the width first makes the whole product a size_t. Pixels take four bytes, and the
    // first is set to 0xFF throughout.
    ByteVector p(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p[(std::size_t(y) * width + x) * 4];
            // Two diagonal patterns with periods 3 and 11 overlap, so ink and background alternate
            // every few pixels. Pixel (0, 0) is ink; pixel (1, 0) gives 1 % 3 and 7 % 11, neither
            // zero, and so is background.
            const bool ink = (x + y) % 3 == 0 || (x * 7 + y * 3) % 11 == 0;
            px[0] = 0xFF;
            // At the 64 x 48 size used below, the largest values are 63 x 4 = 252 and 47 x 5 =
            // 235, which fit a byte without wrapping.
            px[1] = ink ? 20 : uint8_t(x * 4);
            px[2] = ink ? 20 : uint8_t(y * 5);
            px[3] = ink ? 20 : 200;
        }
    return p;
}

// A compressor that is disposed of when it goes out of scope.
struct Compressor {
    PictureCompressor c = nullptr;
    Compressor() = default;
    Compressor(int width, int height, CodecQ quality) {
        EXPECT_EQ(newPictureCompressor(width, height, quality, &c), noErr);
    }
    ~Compressor() { disposePictureCompressor(c); }
    // A copy would hold the same compressor, and the two destructors would dispose of it twice.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Compresses one tightly packed picture, width x 4 bytes to the row, into a worst-case buffer and
// returns just the packet. The dimensions must be those the compressor was made with.
ByteVector compressed(const Compressor& compressor, const ByteVector& picture, int width,
                      int height) {
    ByteVector out(std::size_t(maxCompressedPictureSize(width, height)));
    int32_t size = 0;
    EXPECT_EQ(compressFrame(compressor.c, picture.data(), width * 4, out.data(),
                            int32_t(out.size()), &size),
              noErr);
    out.resize(std::size_t(size));
    return out;
}

TEST(Svq1, theQualityReachesEveryPicture) {
    const ByteVector picture = hatchedPicture(64, 48);
    const Compressor high(64, 48, codecHighQuality);
    const Compressor low(64, 48, codecMinQuality);
    // In whole numbers this asks that the coarse packet be under two thirds of the fine one: if
    // the fine one takes 3000 bytes, the coarse one must take fewer than 2000.
    EXPECT_LT(compressed(low, picture, 64, 48).size() * 3,
              compressed(high, picture, 64, 48).size() * 2)
        << "quantiser 31 against 4";
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecHighQuality), 4);
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecLosslessQuality), 1);
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecMinQuality), 31);
}

TEST(Svq1, separateCompressorsOnSeparateThreadsGiveTheBytesOfOne) {
    constexpr int width = 48, height = 32, pictures = 8, threads = 4;
    std::vector<ByteVector> sources;
    // The last argument runs 0, 1, 2, 3, 4, 1, 2, 3, so pictures 5 to 7 are made with the same
    // arguments as 1 to 3.
    for (int i = 0; i < pictures; ++i)
        sources.push_back(sheetPicture(width, height, i % 5 + i / 5));
    std::vector<ByteVector> sequential;
    const Compressor one(width, height, codecHighQuality);
    for (int i = 0; i < pictures; ++i)
        sequential.push_back(compressed(one, sources[std::size_t(i)], width, height));

    // Sized before the threads start, so that workers assign to separate existing elements and the
    // vector itself does not change under them.
    std::vector<ByteVector> parallel(pictures);
    std::vector<std::thread> workers;
    // The worker number is captured by value because the loop goes on changing t. Worker 1 takes
    // pictures 1 and 5, worker 2 takes 2 and 6.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const Compressor own(width, height, codecHighQuality);
            for (int i = t; i < pictures; i += threads)
                parallel[std::size_t(i)] = compressed(own, sources[std::size_t(i)], width, height);
        });
    for (std::thread& w : workers) w.join();
    for (int i = 0; i < pictures; ++i) {
        // Two empty results would compare equal, so emptiness is ruled out first.
        EXPECT_FALSE(sequential[std::size_t(i)].empty());
        EXPECT_TRUE(parallel[std::size_t(i)] == sequential[std::size_t(i)]) << "picture " << i;
    }
    // A fresh compressor for one picture gives the same bytes too: no picture depends on another.
    const Compressor fresh(width, height, codecHighQuality);
    // Picture 5 is the first this compressor sees, while the sequential one had already done five
    // others.
    EXPECT_TRUE(compressed(fresh, sources[5], width, height) == sequential[5]);
    // So does one primed with its flat picture first.
    const Compressor primed(width, height, codecHighQuality);
    EXPECT_EQ(primePictureCompressor(primed.c), noErr);
    EXPECT_TRUE(compressed(primed, sources[4], width, height) == sequential[4]);
    EXPECT_EQ(primePictureCompressor(nullptr), codecErr);
    // And so does a frame prepared on another thread, then compressed here.
    CompressorFrame frame = nullptr;
    ASSERT_EQ(newCompressorFrame(width, height, &frame), noErr);
    // Joining at once means the preparation has finished before this thread uses the frame.
    std::thread([&] {
        EXPECT_EQ(prepareCompressorFrame(frame, sources[6].data(), width * 4), noErr);
    }).join();
    ByteVector out(std::size_t(maxCompressedPictureSize(width, height)));
    int32_t size = 0;
    EXPECT_EQ(compressPreparedFrame(one.c, frame, out.data(), int32_t(out.size()), &size), noErr);
    out.resize(std::size_t(size));
    EXPECT_TRUE(out == sequential[6]);
    disposeCompressorFrame(frame);
}

TEST(Svq1, sizesTheCompressorCannotTakeAreRefused) {
    // Starting from a non-null value shows that the refusal itself clears the pointer.
    PictureCompressor none = reinterpret_cast<PictureCompressor>(1);
    EXPECT_EQ(newPictureCompressor(4096, 16, codecHighQuality, &none), paramErr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(newPictureCompressor(0, 16, codecHighQuality, &none), paramErr);
    CompressorFrame noFrame = nullptr;
    EXPECT_EQ(newCompressorFrame(32, 4096, &noFrame), paramErr);
    EXPECT_EQ(noFrame, nullptr);
    uint8_t out[16];
    int32_t size = 7;
    const ByteVector picture = sheetPicture(32, 16, 0);
    EXPECT_EQ(compressFrame(nullptr, picture.data(), 128, out, sizeof out, &size), codecErr)
        << "no compressor";
    EXPECT_EQ(size, 0);
    const Compressor compressor(32, 16, codecHighQuality);
    EXPECT_EQ(compressFrame(compressor.c, picture.data(), 128, out, sizeof out, &size), codecErr)
        << "a packet larger than the space for it";
    // A row of 32 pixels needs 32 x 4 = 128 bytes, so a stride of 127 is one short.
    EXPECT_EQ(compressFrame(compressor.c, picture.data(), 127, out, sizeof out, &size), paramErr)
        << "rows shorter than the picture";
}

}  // namespace
