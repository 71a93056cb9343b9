// Composition from the stored records against the literal steps (unpack each layer into the
// picture buffer, through the palette, multiply into the frame), with the vector kernels and
// the portable ones: on stored cels and noise, and on records of every kind a document can
// leave in the store, well-formed or not, frame after frame over one picture buffer.
#include "pictures/layer_composition.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "authoring/bytes.h"
#include "picture_state.h"
#include "pictures/pixel_kernels.h"
#include "pictures/run_length.h"
#include "run_length_reference.h"

namespace {

using Random = std::mt19937;

int uniform(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The literal steps, with the plain unpacker and the multiply as it is defined.
int literalCompose(const std::vector<const PictureRecord*>& layers, uint8_t* frame,
                   uint8_t* pictureBuffer, uint8_t* layerBuffer) {
    const uint8_t* palette = defaultPalette();
    const auto throughPalette = [&](uint8_t* out) {
        for (int32_t i = 0; i < pixelCount(); ++i) {
            for (int b = 0; b < 4; ++b) out[4 * i + b] = palette[4 * pictureBuffer[i] + b];
        }
    };
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const int status = reference::unpackStoredPicture(*layers[k], pictureBuffer, frameBytes());
        if (k == 0) {
            throughPalette(frame);
        } else {
            throughPalette(layerBuffer);
            for (uint32_t i = 0; i < frameBytes(); i += 4) {
                for (int c = 1; c < 4; ++c)
                    frame[i + c] = uint8_t(layerBuffer[i + c] * frame[i + c] / 255);
            }
        }
        if (status != 0) return status;
    }
    return 0;
}

// The kernel forms this build and processor have, each with the picture buffer it keeps from
// frame to frame beside the literal steps' one.
struct PathState {
    PixelPath path;
    const char* name;
    Bytes buffer;
};

class ComposedAlike {
  public:
    explicit ComposedAlike(Random& random) {
        Bytes start(frameBytes());
        for (uint8_t& b : start) b = uint8_t(random());
        literalBuffer = start;
        layerBuffer.assign(frameBytes(), 0);
        for (const auto& [path, name] :
             {std::pair{PixelPath::portable, "portable"}, std::pair{PixelPath::sse2, "SSE2"},
              std::pair{PixelPath::avx2, "AVX2"}}) {
            if (pixelPathAvailable(path)) paths.push_back({path, name, start});
        }
    }
    void compose(const std::vector<const PictureRecord*>& layers, Random& random) {
        Bytes before(frameBytes());
        for (uint8_t& b : before) b = uint8_t(random());
        Bytes literal = before;
        const int expected =
            literalCompose(layers, literal.data(), literalBuffer.data(), layerBuffer.data());
        const auto visible = [](const Bytes& b) {
            return Bytes(b.begin(), b.begin() + pixelCount());
        };
        for (PathState& p : paths) {
            SCOPED_TRACE(p.name);
            Bytes frame = before;
            EXPECT_EQ(composeStoredLayers(layers.data(), int(layers.size()), frame.data(),
                                          p.buffer.data(), p.path),
                      expected);
            ASSERT_TRUE(frame == literal)
                << "first difference at byte " << firstDifference(frame, literal);
            ASSERT_TRUE(visible(p.buffer) == visible(literalBuffer));
        }
    }

  private:
    static std::size_t firstDifference(const Bytes& a, const Bytes& b) {
        std::size_t i = 0;
        while (i < a.size() && a[i] == b[i]) ++i;
        return i;
    }
    Bytes literalBuffer, layerBuffer;
    std::vector<PathState> paths;
};

// Flat areas with outlines on white, as cels are drawn; colour indices of the default palette.
Bytes celPixels(Random& random) {
    const int width = displayWidth(), height = displayHeight();
    Bytes picture(std::size_t(pixelCount()), 0);
    for (int shape = 0; shape < 5; ++shape) {
        const int cx = uniform(random, 0, width), cy = uniform(random, 0, height);
        const int rx = uniform(random, 5, width / 3), ry = uniform(random, 5, height / 3);
        const uint8_t fill = uint8_t(uniform(random, 0, 255));
        for (int y = std::max(0, cy - ry - 2); y < std::min(height, cy + ry + 2); ++y) {
            for (int x = std::max(0, cx - rx - 2); x < std::min(width, cx + rx + 2); ++x) {
                const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
                const double r = dx * dx + dy * dy;
                if (r <= 1.1) picture[std::size_t(y) * width + x] = r > 0.9 ? 255 : fill;
            }
        }
    }
    return picture;
}

class LayerComposition : public PictureStateTest {
  protected:
    void SetUp() override {
        PictureStateTest::SetUp();
        buildDefaultPalette();
    }
    int32_t stored(const Bytes& pixels) {
        PictureRecord& record = ownedRecord();
        EXPECT_EQ(storePicture(record, pixels.data(), workBufferA()), 0);
        return int32_t(&record - pictureStore());
    }
};

TEST_F(LayerComposition, storedCelsAndNoiseComposeAsTheLiteralStepsDo) {
    Random random(1);
    std::vector<int32_t> pictures;
    for (int i = 0; i < 12; ++i) pictures.push_back(stored(celPixels(random)));
    Bytes noise(static_cast<std::size_t>(pixelCount()));
    for (int i = 0; i < 3; ++i) {
        for (uint8_t& b : noise) b = uint8_t(random());
        pictures.push_back(stored(noise));  // kept raw: no coding of it is shorter
    }
    ASSERT_EQ(pictureRecord(pictures.back())->encoding, encodingRaw);
    ComposedAlike composed(random);
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<const PictureRecord*> layers;
        const int count = uniform(random, 1, 10);
        for (int k = 0; k < count; ++k) {
            layers.push_back(
                pictureRecord(pictures[std::size_t(uniform(random, 0, int(pictures.size()) - 1))]));
        }
        composed.compose(layers, random);
        if (HasFatalFailure()) return;
    }
}

// A record as a document may leave it in the store: a run-length picture that is whole, ends
// early, runs past the frame or past the buffer, or breaks off at a bad record; a raw picture
// of any size; an encoding that cannot be unpacked; no data at all.
struct OddRecord {
    PictureRecord record{};
    Bytes bytes;
};

OddRecord oddRecord(Random& random) {
    OddRecord odd;
    const Bytes picture = celPixels(random);
    const int kind = uniform(random, 0, 9);
    int32_t encoding = encodingRunLength;
    if (kind <= 5) {
        Bytes coded(picture.size());
        const int32_t n = compressPicture(picture.data(), coded.data(), int32_t(picture.size()));
        coded.resize(std::size_t(std::max(n, 0)));
        if (kind == 1) coded.resize(std::size_t(uniform(random, 0, int(coded.size()))));
        if (kind == 2) {
            for (int i = 0; i < 200; ++i)
                coded.push_back(i % 2 ? 0x41 : 0x7F);  // long runs after it
        }
        if (kind == 3 && !coded.empty())
            coded[std::size_t(uniform(random, 0, int(coded.size()) - 1))] = 0;
        if (kind == 4) {  // runs that fill the whole buffer and one that cannot fit
            coded.clear();
            for (uint32_t i = 0; i < frameBytes() / 128 + 2; ++i) {
                putInt8(coded, 127);
                putInt8(coded, uniform(random, 0, 3) * 80);
            }
        }
        odd.bytes = coded;
    } else if (kind <= 7) {
        encoding = encodingRaw;
        odd.bytes = picture;
        odd.bytes.resize(std::size_t(uniform(random, 1, int(picture.size()) + 100)));
    } else if (kind == 8) {
        encoding = uniform(random, 0, 1) ? 0 : 9;
        odd.bytes = picture;
    }
    odd.record.data = odd.bytes.empty() ? nullptr : odd.bytes.data();
    odd.record.size = kind == 9 ? 100 : uint32_t(odd.bytes.size());
    odd.record.encoding = encoding;
    return odd;
}

TEST_F(LayerComposition, recordsOfEveryKindComposeAsTheLiteralStepsDoFrameAfterFrame) {
    Random random(2);
    ComposedAlike composed(random);
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<OddRecord> odd;
        const int count = uniform(random, 1, 10);
        for (int k = 0; k < count; ++k) odd.push_back(oddRecord(random));
        std::vector<const PictureRecord*> layers;
        for (const OddRecord& o : odd) layers.push_back(&o.record);
        composed.compose(layers, random);
        if (HasFatalFailure()) return;
    }
}

// Every kernel of a vector form against the portable one.
#if defined(XKD_HAS_SSE2_PIXELS)
template <typename Vector>
void expectPortableResults() {
    Random random(3);
    buildDefaultPalette();
    // Every colour byte times every frame byte: the identity for floor(x / 255) is exact.
    Bytes frame(256 * 256 * 4), expected;
    for (int l = 0; l < 256; ++l) {
        const uint8_t colour[4] = {0, uint8_t(l), uint8_t(255 - l), uint8_t(l ^ 0x5A)};
        for (int x = 0; x < 256 * 256; ++x) {
            frame[std::size_t(4 * x)] = uint8_t(x);
            frame[std::size_t(4 * x) + 1] = uint8_t(x);
            frame[std::size_t(4 * x) + 2] = uint8_t(x >> 8);
            frame[std::size_t(4 * x) + 3] = uint8_t(x * 7);
        }
        expected = frame;
        Vector::multiplyByColour(frame.data(), colour, 256 * 256);
        PortablePixels::multiplyByColour(expected.data(), colour, 256 * 256);
        ASSERT_EQ(frame, expected) << "colour byte " << l;
    }
    // Spans of every length up to a few vectors, at every offset.
    for (int round = 0; round < 2000; ++round) {
        const uint32_t count = uint32_t(uniform(random, 0, 37));
        Bytes pixels(4 * count + 16), layer(4 * count + 16), indices(count + 4);
        for (uint8_t& b : pixels) b = uint8_t(random());
        for (uint8_t& b : layer) b = uint8_t(random());
        for (uint8_t& b : indices) b = uint8_t(random());
        const uint8_t* colour = defaultPalette() + 4 * uniform(random, 0, 255);
        const std::size_t at = std::size_t(uniform(random, 0, 3));
        const auto both = [&](auto vector, auto portable) {
            Bytes a = pixels, b = pixels;
            vector(a.data() + 4 * at);
            portable(b.data() + 4 * at);
            ASSERT_EQ(a, b) << "round " << round << ", " << count << " pixels";
        };
        const uint8_t* palette = defaultPalette();
        both([&](uint8_t* p) { Vector::fill(p, colour, count); },
             [&](uint8_t* p) { PortablePixels::fill(p, colour, count); });
        both([&](uint8_t* p) { Vector::lookUp(p, indices.data() + at, palette, count); },
             [&](uint8_t* p) { PortablePixels::lookUp(p, indices.data() + at, palette, count); });
        both([&](uint8_t* p) { Vector::multiplyByColour(p, colour, count); },
             [&](uint8_t* p) { PortablePixels::multiplyByColour(p, colour, count); });
        both([&](uint8_t* p) { Vector::multiplyByIndices(p, indices.data() + at, palette, count); },
             [&](uint8_t* p) {
                 PortablePixels::multiplyByIndices(p, indices.data() + at, palette, count);
             });
        both([&](uint8_t* p) { Vector::multiplyByPixels(p, layer.data() + at, count); },
             [&](uint8_t* p) { PortablePixels::multiplyByPixels(p, layer.data() + at, count); });
        if (testing::Test::HasFatalFailure()) return;
    }
}
#endif

#if defined(XKD_HAS_SSE2_PIXELS)
TEST(PixelKernels, theSse2KernelsGiveThePortableKernelsResults) {
    if (!cpuHasSse2()) GTEST_SKIP() << "the processor has no SSE2";
    expectPortableResults<Sse2Pixels>();
}
#endif
#if defined(XKD_HAS_AVX2_PIXELS)
TEST(PixelKernels, theAvx2KernelsGiveThePortableKernelsResults) {
    if (!cpuHasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
    expectPortableResults<Avx2Pixels>();
}
#endif

}  // namespace
