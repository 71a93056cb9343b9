// The tuned coder and decoders (word-at-a-time scans, memset and memcpy runs, merged repeats)
// against the plain versions of run_length_reference.h, on encoded pictures and on random
// input, well-formed or not: every byte of the target and of the record must agree.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "authoring/bytes.h"
#include "authoring/picture_encoders.h"
#include "pictures/run_length.h"
#include "run_length_reference.h"

namespace {

using Random = std::mt19937;

int uniform(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// A picture of runs and stretches of differing bytes, with values from a small alphabet so that
// neighbouring runs often share their value, the case the merged repeats handle.
Bytes runsAndLiterals(Random& random, std::size_t size, int alphabet) {
    Bytes picture;
    while (picture.size() < size) {
        const int kind = uniform(random, 0, 9);
        const int length = kind < 5 ? uniform(random, 1, 300) : uniform(random, 1, 12);
        const uint8_t value = uint8_t(uniform(random, 0, alphabet - 1) * 37);
        for (int i = 0; i < length && picture.size() < size; ++i) {
            picture.push_back(kind < 7 ? value : uint8_t(uniform(random, 0, 255)));
        }
    }
    return picture;
}

// Flat areas and outlines, as cels are drawn: lines of runs that shift from line to line.
Bytes drawnPicture(Random& random, int width, int height) {
    Bytes picture(std::size_t(width) * height, 0);
    for (int shape = 0; shape < 6; ++shape) {
        const int cx = uniform(random, 0, width - 1), cy = uniform(random, 0, height - 1);
        const int rx = uniform(random, 4, width / 2), ry = uniform(random, 4, height / 2);
        const uint8_t fill = uint8_t(uniform(random, 1, 254));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
                const double r = dx * dx + dy * dy;
                if (r <= 1.0) picture[std::size_t(y) * width + x] = r > 0.8 ? 255 : fill;
            }
        }
    }
    return picture;
}

std::optional<Bytes> coded(int32_t (*coder)(const uint8_t*, uint8_t*, int32_t), const Bytes& in) {
    Bytes out(in.size() + 1, 0xEE);
    const int32_t r = coder(in.data(), out.data(), int32_t(in.size()));
    if (r <= 0) return std::nullopt;
    out.resize(std::size_t(r));
    return out;
}

void expectSameCoding(const Bytes& picture) {
    EXPECT_EQ(coded(compressPicture, picture), coded(reference::compressPicture, picture));
}

TEST(RunLengthEquivalence, theCoderCodesLikeThePlainCoder) {
    Random random(1);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::size_t size = std::size_t(uniform(random, 1, round < 200 ? 64 : 5000));
        expectSameCoding(runsAndLiterals(random, size, uniform(random, 1, 6)));
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        expectSameCoding(drawnPicture(random, 320, 240));
        Bytes noise(std::size_t(uniform(random, 2, 3000)));
        for (uint8_t& b : noise) b = uint8_t(uniform(random, 0, 3));
        expectSameCoding(noise);
    }
    // Codings around the n - 1 limit: runs of 2 between literals cost their bytes exactly.
    for (std::size_t n = 2; n < 40; ++n) {
        SCOPED_TRACE(n);
        for (int pattern = 0; pattern < 8; ++pattern) {
            Bytes picture(n);
            for (std::size_t i = 0; i < n; ++i)
                picture[i] = uint8_t((i + pattern) / (1 + pattern % 3));
            expectSameCoding(picture);
        }
    }
}

PictureRecord recordFor(int32_t encoding, Bytes& stream, int64_t area) {
    PictureRecord r{};
    r.data = stream.empty() ? nullptr : stream.data();
    r.size = uint32_t(stream.size());
    r.encoding = encoding;
    r.width = int32_t(area);
    r.height = 1;
    r.depth = 8;
    return r;
}

// Decodes the stream with both decoders into targets of `capacity` bytes holding the same
// bytes beforehand, and compares targets and records.
void expectSameDecoding(int32_t encoding, Bytes stream, int64_t area, uint32_t capacity,
                        Random& random) {
    Bytes before(capacity);
    for (uint8_t& b : before) b = uint8_t(uniform(random, 0, 255));
    Bytes tuned = before, plain = before;
    const PictureRecord record = recordFor(encoding, stream, area);
    const uint32_t tunedSize = decodePicture(record, tuned.data(), capacity);
    const uint32_t plainSize = reference::decodePicture(record, plain.data(), capacity);
    ASSERT_EQ(tuned, plain);
    EXPECT_EQ(tunedSize, plainSize);
}

constexpr int32_t decodedCodes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};

TEST(RunLengthEquivalence, everyDecoderDecodesEncodedPicturesLikeThePlainDecoder) {
    ASSERT_EQ(setDisplayMode(0), 0);
    Random random(2);
    for (int round = 0; round < 12; ++round) {
        const Bytes picture =
            round % 2 == 0 ? drawnPicture(random, 320, 240) : runsAndLiterals(random, 320 * 240, 3);
        for (int32_t code : decodedCodes) {
            SCOPED_TRACE(testing::Message() << "round " << round << " code " << code);
            Bytes stream = encodePicture(code, picture);
            expectSameDecoding(code, stream, int64_t(picture.size()), frameBytes(), random);
            // The same stream into a target that ends inside the picture.
            expectSameDecoding(code, stream, int64_t(picture.size()),
                               uint32_t(uniform(random, 1, int(picture.size()))), random);
        }
    }
    releaseFrameBuffers();
}

// A stream of records of the coding's unit: repeats and literals of random lengths, values from
// a small alphabet so that repeats of one value follow one another, and now and then a control
// of 0, a control of the wrong sign or a record cut short at the end.
Bytes randomStream(Random& random, int32_t code) {
    const int unit = code == 1 || code == 3 || code == 6 || code == 8 ? 2 : code == 0 ? 4 : 1;
    const bool fill = code == 3 || code == 4 || code == 8 || code == 9;
    Bytes stream;
    const auto unitValue = [&] {
        const int v = uniform(random, 0, 2);
        for (int b = 0; b < unit; ++b) stream.push_back(uint8_t(v * 0x41 + b));
    };
    const auto control = [&](int value) {
        if (unit == 1) {
            putInt8(stream, value);
        } else {
            putInt16(stream, value);
        }
    };
    if (fill || code == 0) unitValue();
    const int records = uniform(random, 0, 40);
    const int longest = unit == 1 ? 128 : uniform(random, 0, 3) == 0 ? 32768 : 300;
    bool repeat = uniform(random, 0, 1) == 0;
    for (int r = 0; r < records; ++r) {
        if (code == 0) {
            unitValue();
            continue;
        }
        if (code != 8) repeat = uniform(random, 0, 1) == 0;
        const int odd = uniform(random, 0, 30);
        if (repeat) {
            const int copies = uniform(random, fill ? 1 : 2,
                                       std::min(longest, uniform(random, 0, 1) ? 6 : longest));
            control(odd == 0 ? 0 : odd == 1 ? -1 : copies - 1);
            if (!fill) unitValue();
        } else {
            const int count = uniform(random, 1, std::min(longest, 20));
            control(odd == 0 ? 0 : -count);
            for (int i = 0; i < count; ++i) {
                for (int b = 0; b < unit; ++b) stream.push_back(uint8_t(uniform(random, 0, 255)));
            }
        }
        repeat = !repeat;
    }
    if (!stream.empty() && uniform(random, 0, 3) == 0) {
        stream.resize(
            stream.size() -
            std::size_t(uniform(random, 1, int(std::min<std::size_t>(stream.size(), 5)))));
    }
    return stream;
}

TEST(RunLengthEquivalence, everyDecoderDecodesRandomStreamsLikeThePlainDecoder) {
    ASSERT_EQ(setDisplayMode(0), 0);
    Random random(3);
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
        for (int round = 0; round < 1500; ++round) {
            SCOPED_TRACE(testing::Message() << "code " << code << " round " << round);
            Bytes stream = randomStream(random, code);
            const uint32_t capacity = uint32_t(uniform(random, 1, round % 10 == 0 ? 70000 : 3000));
            const int64_t area = uniform(random, 0, 4) == 0
                                     ? uniform(random, -8, int(capacity) + 64)
                                     : int64_t(capacity) - uniform(random, 0, 8);
            expectSameDecoding(code, stream, area, capacity, random);
            if (HasFatalFailure()) return;
        }
    }
    releaseFrameBuffers();
}

TEST(RunLengthEquivalence, storedPicturesUnpackLikeThePlainUnpacker) {
    Random random(4);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const int32_t encoding = round % 5 == 0 ? uniform(random, 0, 14) : round % 5 == 1 ? 13 : 2;
        Bytes stream = encoding == 13
                           ? runsAndLiterals(random, std::size_t(uniform(random, 0, 500)), 4)
                           : randomStream(random, 2);
        const uint32_t capacity = uint32_t(uniform(random, 1, 3000));
        Bytes before(capacity);
        for (uint8_t& b : before) b = uint8_t(uniform(random, 0, 255));
        Bytes tuned = before, plain = before;
        const PictureRecord r = recordFor(encoding, stream, 0);
        EXPECT_EQ(unpackStoredPicture(r, tuned.data(), capacity),
                  reference::unpackStoredPicture(r, plain.data(), capacity));
        ASSERT_EQ(tuned, plain);
    }
}

}  // namespace
