/*
 * Exports sheets and checks the frame-number track, stream 1 of the movie, against the video
 * track, stream 0. Each test builds a document, loads it, writes sheet 0 and has the movie decoded
 * into raw grey pictures of 24 × 11 pixels. The digits are not compared with a stored font: cells
 * cut from one picture are compared with cells of another whose number is known. Packet durations
 * from the probe show that the numbers advance even while the video holds.
 */
#include "movie/counter_track.h"

#include <set>

#include "movie_fixture.h"

namespace {

class CounterTrack : public MovieTest {};

constexpr size_t counterPixels = 24 * 11;

// The counter's pictures decoded as one byte per pixel: 0 black, 255 white.
std::vector<Bytes> counterPictures(const std::string& movie) {
    const Bytes all = decodeStream(movie, 1, {"-f", "rawvideo", "-pix_fmt", "gray"});
    std::vector<Bytes> pictures;
    for (size_t at = 0; at + counterPixels <= all.size(); at += counterPixels) {
        pictures.emplace_back(all.begin() + static_cast<long>(at),
                              all.begin() + static_cast<long>(at + counterPixels));
    }
    // The loop drops a partial picture at the end, so only this check reveals one; ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_EQ(all.size() % counterPixels, 0u);
    return pictures;
}

// The 8 × 11 cell of digit position 0, 1 or 2.
Bytes digitCell(const Bytes& picture, int position) {
    Bytes cell;
    for (int y = 0; y < 11; ++y) {
        // Rows are 24 pixels wide, so position 2 takes columns 16 to 23.
        for (int x = 8 * position; x < 8 * position + 8; ++x) cell.push_back(picture[y * 24 + x]);
    }
    return cell;
}

TEST_F(CounterTrack, everyFrameHasItsOwnNumberEvenWhereTheVideoHoldsOneSample) {
    DocumentSpec doc = blockDocument({4});
    doc.sheets.push_back(sheetOf(1, std::vector<int>(12, 0)));
    load(doc);
    const std::string movie = exportSheet(0);
    const Probe p = probe(movie);
    // Twelve equal cells make one video sample of 12 × 24 = 288 units, while the counter's last
    // sample starts at 264.
    EXPECT_EQ(p.durations(0), (std::vector<int64_t>{288}));
    EXPECT_EQ(p.durations(1), std::vector<int64_t>(12, 24));
    EXPECT_EQ(p.times(1).back(), 11 * 24);

    const std::vector<Bytes> pictures = counterPictures(movie);
    ASSERT_EQ(pictures.size(), 12u);
    EXPECT_EQ(std::set<Bytes>(pictures.begin(), pictures.end()).size(), 12u)
        << "distinct numbers, distinct pictures";
    for (const Bytes& picture : pictures) {
        for (uint8_t v : picture) ASSERT_TRUE(v == 0 || v == 255) << "one bit per pixel";
        EXPECT_GT(std::count(picture.begin(), picture.end(), 0), 0) << "black digits";
        // Digits stand on the baseline at row 10: that row stays white.
        EXPECT_EQ(std::count(picture.begin() + 240, picture.end(), 255), 24);
    }
    // 001 ... 009 share their first two digits, and 010 ... 012 show 1 in the middle.
    const Bytes zero = digitCell(pictures[0], 0);
    EXPECT_EQ(digitCell(pictures[0], 1), zero);
    EXPECT_EQ(digitCell(pictures[9], 2), zero) << "010";
    EXPECT_EQ(digitCell(pictures[9], 1), digitCell(pictures[0], 2)) << "the 1 of 010 and 001";
    EXPECT_EQ(digitCell(pictures[10], 1), digitCell(pictures[10], 2)) << "011";
}

TEST_F(CounterTrack, theLastOf999FramesShows999) {
    DocumentSpec doc = blockDocument({4, 2});
    std::vector<int> cells(999, 0);
    // Only the last frame shows another picture, so the video has two samples, of 998 × 24 and 24
    // units.
    cells[998] = 1;
    doc.sheets.push_back(sheetOf(1, cells));
    load(doc);
    const std::string movie = exportSheet(0);
    const std::vector<Bytes> pictures = counterPictures(movie);
    ASSERT_EQ(pictures.size(), 999u);
    const Bytes nine = digitCell(pictures[8], 2);  // 009
    EXPECT_EQ(digitCell(pictures[998], 0), nine);
    EXPECT_EQ(digitCell(pictures[998], 1), nine);
    EXPECT_EQ(digitCell(pictures[998], 2), nine);
    EXPECT_EQ(probe(movie).durations(0), (std::vector<int64_t>{998 * 24, 24}));
}

}  // namespace
