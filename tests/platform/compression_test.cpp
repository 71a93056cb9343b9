// Image compression: the 1-bit Animation bitstream byte for byte, the SVQ1 encoder's quality,
// reuse and independence across threads, and what each codec refuses.
#include <gtest/gtest.h>

#include <thread>

#include "movie_fixtures.h"

namespace {

using namespace moviefixtures;

const Rect counterBounds{0, 0, 11, 24};

struct CounterWorld {
    GWorldPtr world = nullptr;
    CounterWorld() {
        EXPECT_EQ(newGWorld(&world, 1, &counterBounds, nullptr, nullptr, 0), noErr);
        lockPixels(world);
    }
    ~CounterWorld() { disposeGWorld(world); }
    void set(int x, int y) {
        auto* base = reinterpret_cast<uint8_t*>(getPixBaseAddr(world));
        base[y * getPixRowBytes(world) + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    ByteVector compressed() {
        int32_t largest = 0;
        EXPECT_EQ(getMaxCompressionSize(world, &counterBounds, 0, codecHighQuality,
                                        animationCodecType, anyCodec, &largest),
                  noErr);
        ByteVector data(std::size_t(largest), 0xEE);
        Handle description = newHandle(4);
        EXPECT_EQ(compressImage(world, &counterBounds, codecHighQuality, animationCodecType,
                                description, reinterpret_cast<char*>(data.data())),
                  noErr);
        const int32_t size = imageDescription(description)->dataSize;
        disposeHandle(description);
        EXPECT_LE(size, largest);
        data.resize(std::size_t(size));
        return data;
    }
};

ByteVector whiteLine() {
    return {0x80, 0x02, 0x00, 0x00, 0x00, 0x00};
}

TEST(AnimationPictures, anAllWhiteCounterIsTheKnownSeventyFourBytes) {
    CounterWorld w;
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
    Handle description = newHandle(4);
    ASSERT_EQ(compressImage(w.world, &counterBounds, codecHighQuality, animationCodecType,
                            description, reinterpret_cast<char*>(data.data())),
              noErr);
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
    const Case cases[] = {
        {"SVQ1 from a 1-bit world", bits, &bounds, svq1CodecType, noCodecErr},
        {"Animation from a 32-bit world", colour, &bounds, animationCodecType, noCodecErr},
        {"an unknown codec", colour, &bounds, 0x6A706567, noCodecErr},
        {"part of the world", colour, &part, svq1CodecType, paramErr},
        {"no rectangle", bits, nullptr, animationCodecType, paramErr},
        {"no world", nullptr, &bounds, svq1CodecType, paramErr},
    };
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
    ByteVector p(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p[(std::size_t(y) * width + x) * 4];
            const bool ink = (x + y) % 3 == 0 || (x * 7 + y * 3) % 11 == 0;
            px[0] = 0xFF;
            px[1] = ink ? 20 : uint8_t(x * 4);
            px[2] = ink ? 20 : uint8_t(y * 5);
            px[3] = ink ? 20 : 200;
        }
    return p;
}

int32_t encodedSize(Svq1Encoder& encoder, const ByteVector& picture, int width) {
    ByteVector out(std::size_t(Svq1Encoder::maxPacketSize(width, 48)));
    int32_t size = 0;
    EXPECT_EQ(encoder.encode(picture.data(), width * 4, out.data(), int32_t(out.size()), &size),
              noErr);
    return size;
}

TEST(Svq1, theQualityReachesEveryPicture) {
    const ByteVector picture = hatchedPicture(64, 48);
    Svq1Encoder encoder;
    ASSERT_EQ(encoder.open(64, 48, codecHighQuality), noErr);
    const int32_t high = encodedSize(encoder, picture, 64);
    ASSERT_EQ(encoder.open(64, 48, codecMinQuality), noErr);
    const int32_t low = encodedSize(encoder, picture, 64);
    EXPECT_LT(low * 3, high * 2) << "quantiser 31 against 4";
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecHighQuality), 4);
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecLosslessQuality), 1);
    EXPECT_EQ(Svq1Encoder::quantiserFor(codecMinQuality), 31);
}

TEST(Svq1, separateEncodersOnSeparateThreadsGiveTheBytesOfOne) {
    constexpr int width = 48, height = 32, pictures = 8, threads = 4;
    std::vector<ByteVector> sources;
    for (int i = 0; i < pictures; ++i)
        sources.push_back(sheetPicture(width, height, i % 5 + i / 5));
    auto encode = [&](Svq1Encoder& encoder, int i) {
        ByteVector out(std::size_t(Svq1Encoder::maxPacketSize(width, height)));
        int32_t size = 0;
        EXPECT_EQ(encoder.encode(sources[std::size_t(i)].data(), width * 4, out.data(),
                                 int32_t(out.size()), &size),
                  noErr);
        out.resize(std::size_t(size));
        return out;
    };
    std::vector<ByteVector> sequential;
    Svq1Encoder one;
    ASSERT_EQ(one.open(width, height, codecHighQuality), noErr);
    for (int i = 0; i < pictures; ++i) sequential.push_back(encode(one, i));

    std::vector<ByteVector> parallel(pictures);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            Svq1Encoder own;
            EXPECT_EQ(own.open(width, height, codecHighQuality), noErr);
            for (int i = t; i < pictures; i += threads) parallel[std::size_t(i)] = encode(own, i);
        });
    for (std::thread& w : workers) w.join();
    for (int i = 0; i < pictures; ++i) {
        EXPECT_FALSE(sequential[std::size_t(i)].empty());
        EXPECT_TRUE(parallel[std::size_t(i)] == sequential[std::size_t(i)]) << "picture " << i;
    }
    // A fresh encoder for one picture gives the same bytes too: no picture depends on another.
    Svq1Encoder fresh;
    ASSERT_EQ(fresh.open(width, height, codecHighQuality), noErr);
    EXPECT_TRUE(encode(fresh, 5) == sequential[5]);
}

TEST(Svq1, sizesTheEncoderCannotTakeAreRefused) {
    Svq1Encoder encoder;
    EXPECT_EQ(encoder.open(4096, 16, codecHighQuality), paramErr);
    EXPECT_EQ(encoder.open(0, 16, codecHighQuality), paramErr);
    uint8_t out[16];
    int32_t size = 7;
    const ByteVector picture = sheetPicture(32, 16, 0);
    EXPECT_EQ(encoder.encode(picture.data(), 128, out, sizeof out, &size), codecErr) << "not open";
    EXPECT_EQ(size, 0);
    ASSERT_EQ(encoder.open(32, 16, codecHighQuality), noErr);
    EXPECT_EQ(encoder.encode(picture.data(), 128, out, sizeof out, &size), codecErr)
        << "a packet larger than the space for it";
    EXPECT_EQ(encoder.encode(picture.data(), 127, out, sizeof out, &size), paramErr)
        << "rows shorter than the picture";
}

}  // namespace
