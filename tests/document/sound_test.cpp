/*
 * Checks how a document's sound gets from its chunks into the clip of the slot. Most tests write a
 * sound header chunk and a sound data chunk to a file, load it and compare the slot's clip with
 * the bytes they started from. A picture placed after the sound serves as a probe: it is counted
 * only if the reader left the sound at the right byte. The header's counts must cover the chunks a
 * test wants read, because loading stops once they are reached. The rate code and reset tests work
 * on a bare clip and need no file.
 */
#include "document/sound.h"

#include <gtest/gtest.h>

#include "authoring/chunk_writers.h"
#include "authoring/huffman_encoder.h"
#include "document_fixture.h"

namespace {

class SoundTest : public DocumentTest {
  protected:
    // The sound count comes first here, though headerWith takes it after the picture count. A test
    // that puts a picture behind the sound must pass 1 for pictures, or the body may end before
    // that picture.
    static HeaderFields soundHeaderWith(int sounds, int pictures = 0) {
        return headerWith(13, 0, pictures, sounds);
    }
    static Bytes soundHeader(int tag, const SoundHeaderFields& fields) {
        Bytes out;
        putSoundHeaderChunk(out, tag, fields);
        return out;
    }
    // The declared length is separate from the bytes, so a test can make the two disagree.
    static Bytes soundData(int64_t length, const Bytes& bytes) {
        Bytes out;
        putSoundDataChunk(out, 0, length, bytes);
        return out;
    }
    // Descriptor and picture chunk are joined into one block that a test can append as a single
    // element. The dataSize of 2 matches the two packed bytes, and a successful read adds one
    // owned record.
    static Bytes picture(int number) {
        Bytes descriptor, picture;
        putDescriptorChunk(descriptor, chunkTag::familyDescriptor,
                           {.number = number, .name = "pic", .encoding = 4, .dataSize = 2});
        putPackedPictureChunk(picture, chunkTag::familyPicture, number, 0, Bytes{0x00, 0x7F});
        putBytes(descriptor, picture);
        return descriptor;
    }
};

TEST_F(SoundTest, theFormatByteGivesChannelsSampleBytesAndRate) {
    struct Case {
        int formatByte;
        int channels, sampleBytes, rateCode, rate;
    };
    // 0x95 is binary 10 01 0101, which lines up with 2 channels, 1 byte per sample and rate code
    // 5. 0x63 is 01 10 0011, which lines up with 1 channel, 2 bytes and rate code 3.
    for (const Case c : {Case{0x95, 2, 1, 5, 16490}, Case{0x63, 1, 2, 3, 24585}}) {
        SCOPED_TRACE(c.formatByte);
        const Bytes samples = {1, 2, 3, 4, 5, 6};
        const std::string path = writeChunks(
            soundHeaderWith(1), {soundHeader(chunkTag::soundHeader, {.size = 6,
                                                                     .duration = 0.5f,
                                                                     .syncOffset = 2,
                                                                     .syncTime = 0.25f,
                                                                     .formatByte = c.formatByte}),
                                 soundData(6, samples)});
        ASSERT_EQ(charger(path), "");
        const SoundClip& clip = slot().sound;
        EXPECT_EQ(soundChannels(clip), c.channels);
        EXPECT_EQ(soundSampleBytes(clip), c.sampleBytes);
        EXPECT_EQ(soundRateCode(clip), c.rateCode);
        EXPECT_EQ(soundSampleRate(clip), c.rate);
        EXPECT_EQ(clip.duration, 0.5f);
        EXPECT_EQ(clip.syncOffset, 2);
        EXPECT_EQ(clip.syncTime, 0.25f);
        // The size has to be right before the next line builds a range from the data pointer.
        ASSERT_EQ(clip.size, 6);
        EXPECT_EQ(Bytes(clip.data, clip.data + clip.size), samples);
    }
}

TEST_F(SoundTest, plainSamplesAreReadToTheHeadersSizeWhateverTheLengthSays) {
    // L claims 9999 bytes: the reader takes size bytes and the next chunk is still in step.
    const std::string path =
        writeChunks(soundHeaderWith(1, 1), {soundHeader(chunkTag::soundHeader, {.size = 4}),
                                            soundData(9999, {9, 8, 7, 6}), picture(0)});
    ASSERT_EQ(charger(path), "");
    ASSERT_EQ(slot().sound.size, 4);
    EXPECT_EQ(Bytes(slot().sound.data, slot().sound.data + 4), (Bytes{9, 8, 7, 6}));
    // A reader that moved on by the claimed 9999 bytes would have passed the end of the file and
    // missed this picture.
    EXPECT_EQ(ownedRecords(0), 1);
}

TEST_F(SoundTest, aPackedSoundIsHuffmanDecodedThenDeltaDecoded) {
    Bytes samples;
    // A sawtooth from 108 to 147: neighbouring samples differ by 1, or by -39 where it wraps, so
    // the deltas take few distinct values.
    for (int i = 0; i < 3000; ++i) samples.push_back(static_cast<uint8_t>(128 + (i % 40) - 20));
    // Packing runs in the reverse order of loading: deltas first, then the Huffman code.
    const Bytes packed = huffmanPack(deltaEncode(samples));
    const std::string path =
        writeChunks(soundHeaderWith(1, 1),
                    {soundHeader(chunkTag::soundHeaderPacked, {.size = 3000, .compressed = 1}),
                     soundData(static_cast<int64_t>(packed.size()), packed), picture(0)});
    ASSERT_EQ(charger(path), "");
    ASSERT_EQ(slot().sound.size, 3000);
    EXPECT_EQ(Bytes(slot().sound.data, slot().sound.data + 3000), samples);
    EXPECT_EQ(ownedRecords(0), 1);
}

TEST_F(SoundTest, aPackedBlockShorterThanItsSizeLeavesSilenceNotStaleBytes) {
    // The block decodes 2 of the 6 bytes its header promises; the rest of the clip reads as 0
    // before the delta decoding carries the last sample on.
    const Bytes packed = huffmanPack({5, 1});
    const std::string path = writeChunks(
        soundHeaderWith(1), {soundHeader(chunkTag::soundHeaderPacked, {.size = 6, .compressed = 1}),
                             soundData(static_cast<int64_t>(packed.size()), packed)});
    ASSERT_EQ(charger(path), "");
    ASSERT_EQ(slot().sound.size, 6);
    // The deltas 5, 1, 0, 0, 0, 0 add up to 5, 6, 6, 6, 6, 6. A leftover byte in place of a zero
    // would shift every sample after it.
    EXPECT_EQ(Bytes(slot().sound.data, slot().sound.data + 6), (Bytes{5, 6, 6, 6, 6, 6}));
}

TEST_F(SoundTest, rateCodesTakeTheFirstRowAtLeastTheirOwn) {
    // Codes without a row of their own share the next one's rate: 6 gives the 12292 of 7, and 8
    // gives the 9834 of 9.
    const int expected[16] = {49170, 49170, 33880, 24585, 20770, 16490, 12292, 12292,
                              9834,  9834,  8195,  8195,  8195,  8195,  8195,  8195};
    for (int code = 0; code < 16; ++code) {
        SoundClip clip{};
        clip.format = makeSoundFormat(1, 1, code);
        EXPECT_EQ(soundSampleRate(clip), expected[code]) << "rate code " << code;
    }
}

TEST_F(SoundTest, aResetClipIsEmptyStereoBytesAt16490) {
    SoundClip clip;
    resetSoundClip(&clip);
    EXPECT_EQ(clip.data, nullptr);
    EXPECT_EQ(clip.size, 0);
    EXPECT_EQ(clip.syncOffset, 0);
    EXPECT_EQ(clip.duration, 0.0f);
    // The same format that byte 0x95 gives in the first test.
    EXPECT_EQ(soundChannels(clip), 2);
    EXPECT_EQ(soundSampleBytes(clip), 1);
    EXPECT_EQ(soundSampleRate(clip), 16490);
}

TEST_F(SoundTest, soundMemoryThatCannotBeHadReports601AndLoadingGoesOn) {
    struct Case {
        const char* what;
        Bytes header;
        Bytes data;
        long failingAllocation;  // counted from the chunk 20 read (0: none injected)
        int32_t size;            // the size the header declares
    };
    const Bytes packed = huffmanPack(deltaEncode({1, 2, 3}));
    const Case cases[] = {
        {"no memory for the samples", soundHeader(chunkTag::soundHeader, {.size = 3}),
         soundData(3, {1, 2, 3}), 1, 3},
        {"no memory for the packed bytes",
         soundHeader(chunkTag::soundHeaderPacked, {.size = 3, .compressed = 1}),
         soundData(static_cast<int64_t>(packed.size()), packed), 2, 3},
        {"a negative size", soundHeader(chunkTag::soundHeader, {.size = -5}), soundData(0, {}), 0,
         -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sound comes first, so the descriptor table is the only allocation before it.
        const std::string path = writeChunks(soundHeaderWith(1, 1), {c.header, c.data, picture(0)});
        // Slot 0 is freed so that the load below gets it again, as the check for slot 0 requires.
        unloadDocument(0);
        clearMessage();
        // The added 1 stands for the descriptor table: case 1 fails the second allocation of the
        // load, case 2 the third.
        if (c.failingAllocation != 0) failAllocation(1 + c.failingAllocation);
        const int loaded = loadedSlot(path.c_str());
        // Injection is switched off before the first ASSERT, which could otherwise leave the test
        // with it still armed.
        failAllocation(0);
        ASSERT_EQ(loaded, 0);
        EXPECT_EQ(lastReport().code, 601);
        EXPECT_EQ(slot().sound.data, nullptr);
        EXPECT_EQ(slot().sound.size, 0);
        // The sound's bytes were passed over: the picture after it is still read.
        EXPECT_EQ(ownedRecords(0), 1);
        // The account names the sound that could not be held, and nothing else.
        EXPECT_EQ(accountOfLastBody().soundNotHeld, c.size);
        EXPECT_FALSE(accountOfLastBody().stop.has_value());
        EXPECT_FALSE(accountOfLastBody().soundUnread);
    }
}

TEST_F(SoundTest, aLaterSoundReplacesTheEarlierOne) {
    // The header announces two sounds, so reading goes on past the first pair of chunks.
    const std::string path =
        writeChunks(soundHeaderWith(2),
                    {soundHeader(chunkTag::soundHeader, {.size = 2}), soundData(2, {1, 2}),
                     soundHeader(chunkTag::soundHeader, {.size = 3}), soundData(3, {7, 8, 9})});
    ASSERT_EQ(charger(path), "");
    ASSERT_EQ(slot().sound.size, 3);
    EXPECT_EQ(slot().sound.data[0], 7);
}

}  // namespace
