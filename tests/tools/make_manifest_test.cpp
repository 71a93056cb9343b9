// Manifests that cannot be made into a document: one clear message that names the field, exit
// status 1, and no document (nor any temporary file) left behind, even where one existed before.
#include <string>
#include <vector>

#include "make_fixture.h"

namespace make_test {
namespace {

// Files every case may name: a display-size picture, one that is too large, a colour picture,
// one of 17 grey levels, WAV sounds of 8, 16 and 24 bits, of 3 channels and of 33 samples per
// second. (A FIFO named for a picture is in make_manifest_posix_test.cpp.)
void writeInputs(const TemporaryDirectory& dir) {
    // As large as the reason texts allow for display mode 0 (320 × 240), so this picture is
    // accepted and a case that uses it fails for another reason. Its pure blue is the colour the
    // cases with family "red" or "pink" start from.
    writePng(dir.file("sky.png"), Picture(320, 240, Rgb{0, 0, 255}));
    // One column over the 320 limit, with a height well inside it, so that width alone is at
    // fault.
    writePng(dir.file("wide.png"), Picture(321, 10));
    // 201 lines break the 200-line limit of chunk 19 but would still fit the 240 lines of display
    // mode 0.
    writePng(dir.file("tall.png"), Picture(10, 201));
    Picture colour(16, 16);
    // The one pixel that is not white. Its x and y differ, so a message that swapped them would
    // not match the expected "x 5, y 7".
    colour.at(5, 7) = Rgb{200, 10, 10};
    writePng(dir.file("colour.png"), colour);
    Picture levels(17, 1);
    for (int x = 0; x < 17; ++x) {
        // The values run 0, 15, 30 up to 16 * 15 = 240: 17 different greys that all fit a byte,
        // with pure white (255) not among them.
        const auto v = static_cast<uint8_t>(x * 15);
        levels.at(x, 0) = Rgb{v, v, v};
    }
    writePng(dir.file("levels.png"), levels);
    writeWholeFile(dir.file("notpng.png"), "not a picture");
    // 1649 one-byte samples at 16490 per second last 0.1 s. A syncTime of 0.2 therefore lies past
    // the end, and a syncOffset of 1650 is one more than the byte count. 0x80 is the middle value
    // of unsigned 8-bit samples, that is, silence.
    writeBytes(dir.file("tune.wav"), wavBytes(16490, 1, 8, Bytes(1649, 0x80)));
    // Three bytes a sample, so the data again holds 1649 whole samples and the sample width is
    // what the tool has to refuse.
    writeBytes(dir.file("deep.wav"), wavBytes(16490, 1, 24, Bytes(3 * 1649, 0)));
    // A frame is 3 channels of 2 bytes, hence 6 bytes for each of the 100 frames.
    writeBytes(dir.file("three.wav"), wavBytes(16490, 3, 16, Bytes(6 * 100, 0)));
    // One second of 16-bit mono: 33 samples of 2 bytes. The file is well formed; its rate is below
    // the 4000 that the message gives as the lowest.
    writeBytes(dir.file("slow.wav"), wavBytes(33, 1, 16, Bytes(2 * 33, 0)));
}

// One row of the table below: a manifest with a single fault and what the error line must say
// about it. The field is matched exactly at the start of the message, the reason anywhere in it.
struct BadManifest {
    // Shown by SCOPED_TRACE when the case fails, to tell the rows of the one test apart.
    const char* fault;
    std::string manifest;
    // Empty when the fault belongs to the text as a whole, as for input that is not JSON; the
    // message then has no field part.
    const char* field;   // the field the message names
    const char* reason;  // a part of the message's reason
};

// Defined above the table because namespace-scope objects of one file are initialised in order of
// definition, and the table's initialiser already reads this string, both directly and through
// withFrames.
const std::string sky = R"({"name": "sky", "file": "sky.png"})";

// `picture` may be several objects joined by commas, as in the case of two pictures of one name.
// `rest` follows the closing bracket of the list, so it must bring its own leading comma.
std::string withPicture(const std::string& picture, const std::string& rest = "") {
    return "{\"pictures\": [" + picture + "]" + rest + "}";
}

// `frames` is the inside of the frame list, so each frame keeps its own brackets: ["sky"] becomes
// "frames": [["sky"]]. Passing a bare "sky" gives a frame that is a name, which one case relies
// on.
std::string withFrames(const std::string& frames) {
    return withPicture(sky, ", \"sheets\": [{\"frames\": [" + frames + "]}]");
}

// `header` is put before the sound field and must end with a comma when it is given, as in
// "header": {"version": 5}, followed by the sound.
std::string withSound(const std::string& sound, const std::string& header = "") {
    return "{" + header + "\"sound\": " + sound + "}";
}

const std::vector<BadManifest> badManifests = {
    {"a picture file that is missing", withPicture(R"({"name": "a", "file": "none.png"})"),
     "pictures[0].file", "none.png cannot be read as a PNG"},
    {"a file that is not a PNG", withPicture(R"({"name": "a", "file": "notpng.png"})"),
     "pictures[0].file", "cannot be read as a PNG"},
    {"a picture wider than the display", withPicture(R"({"name": "a", "file": "wide.png"})"),
     "pictures[0].file", "is 321 × 10; a picture of display mode 0 is at most 320 × 240"},
    {"a legacy picture taller than 200 lines",
     withPicture(R"({"name": "a", "file": "tall.png", "chunk": 19})"), "pictures[0].file",
     "is 10 × 201; a chunk 19 picture is at most 320 × 200"},
    {"a legacy picture in colour",
     withPicture(R"({"name": "a", "file": "colour.png", "chunk": 22})"), "pictures[0].file",
     "the pixel at x 5, y 7 is the colour (200, 10, 10)"},
    {"a legacy picture of 17 grey levels",
     withPicture(R"({"name": "a", "file": "levels.png", "chunk": 21})"), "pictures[0].file",
     "18 grey levels"},
    {"a two-plane picture of more than 4 grey levels",
     withPicture(R"({"name": "a", "file": "levels.png", "chunk": 21, "depth": 2})"),
     "pictures[0].file", "holds at most 4"},
    {"a frame of 11 layers",
     withFrames(R"(["sky", "sky", "sky", "sky", "sky", "sky", "sky", "sky", "sky", "sky", "sky"])"),
     "sheets[0].frames[0]", "11 layers; a frame holds at most 10"},
    {"a repeated frame of 11 layers",
     withFrames(
         R"(["sky"], {"layers": [null, null, null, null, null, null, null, null, null, null, "sky"], "repeat": 2})"),
     "sheets[0].frames[1].layers", "11 layers"},
    {"an unknown picture name", withFrames(R"(["sky", "skye"])"), "sheets[0].frames[0][1]",
     "no picture is named \"skye\""},
    {"a WAV of 24 bits", withSound(R"({"file": "deep.wav"})"), "sound.file",
     "deep.wav has 24-bit samples"},
    {"a WAV of 3 channels", withSound(R"({"file": "three.wav"})"), "sound.file", "has 3 channels"},
    {"a WAV that is missing", withSound(R"({"file": "gone.wav"})"), "sound.file",
     "gone.wav cannot be read as a WAV file"},
    {"a sound in a version 5 document",
     withSound(R"({"file": "tune.wav"})", R"("header": {"version": 5}, )"), "sound",
     "a version 5 document has no sound"},
    {"a sync time beyond the sound", withSound(R"({"file": "tune.wav", "syncTime": 0.2})"),
     "sound.syncTime", "lies beyond the end of the sound"},
    {"a sync offset beyond the sound", withSound(R"({"file": "tune.wav", "syncOffset": 1650})"),
     "sound.syncOffset", "1650 lies beyond the sound's 1649 bytes"},
    {"a rate the format lacks", withSound(R"({"file": "tune.wav", "rate": 44100})"), "sound.rate",
     "44100 is not a sample rate of the format"},
    {"not JSON", "{\"pictures\": [", "", "not a JSON text"},
    {"a misspelt field", R"({"pictures": [], "sheet": []})", "sheet", "unknown field"},
    {"a misspelt picture field", withPicture(R"({"name": "a", "file": "sky.png", "encodng": 2})"),
     "pictures[0].encodng", "unknown field"},
    {"an unknown version", R"({"header": {"version": 6}})", "header.version",
     "6 is not a version xkd writes"},
    {"a title too long for version 5", R"({"header": {"version": 5, "title": "Eightchr"}})",
     "header.title", "at most 7 characters"},
    {"a title with a character Windows-1252 lacks", R"({"header": {"title": "ŀ"}})", "header.title",
     "only the characters of Windows-1252"},
    {"a title with a control character Windows-1252 lacks", R"({"header": {"title": "\u0080"}})",
     "header.title", "only the characters of Windows-1252"},
    {"a date of letters for separators", R"({"header": {"date": "12x26y2026"}})", "header.date",
     "not a date of the form YYYY-MM-DD, or MM/DD/YYYY"},
    {"a date with a short year", R"({"header": {"date": "26-12-26"}})", "header.date",
     "not a date of the form"},
    {"the 31st of February", R"({"header": {"date": "2026-02-31"}})", "header.date",
     "\"2026-02-31\" is no day of the calendar"},
    {"the 29th of February of a common year", R"({"header": {"date": "02/29/2026"}})",
     "header.date", "no day of the calendar"},
    {"month 13", R"({"header": {"date": "2026-13-01"}})", "header.date", "no day of the calendar"},
    {"day 0", R"({"header": {"date": "2026-12-00"}})", "header.date", "no day of the calendar"},
    {"a date written day first", R"({"header": {"date": "22/12/2026"}})", "header.date",
     "month first; read day first it would be 2026-12-22"},
    {"an hour past 23", R"({"header": {"time": "24:00"}})", "header.time", "HH:MM"},
    {"a display mode in a version 7 header", R"({"header": {"version": 7, "displayMode": 2}})",
     "header.displayMode", "only a version 13 header"},
    {"a display mode outside 0 to 4", R"({"header": {"displayMode": 5}})", "header.displayMode",
     "5 lies outside 0 to 4"},
    {"a picture without a name", withPicture(R"({"file": "sky.png"})"), "pictures[0].name",
     "needs a name"},
    {"two pictures of one name", withPicture(sky + "," + sky), "pictures[1].name",
     "\"sky\" already names pictures[0]"},
    {"an unknown chunk", withPicture(R"({"name": "a", "file": "sky.png", "chunk": 23})"),
     "pictures[0].chunk", "23 is not a picture chunk"},
    {"an unknown family", withPicture(R"({"name": "a", "file": "sky.png", "family": "pink"})"),
     "pictures[0].family", "\"pink\" is not a colour family"},
    {"a family for a legacy chunk",
     withPicture(R"({"name": "a", "file": "sky.png", "chunk": 21, "family": "red"})"),
     "pictures[0].family", "a colour family needs chunk 24"},
    {"an encoding that decodes nothing",
     withPicture(R"({"name": "a", "file": "sky.png", "family": "red", "encoding": 5})"),
     "pictures[0].encoding", "5 is not an encoding of this picture"},
    {"a mapped picture in a run-length family of its own",
     withPicture(R"({"name": "a", "file": "sky.png", "encoding": 7})"), "pictures[0].encoding",
     "2 or 13"},
    {"an encoding for chunk 19",
     withPicture(R"({"name": "a", "file": "sky.png", "chunk": 19, "encoding": 2})"),
     "pictures[0].encoding", "have a plane coding of their own"},
    {"a packed chunk 21",
     withPicture(R"({"name": "a", "file": "sky.png", "chunk": 21, "packing": "huffman"})"),
     "pictures[0].packing", "cannot be packed"},
    {"an unknown packing", withPicture(R"({"name": "a", "file": "sky.png", "packing": "zip"})"),
     "pictures[0].packing", "\"zip\" is not a packing"},
    {"depth for chunk 24", withPicture(R"({"name": "a", "file": "sky.png", "depth": 2})"),
     "pictures[0].depth", "only chunk 21"},
    {"a sheet number beyond 2",
     withPicture(sky, R"(, "sheets": [{"number": 3, "frames": [["sky"]]}])"), "sheets[0].number",
     "3 lies outside 0 to 2"},
    {"one sheet number twice",
     withPicture(sky, R"(, "sheets": [{"frames": [["sky"]]}, {"number": 0, "frames": [["sky"]]}])"),
     "sheets[1].number", "sheet 0 is given twice"},
    {"four sheets", withPicture(sky, R"(, "sheets": [{}, {}, {}, {}])"), "sheets", "at most 3"},
    {"a rate of 0", withPicture(sky, R"(, "sheets": [{"rate": 0, "frames": [["sky"]]}])"),
     "sheets[0].rate", "0 lies outside 1 to 600"},
    {"a sheet without frames", withPicture(sky, R"(, "sheets": [{"frames": []}])"),
     "sheets[0].frames", "at least one frame"},
    {"a thousand frames", withFrames(R"({"layers": ["sky"], "repeat": 999}, ["sky"])"),
     "sheets[0].frames[1]", "1000 frames here; a sheet holds at most 999"},
    {"a repeat of 0", withFrames(R"({"layers": ["sky"], "repeat": 0})"),
     "sheets[0].frames[0].repeat", "0 lies outside 1 to 999"},
    {"a frame that is a name", withFrames(R"("sky")"), "sheets[0].frames[0]",
     "a frame is a list of picture names"},
    {"a name that is a number", withFrames(R"([7])"), "sheets[0].frames[0][0]",
     "a text is needed, not a number"},
    {"a volume size of 0", R"({"volumeSize": 0})", "volumeSize", "0 lies outside 1"},
    {"a number beyond a double", R"({"volumeSize": 1e400})", "volumeSize", "beyond what a number"},
    {"a number beyond a double in a list", withFrames(R"(["sky"], [1e400])"),
     "sheets[0].frames[1][0]", "beyond what a number"},
    {"a WAV of 33 samples per second", withSound(R"({"file": "slow.wav"})"), "sound.file",
     "has 33 samples per second; xkd takes 4000 or more"},
};

// The cases share one folder and are compared with one listing taken at the start, so a file left
// by one case also fails those after it. The checks in the loop are EXPECTs, which lets the
// remaining cases run after a failure.
TEST(MakeManifest, aBadManifestIsNamedByItsFieldAndWritesNothing) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    // Taken before the first manifest is written, so manifest.json is not in it.
    const std::vector<std::string> before = entriesOf(dir.path());
    for (const BadManifest& c : badManifests) {
        SCOPED_TRACE(c.fault);
        const ToolRun run = runMake(dir, c.manifest);
        EXPECT_EQ(run.status, 1);
        // With field "sheet" this is "xkd make: manifest.json: sheet: "; with an empty field it
        // stops after "manifest.json: ", without a second colon.
        const std::string expected =
            "xkd make: manifest.json: " + std::string(c.field) + (c.field[0] ? ": " : "");
        // rfind with position 0 can match only at the start, so 0 means that the message begins
        // with the expected text.
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // One newline means one line of message: no second error and no usage text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        std::vector<std::string> after = entriesOf(dir.path());
        // runMake put the manifest there itself, so it is taken out before the comparison.
        // entriesOf sorts the names and erasing keeps their order, so the two lists can be
        // compared directly.
        after.erase(std::remove(after.begin(), after.end(), "manifest.json"), after.end());
        EXPECT_EQ(after, before);
    }
}

// Both runs write to the default OUT.KD. The second manifest differs by a layer name that no
// picture has, so it fails with a good document already in place.
TEST(MakeManifest, aFailedMakeLeavesAnEarlierDocumentAsItWas) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    ASSERT_EQ(runMake(dir, withFrames(R"(["sky"])")).status, 0);
    const Bytes earlier = fileBytes(dir.file("OUT.KD"));
    // fileBytes gives an empty result for a file it cannot open; without this check, two missing
    // documents would compare as equal.
    ASSERT_FALSE(earlier.empty());
    EXPECT_EQ(runMake(dir, withFrames(R"(["sky", "nothing"])")).status, 1);
    EXPECT_EQ(fileBytes(dir.file("OUT.KD")), earlier);
}

// The manifest is a good one, so the output path, in a folder that does not exist, is the only
// thing that can fail. The message must show the full path, not the relative one given on the
// command line.
TEST(MakeManifest, aDocumentThatCannotBeWrittenFailsWithItsPath) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    const ToolRun run = runMake(dir, withFrames(R"(["sky"])"), "missing/OUT.KD");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + shownPath(dir.file("missing/OUT.KD"))),
              std::string::npos)
        << run.err;
}

// Status 2 is for a command line that cannot be used, status 1 for a proper command whose work
// fails.
TEST(MakeManifest, wrongUsageIsStatus2) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    // A valid manifest is in place, so the status 2 below comes from the arguments and not from
    // the input.
    writeWholeFile(dir.file("manifest.json"), withFrames(R"(["sky"])"));
    // In turn: no manifest, no output, and an output name that is nothing but the extension.
    const std::vector<std::string> usages[] = {
        {"make"}, {"make", "manifest.json"}, {"make", "manifest.json", "-o", ".KD"}};
    for (const std::vector<std::string>& args : usages) {
        const ToolRun run = runXkd(dir, args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err, "");
    }
    // Help that is asked for counts as success, unlike the bare "make" above.
    EXPECT_EQ(runXkd(dir, {"make", "--help"}).status, 0);
    // The arguments are complete and only the file is absent, hence 1 and not 2.
    EXPECT_EQ(runXkd(dir, {"make", "absent.json", "-o", "OUT.KD"}).status, 1);
}

// Each accepted form of a date, made into a document and read back by `xkd info`, which shows
// month/day/year: what info shows is itself accepted.
TEST(MakeManifest, aDateIsTakenAsIsoOrAsInfoShowsIt) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    // 05/06/2026 would be valid in either reading and must come back unchanged, which pins month
    // first. 2024-02-29 is the leap day that exists, the counterpart of the refused 02/29/2026.
    const struct {
        const char* date;
        const char* shown;
    } dates[] = {
        {"2026-12-22", "12/22/2026"},
        {"12/22/2026", "12/22/2026"},
        {"05/06/2026", "05/06/2026"},
        {"2024-02-29", "02/29/2024"},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.date);
        const std::string manifest = "{\"header\": {\"date\": \"" + std::string(d.date) + "\"}}";
        // Each round replaces OUT.KD, so the run must have succeeded before info is asked;
        // otherwise info would show the date of the round before.
        ASSERT_EQ(runMake(dir, manifest).status, 0);
        const ToolRun info = runXkd(dir, {"info", "OUT.KD", "--json"});
        ASSERT_EQ(info.status, 0) << info.err;
        // A missing "date" key would give a JSON null here, which is unequal to the text, so the
        // check fails instead of passing unnoticed.
        EXPECT_EQ(nlohmann::json::parse(info.out)["date"], d.shown);
    }
}

// Titles are stored in the host's code page and shown from it, so they come back as written.
TEST(MakeManifest, aTitleIsStoredInWindows1252AndShownAsWritten) {
    const TemporaryDirectory dir;
    writeInputs(dir);
    ASSERT_EQ(runMake(dir, R"({"header": {"title": "Café Noël €"}})").status, 0);
    // The title starts at byte 6 and the euro sign is its character 10, counted from 0.
    // Windows-1252 uses one byte a character and 0x80 for the euro. Had the title been stored as
    // UTF-8, é and ë would take two bytes each and this byte would be the "l" of Noël.
    EXPECT_EQ(fileBytes(dir.file("OUT.KD"))[6 + 10], 0x80);  // after "Caf\xE9 No\xEBl "
    const ToolRun info = runXkd(dir, {"info", "OUT.KD", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["title"], "Café Noël €");
}

// Two folders keep the two rules apart: a picture's path is taken from the manifest's folder, the
// output path from the folder the tool runs in. sky.png is in neither `dir` itself nor
// `elsewhere`, so a search there would find nothing.
TEST(MakeManifest, filesAreFoundBesideTheManifestWhereverXkdRuns) {
    const TemporaryDirectory dir, elsewhere;
    std::filesystem::create_directories(dir.file("art"));
    writePng(dir.file("art/sky.png"), Picture(320, 240, Rgb{0, 0, 255}));
    writeWholeFile(dir.file("art/m.json"), R"({"pictures": [{"name": "s", "file": "sky.png"}],
        "sheets": [{"frames": [["s"]]}]})");
    const ToolRun run = runXkd(elsewhere, {"make", dir.file("art/m.json"), "-o", "DOC.KD"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard output is the path of the new document and a newline, nothing else.
    EXPECT_EQ(run.out, shownPath(elsewhere.file("DOC.KD")) + "\n");
    const std::vector<Picture> frames = framesOf(elsewhere.file("DOC.KD"));
    ASSERT_EQ(frames.size(), 1u);
    // Entry 4 is the palette colour expected for the pure blue of the file, which shows that the
    // picture was really read and drawn, not just that a frame exists.
    EXPECT_EQ(frames[0].at(10, 10), paletteRgb(4));
}

}  // namespace
}  // namespace make_test
