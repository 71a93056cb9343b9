// xkd info --sheets and xkd sound: what the tool reads of a loaded document, and the sound clip or
// a sheet's window of it as a WAV file.
#include "../export/player_fixture.h"

namespace {

// Runs the built tool as a separate process on documents written from specs and compares its exit
// status, JSON, text and WAV files with known values. The info test reads one document twice,
// whole and then without its last volume. The sound test also loads each document into the test
// process, so that the samples the library gives can be set against those decoded from the tool's
// file. Documents go into one temporary folder and outputs into another, which lets the failure
// test count what a refused run leaves behind.
class ContentsAndSound : public MovieTest {};

TEST_F(ContentsAndSound, infoListsTheSheetsPicturesSoundAndVolumesEachPresentOrMissing) {
    DocumentSpec doc = playerDocument();
    doc.volumeSize = 40000;  // the pictures and the sound spread over several volumes
    const std::vector<std::string> volumes = writeDocument(doc, documents.path());
    // With fewer volumes the picture and sound chunks might not be split, and removing the last
    // one below would prove less.
    ASSERT_GE(volumes.size(), 3u);
    const ToolRun whole = runTool(XKD_CLI_PATH, {"info", volumes[0], "--sheets", "--json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto info = nlohmann::json::parse(whole.out);
    EXPECT_EQ(info["sheets"], 1);  // the header's keys stay
    ASSERT_EQ(info["sheetList"].size(), 1u);
    const nlohmann::json sheet = info["sheetList"][0];
    EXPECT_EQ(sheet["frames"], 12);
    EXPECT_EQ(sheet["layers"], 3);
    EXPECT_EQ(sheet["rate"], 10);
    EXPECT_DOUBLE_EQ(sheet["duration"].get<double>(), 1.2);
    EXPECT_EQ(sheet["runs"], 9);
    EXPECT_EQ(sheet["distinctPictures"], 6);
    EXPECT_EQ(sheet["syncFrame"], 6);
    EXPECT_EQ(info["pictureList"]["count"], 6);
    EXPECT_EQ(info["pictureList"]["sizes"], nlohmann::json({{"320x240", 6}}));
    const nlohmann::json sound = info["sound"];
    EXPECT_EQ(sound["present"], true);
    EXPECT_EQ(sound["rate"], 16490);
    EXPECT_EQ(sound["bits"], 16);
    EXPECT_EQ(sound["channels"], 2);
    EXPECT_DOUBLE_EQ(sound["duration"].get<double>(), 2.0);
    EXPECT_EQ(sound["syncOffset"], 16490);
    // The offset counts bytes: 16490 bytes at 4 bytes per stereo 16-bit frame is 4122.5 frames,
    // which at 16490 frames a second is 0.25 s.
    EXPECT_DOUBLE_EQ(sound["syncTime"].get<double>(), 0.25);
    ASSERT_EQ(info["volumes"].size(), volumes.size());
    for (const auto& v : info["volumes"]) EXPECT_EQ(v["present"], true);

    // Without its last volume the document ends early, and info says which volume is missing.
    std::filesystem::remove(volumes.back());
    const ToolRun cut = runTool(XKD_CLI_PATH, {"info", volumes[0], "--sheets", "--json"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const auto cutInfo = nlohmann::json::parse(cut.out);
    // The removed volume must still have its entry, so the list keeps its length and the last
    // entry carries the absence.
    ASSERT_EQ(cutInfo["volumes"].size(), volumes.size());
    EXPECT_EQ(cutInfo["volumes"].back()["name"],
              std::filesystem::path(volumes.back()).filename().string());
    EXPECT_EQ(cutInfo["volumes"].back()["present"], false);
    const ToolRun text = runTool(XKD_CLI_PATH, {"info", volumes[0], "--sheets"});
    EXPECT_NE(text.out.find("sheet 0     12 frames, 3 layers, 10 frames/s, 1.200 s, 9 runs, 6"
                            " distinct pictures"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(" missing\n"), std::string::npos) << text.out;
}

// Has the decoder convert to signed 16-bit whatever the file holds, so an 8-bit clip can be
// compared with the same kind of vector as a 16-bit one. The copy takes the host to be
// little-endian.
std::vector<int16_t> wavSamples(const std::string& wav) {
    const Bytes bytes = decodeStream(wav, 0, {"-f", "s16le"});
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST_F(ContentsAndSound, soundWritesTheWholeClipOrTheSheetsWindowSampleForSample) {
    DocumentSpec eightBit = playerDocument();
    eightBit.fileName = "EIGHT.KD";
    eightBit.sound->channels = 1;
    eightBit.sound->sampleBytes = 1;
    // One-byte mono samples at 16490 a second: 32980 of them last 2 s, as long as the stereo clip.
    eightBit.sound->samples.resize(16490 * 2);
    struct Case {
        const char* what;
        DocumentSpec doc;
        bool window;
        int channels, rate;
        const char* codec;
    };
    const Case cases[] = {
        {"the whole 16-bit stereo clip", playerDocument(), false, 2, 16490, "pcm_s16le"},
        {"sheet 0's window of it", playerDocument(), true, 2, 16490, "pcm_s16le"},
        {"an 8-bit window, unsigned in the file", eightBit, true, 1, 16490, "pcm_u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.doc);
        SoundClip& clip = documentSlot(0)->sound;
        const SoundWindow window = sheetSoundWindow(sheet(0), clip);
        // The window's start and end, like the clip's data, are positions in the loaded sound, so
        // both cases use one conversion and differ just in the range.
        const std::vector<int16_t> expected =
            c.window ? soundSamples(clip, window.start, window.end)
                     : soundSamples(clip, clip.data, clip.data + clip.size);
        // Two empty vectors would compare equal and hide a tool that wrote no sound.
        ASSERT_FALSE(expected.empty());
        const std::string path = writeDocument(c.doc, documents.path()).front();
        const std::string wav = work.file("clip.wav");
        // The cases share clip.wav, so from the second case on the tool needs leave to replace it.
        std::vector<std::string> args = {"sound", path, "-o", wav, "--overwrite"};
        if (c.window) args.insert(args.end(), {"--sheet", "0"});
        const ToolRun run = runTool(XKD_CLI_PATH, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Probe p = probe(wav);
        EXPECT_EQ(p.streams[0]["codec_name"], c.codec);
        EXPECT_EQ(p.streams[0]["channels"], c.channels);
        EXPECT_EQ(p.streams[0]["sample_rate"], std::to_string(c.rate));
        EXPECT_TRUE(wavSamples(wav) == expected);
    }
}

TEST_F(ContentsAndSound, soundFailsClearlyAndLeavesWhatWasThere) {
    DocumentSpec silent = blockDocument({3});
    silent.sheets.push_back(sheetOf(1, {0, 0}));
    silent.fileName = "SILENT.KD";
    const std::string quiet = writeDocument(silent, documents.path()).front();
    const std::string loud = writeDocument(playerDocument(), documents.path()).front();
    const std::string existing = work.file("kept.wav");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the tool runs.
    std::ofstream(existing) << "kept";
    // Status 1 is for a well-formed request that cannot be met: no sound, no such sheet, or an
    // output that exists. Status 2 is for wrong usage: no output named, or the document itself as
    // output, which is refused even with -y.
    const struct {
        std::vector<std::string> args;
        int status;
    } failures[] = {
        {{"sound", quiet, "-o", work.file("a.wav")}, 1},
        {{"sound", loud, "-o", work.file("b.wav"), "--sheet", "2"}, 1},
        {{"sound", loud, "-o", existing}, 1},
        {{"sound", loud, "-o", loud, "-y"}, 2},
        {{"sound", loud}, 2},
    };
    for (const auto& f : failures) {
        const ToolRun run = runTool(XKD_CLI_PATH, f.args);
        EXPECT_EQ(run.status, f.status) << run.err;
        EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(wholeFileBytes(existing), Bytes({'k', 'e', 'p', 't'}));
    // Just kept.wav may remain: a partial a.wav or b.wav, or a temporary file, would raise the
    // count.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(work.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u);
}

}  // namespace
