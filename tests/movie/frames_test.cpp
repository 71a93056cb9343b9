// xkd frames writes the composed pictures; the movie's video track is those pictures through a
// lossy codec. Both are checked against each other here.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "movie/video_track.h"
#include "movie_fixture.h"
#include "pictures/compose.h"

namespace {

// A binary P6 file: its width, height and RGB bytes.
struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
};

Picture readPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    p.rgb.resize(static_cast<size_t>(p.width * p.height * 3));
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxValue, 255);
    EXPECT_TRUE(in) << path;
    return p;
}

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGB;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) p.rgb.clear();
    return p;
}

std::string formatName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d", number);
    return name;
}

// The names in a folder, sorted.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Frames : public MovieTest {
  public:
    // Three layers over ten frames: a background, a block that moves, and a grey veil that comes
    // and goes; frames 3 and 4 repeat frame 2.
    DocumentSpec layeredDocument() {
        DocumentSpec doc = layeredPictures();
        doc.sheets.push_back(sheetOf(3, {0, 1, -1, 0, 2, -1, 0,  3, 5, 0,  3,  5,  0, 3, 5,
                                         0, 4, -1, 0, 1, 5,  -1, 2, 5, -1, -1, -1, 0, 4, 5}));
        return doc;
    }

    // Frame f of the sheet as the video track composes it, as RGB bytes without the alpha.
    Bytes composedRgb(const SheetTimeline& t, int f) {
        LayerList layers;
        fillLayerList(t, f, layers);
        EXPECT_EQ(composeFrame(layers, frameBuffer()), 0);
        Bytes rgb;
        for (int32_t i = 0; i < pixelCount(); ++i) {
            rgb.insert(rgb.end(), frameBuffer() + 4 * i + 1, frameBuffer() + 4 * i + 4);
        }
        return rgb;
    }

    std::string framesTool(const std::string& document, const std::string& out,
                           const std::string& format) {
        const ToolRun run =
            runTool(XKD_CLI_PATH, {"frames", document, "--out", out, "--format", format});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.err;
    }
};

TEST_F(Frames, theToolWritesOnePictureForEverySheetFrameAsTheTrackComposesIt) {
    const DocumentSpec doc = layeredDocument();
    const std::string path = writeDocument(doc, documents.path()).front();
    load(doc);
    const TemporaryDirectory out;
    framesTool(path, out.path(), "ppm");
    framesTool(path, out.file("png"), "png");

    const SheetTimeline& t = sheet(0);
    ASSERT_EQ(t.frameCount, 10);
    for (int f = 0; f < t.frameCount; ++f) {
        SCOPED_TRACE(f);
        const std::string name = formatName(f + 1);
        const Picture ppm = readPpm(out.file(name + ".ppm"));
        const Picture png = readPng(out.file("png/" + name + ".png"));
        EXPECT_EQ(ppm.width, 320);
        EXPECT_EQ(ppm.height, 240);
        EXPECT_EQ(png.rgb, ppm.rgb);
        const Bytes rgb = composedRgb(t, f);
        EXPECT_EQ(ppm.rgb, rgb);
    }
    EXPECT_FALSE(fileExists(out.file(formatName(11) + ".ppm")));
}

// Frames that come back later in the sheet get the bytes coded for their first showing; each is
// still a whole file of its own, and nothing else is left in the folder.
TEST_F(Frames, framesThatComeBackAreWrittenAsFilesOfTheirOwnWithTheirPictures) {
    DocumentSpec doc = blockDocument({4, 2, 1});
    doc.sheets.push_back(sheetOf(1, {0, 1, 1, 2, 0, 1, 0, 0, 2}));
    const std::string path = writeDocument(doc, documents.path()).front();
    load(doc);
    const TemporaryDirectory out;
    framesTool(path, out.path(), "ppm");
    framesTool(path, out.file("png"), "png");
    const SheetTimeline& t = sheet(0);
    for (int f = 0; f < t.frameCount; ++f) {
        SCOPED_TRACE(f);
        const std::string name = formatName(f + 1);
        const Bytes rgb = composedRgb(t, f);
        EXPECT_EQ(readPpm(out.file(name + ".ppm")).rgb, rgb);
        EXPECT_EQ(readPng(out.file("png/" + name + ".png")).rgb, rgb);
        for (const std::string& file : {name + ".ppm", "png/" + name + ".png"}) {
            EXPECT_EQ(std::filesystem::hard_link_count(out.file(file)), 1u) << file;
        }
    }
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path())) {
        files += e.is_regular_file();
    }
    EXPECT_EQ(files, 2u * std::size_t(t.frameCount));
}

// Frames in runs, repeats and a picture that composition cannot unpack, which shows what the
// work buffer held from the composition before: a frame alone, or a range, must still be the
// picture the whole set holds there, which a frame composed out of its order is not.
DocumentSpec staleBufferDocument() {
    DocumentSpec doc = blockDocument({4, 2, 1});
    doc.pictures.push_back(mappedPicture(blockPicture(0, 5, 3), 4));
    doc.sheets.push_back(sheetOf(1, {0, 1, 3, 1, 2, 3, 3, 0, 2, 3}));
    return doc;
}

TEST_F(Frames, oneFrameOrARangeIsThePictureTheWholeSetHoldsThere) {
    const std::string path = writeDocument(staleBufferDocument(), documents.path()).front();
    const TemporaryDirectory all, one;
    framesTool(path, all.path(), "ppm");
    for (int f = 1; f <= 10; ++f) {
        SCOPED_TRACE(f);
        const std::string picture = one.file(std::to_string(f) + ".ppm");
        const ToolRun run = runTool(XKD_CLI_PATH, {"frames", path, "--frames", std::to_string(f),
                                                   "--format", "ppm", "-o", picture});
        EXPECT_EQ(run.status, 0) << run.err;
        // The path written, in the system's form ('\' on Windows).
#ifdef _WIN32
        EXPECT_EQ(run.out, one.systemForm(std::to_string(f) + ".ppm") + "\n");
#else
        EXPECT_EQ(run.out, picture + "\n");
#endif
        EXPECT_EQ(wholeFileBytes(picture), wholeFileBytes(all.file(formatName(f) + ".ppm")));
    }
    // The picture that cannot be unpacked shows what the frame before it left: frames 3 and 6
    // show the same layer, and differ.
    EXPECT_EQ(wholeFileBytes(one.file("3.ppm")), wholeFileBytes(one.file("2.ppm")));
    EXPECT_EQ(wholeFileBytes(one.file("6.ppm")), wholeFileBytes(one.file("5.ppm")));
    EXPECT_NE(wholeFileBytes(one.file("6.ppm")), wholeFileBytes(one.file("3.ppm")));
    struct Range {
        const char* frames;
        int first, last;
    };
    for (const Range& r :
         {Range{"6-7", 6, 7}, Range{"2-5", 2, 5}, Range{"10-10", 10, 10}, Range{"1-10", 1, 10}}) {
        SCOPED_TRACE(r.frames);
        const TemporaryDirectory out;
        const ToolRun run = runTool(XKD_CLI_PATH, {"frames", path, "--frames", r.frames, "--out",
                                                   out.path(), "--format", "ppm"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        for (int f = r.first; f <= r.last; ++f) {
            names.push_back(formatName(f) + ".ppm");
            EXPECT_EQ(wholeFileBytes(out.file(names.back())),
                      wholeFileBytes(all.file(names.back())));
        }
        EXPECT_EQ(entriesOf(out.path()), names);
    }
}

// A range replaces only its own pictures, with -y: the earlier pictures before and after it, and
// those past the sheet's last frame, stay; only the whole set takes those away.
TEST_F(Frames, aRangeWithOverwriteLeavesThePicturesOutsideIt) {
    const std::string path = writeDocument(staleBufferDocument(), documents.path()).front();
    const TemporaryDirectory all, out;
    framesTool(path, all.path(), "ppm");
    for (int f = 1; f <= 12; ++f)
        writeBytes(out.file(formatName(f) + ".ppm"), Bytes{'o', 'l', 'd'});
    const ToolRun run = runTool(XKD_CLI_PATH, {"frames", path, "--frames", "3-4", "--out",
                                               out.path(), "--format", "ppm", "-y"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int f = 1; f <= 12; ++f) {
        SCOPED_TRACE(f);
        const std::string name = formatName(f) + ".ppm";
        if (f == 3 || f == 4) {
            EXPECT_EQ(wholeFileBytes(out.file(name)), wholeFileBytes(all.file(name)));
        } else {
            EXPECT_EQ(wholeFileBytes(out.file(name)), (Bytes{'o', 'l', 'd'}));
        }
    }
    EXPECT_EQ(entriesOf(out.path()).size(), 12u);
}

// SVQ1 at the track's quality keeps these pictures at 36 to 42 dB (measured on this fixture);
// most of the loss is the codec's 4:1:0 chroma at the edges of saturated blocks, which no quality
// setting removes. 30 dB leaves room for another codec version. A frame of the sheet that differs
// from the sample's own only by one 64 x 48 block still scores about 31 dB, so the sample must
// also match its own frame better than any other by 5 dB (the smallest measured margin is 8.7):
// a sample of the wrong frame, shifted or with swapped channels cannot pass both.
constexpr double minimumPsnr = 30.0;
constexpr double bestMatchMargin = 5.0;

TEST_F(Frames, decodedVideoFramesAreCloseToTheComposedPictures) {
    const DocumentSpec doc = layeredDocument();
    const std::string path = writeDocument(doc, documents.path()).front();
    load(doc);
    const TemporaryDirectory out;
    framesTool(path, out.path(), "ppm");
    std::vector<Bytes> pictures;
    for (int f = 0; f < sheet(0).frameCount; ++f) {
        pictures.push_back(readPpm(out.file(formatName(f + 1) + ".ppm")).rgb);
    }

    const std::string movie = exportSheet(0);
    const Bytes decoded = decodeStream(movie, 0, {"-f", "rawvideo", "-pix_fmt", "rgb24"});
    const size_t pictureBytes = 320 * 240 * 3;
    const std::vector<VideoRun> runs = planVideoRuns(sheet(0));
    ASSERT_EQ(runs.size(), 8u);
    ASSERT_EQ(decoded.size(), runs.size() * pictureBytes);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto at = decoded.begin() + static_cast<long>(i * pictureBytes);
        const Bytes sample(at, at + static_cast<long>(pictureBytes));
        const Bytes& own = pictures[static_cast<size_t>(runs[i].firstFrame)];
        const double ownPsnr = psnrOf(sample, own);
        EXPECT_GE(ownPsnr, minimumPsnr);
        for (const Bytes& other : pictures) {
            if (other == own) continue;
            EXPECT_LT(psnrOf(sample, other), ownPsnr - bestMatchMargin);
        }
    }
}

TEST_F(Frames, theToolFailsClearlyWithoutADocumentOrASheet) {
    DocumentSpec doc = blockDocument({4});
    doc.sheets.push_back(sheetOf(1, {0, 0}));
    const std::string path = writeDocument(doc, documents.path()).front();
    const TemporaryDirectory out;
    const std::string picture = out.file("one.png");
    struct Failure {
        std::vector<std::string> args;
        int status;
        const char* says = "";
    };
    const Failure failures[] = {
        {{"frames", documents.file("missing.kd"), "--out", out.path()}, 1},
        {{"frames", path, "--sheet", "1", "--out", out.path()}, 1},
        {{"frames", path, "--sheet", "7", "--out", out.path()}, 1},
        {{"frames", path, "--format", "gif", "--out", out.path()}, 2},
        {{"frames"}, 2},
        // Frames past the sheet's two, a range that is none, and -o for more than one frame.
        {{"frames", path, "--frames", "3", "--out", out.path()},
         1,
         "has 2 frames; --frames 3 asks for frame 3; no picture was written"},
        {{"frames", path, "--frames", "3", "-o", picture}, 1, "has 2 frames"},
        {{"frames", path, "--frames", "0", "--out", out.path()}, 2, "counted from 1"},
        {{"frames", path, "--frames", "2-1", "--out", out.path()}, 2, "2-1 is neither"},
        {{"frames", path, "--frames", "1-", "--out", out.path()}, 2, "1- is neither"},
        {{"frames", path, "--frames", "x", "--out", out.path()}, 2, "x is neither"},
        {{"frames", path, "-o", picture}, 2, "-o names the picture of one frame"},
        {{"frames", path, "--frames", "1-2", "-o", picture}, 2, "-o names the picture of one"},
        {{"frames", path, "--frames", "1", "-o", picture, "--out", out.path()}, 2, "excludes"},
        {{"frames", path, "--frames", "1", "-o", out.file("no/such/folder.png")},
         1,
         "cannot write"},
    };
    for (const Failure& f : failures) {
        const ToolRun run = runTool(XKD_CLI_PATH, f.args);
        EXPECT_EQ(run.status, f.status) << f.args.back() << ": " << run.err;
        EXPECT_NE(run.err, "");
        EXPECT_NE(run.err.find(f.says), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
