#pragma once
// The state a movie export needs, set up as start-up sets it and torn down in reverse; documents
// written with the document writer and loaded into slot 0 as xKDChargerFichier loads them; and
// what a real reader (ffprobe, ffmpeg) makes of a written movie.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "movie/platform/services.h"
#include "movie/sheet_movie.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/block_pictures.h"
#include "support/file_fixtures.h"
#include "support/movie_check.h"
#include "support/reader_state.h"

inline const std::string ffprobePath = "/usr/bin/ffprobe";
inline const std::string ffmpegPath = "/usr/bin/ffmpeg";

inline Bytes wholeFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// A picture of palette indices at the size of display mode `mode`, filled with one index and
// with a large block of another at a place of its own.
inline Bytes blockPicture(uint8_t background, uint8_t block, int place, int mode = 0) {
    return blockPixels(displayWidthOf(mode), displayHeightOf(mode), background, block, place,
                       largeBlock);
}

inline PictureSpec mappedPicture(Bytes content, int encoding = 2, bool packed = false) {
    PictureSpec p;
    p.chunk = 24;
    p.mapped = true;
    p.encoding = encoding;
    p.packed = packed;
    p.content = std::move(content);
    return p;
}

// A document of display mode 0 whose pictures are distinct blocks, one per entry of `colours`.
inline DocumentSpec blockDocument(std::initializer_list<uint8_t> colours) {
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = 0;
    doc.header.title = "Movie";
    int place = 0;
    for (uint8_t colour : colours)
        doc.pictures.push_back(mappedPicture(blockPicture(0, colour, place++)));
    return doc;
}

// A document of display mode 0 with the pictures of a layered sheet and no sheet yet: a
// chequered background (picture 0), a block in four places (1 to 4) and a grey veil (5).
inline DocumentSpec layeredPictures() {
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = 0;
    Bytes background(320 * 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x)
            background[y * 320 + x] = static_cast<uint8_t>(16 + (x / 20 + y / 20) % 28);
    }
    doc.pictures.push_back(mappedPicture(background, 2));
    for (int place = 0; place < 4; ++place) {
        doc.pictures.push_back(
            mappedPicture(blockPicture(0, static_cast<uint8_t>(1 + place), place), 13));
    }
    doc.pictures.push_back(mappedPicture(blockPicture(0, 7, 2), 2, true));
    return doc;
}

inline SheetSpec sheetOf(int layerCount, std::vector<int> cells, int rate = 25, int syncFrame = 0) {
    SheetSpec s;
    s.layerCount = layerCount;
    s.cells = std::move(cells);
    s.rate = rate;
    s.syncFrame = syncFrame;
    return s;
}

// How close two pictures of the same size are, in decibels of peak signal to noise; 99 for the
// same bytes.
inline double psnrOf(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    double squares = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every movie a test left in `folder` must be a file a real reader takes without a word.
inline void expectEveryMovieReadsCleanly(const std::string& folder) {
    std::error_code failed;
    for (const auto& e : std::filesystem::directory_iterator(folder, failed)) {
        if (e.path().extension() == ".mov") {
            EXPECT_TRUE(movieReadsCleanly(e.path().string()));
        }
    }
}

class MovieTest : public testing::Test {
  public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startReaderState());
        buildDefaultPalette();
        defaultFrameRate = 25;
        ASSERT_EQ(qt::initializeMovieLayer(0), 0);
        ASSERT_EQ(qt::enterMovies(), qt::noErr);
        ASSERT_EQ(setWorkDirectory(work.systemForm().c_str()), 0);
    }
    void TearDown() override {
        expectEveryMovieReadsCleanly(work.path());
        qt::exitMovies();
        qt::terminateMovieLayer();
        stopReaderState();
        initFileAccess();
    }

    // Writes the document and loads it into slot 0, replacing the one before.
    void load(const DocumentSpec& spec) {
        const std::string path = writeDocument(spec, documents.path()).front();
        unloadDocument(0);
        ASSERT_EQ(loadedSlot(path.c_str()), 0);
    }
    SheetTimeline& sheet(int n) { return *documentSlot(0)->sheets[n]; }

    // Exports sheet n; the movie's path in the '/' form, or "" for a status other than 0.
    std::string exportSheet(int n, int32_t* statusOut = nullptr) {
        std::string path;
        const int32_t status = writeSheetMovie(n, path);
        if (statusOut != nullptr) *statusOut = status;
        EXPECT_EQ(status, 0) << "sheet " << n;
        return status == 0 ? systemPath(path) : "";
    }

    TemporaryDirectory documents;
    TemporaryDirectory work;
};

// ffprobe's view of a movie: its streams and packets. A movie that makes ffprobe say anything at
// all on the error level fails the test.
struct Probe {
    nlohmann::json streams;
    nlohmann::json packets;
    nlohmann::json format;

    std::vector<int64_t> durations(int stream) const {
        std::vector<int64_t> d;
        for (const auto& p : packets) {
            if (p["stream_index"] == stream) d.push_back(p["duration"].get<int64_t>());
        }
        return d;
    }
    std::vector<int64_t> times(int stream) const {
        std::vector<int64_t> t;
        for (const auto& p : packets) {
            if (p["stream_index"] == stream) t.push_back(p["pts"].get<int64_t>());
        }
        return t;
    }
};

inline Probe probe(const std::string& movie) {
    const ToolRun run = runTool(ffprobePath, {"-v", "error", "-show_streams", "-show_packets",
                                              "-show_format", "-of", "json", movie});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "ffprobe complains about " << movie;
    Probe p;
    const auto json = nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
    p.streams = json.value("streams", nlohmann::json::array());
    p.packets = json.value("packets", nlohmann::json::array());
    p.format = json.value("format", nlohmann::json::object());
    return p;
}

// A stream decoded by ffmpeg into raw bytes; outputArgs name the raw format ("-f", "rawvideo",
// "-pix_fmt", "gray" or "-f", "u8", ...). Video keeps one picture per sample.
inline Bytes decodeStream(const std::string& movie, int stream,
                          const std::vector<std::string>& outputArgs) {
    const TemporaryDirectory out;
    const std::string file = out.file("stream.raw");
    std::vector<std::string> args = {"-v",  "error", "-i",
                                     movie, "-map",  "0:" + std::to_string(stream)};
    if (outputArgs.size() > 1 && outputArgs[1] == "rawvideo") {
        args.insert(args.end(), {"-fps_mode", "passthrough"});
    }
    args.insert(args.end(), outputArgs.begin(), outputArgs.end());
    args.push_back(file);
    const ToolRun run = runTool(ffmpegPath, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return wholeFileBytes(file);
}
