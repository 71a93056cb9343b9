// Every read of a load fails in turn as a read error (not an end of file), the k-th in run k,
// until a run completes without failing one. Each run reports error 108 with the name of the
// volume it was reading, leaves nothing open, and holds only intact parts of the document; what
// was read before the failure stays, so the run of a later failure holds at least as long a
// start of the document. A read error where a tag is due ends the volume as its end does, and
// the body goes on in the next one. The next load of the same document is whole again.
#include <gtest/gtest.h>

#include <algorithm>

#include "system_fixture.h"

namespace {

class ReadFailure : public SystemTest {};

// The parts of the document in file order after the plain sound, which the packed one replaces:
// the nine pictures, the three sheets and the packed sound; for each, whether a run holds it.
// Every part a run holds must be intact, and its sound one of the two.
std::vector<bool> partsHeld(const Snapshot& run, const Snapshot& intact, const std::string& plain) {
    std::vector<bool> held;
    EXPECT_TRUE(run.sound.empty() || run.sound == plain || run.sound == intact.sound)
        << "a sound that is not the document's";
    for (const std::string& picture : intact.pictures) {
        held.push_back(std::find(run.pictures.begin(), run.pictures.end(), picture) !=
                       run.pictures.end());
    }
    for (const std::string& picture : run.pictures) {
        EXPECT_TRUE(picture.empty() || std::find(intact.pictures.begin(), intact.pictures.end(),
                                                 picture) != intact.pictures.end())
            << "a picture that is not the document's";
    }
    for (int s = 0; s < sheetsPerDocument; ++s) {
        const std::optional<SheetSnapshot>& sheet = run.sheets[s];
        const SheetSnapshot& whole = *intact.sheets[s];
        held.push_back(sheet.has_value());
        if (!sheet) continue;
        EXPECT_EQ(sheet->frameCount, whole.frameCount) << "sheet " << s;
        EXPECT_EQ(sheet->layerCount, whole.layerCount) << "sheet " << s;
        for (std::size_t i = 0; i < sheet->cells.size() && i < whole.cells.size(); ++i) {
            EXPECT_TRUE(sheet->cells[i].empty() || sheet->cells[i] == whole.cells[i])
                << "sheet " << s << " cell " << i;
        }
    }
    held.push_back(run.sound == intact.sound);
    return held;
}

std::size_t heldStart(const std::vector<bool>& held) {
    return static_cast<std::size_t>(std::find(held.begin(), held.end(), false) - held.begin());
}

TEST_F(ReadFailure, eachReadOfALoadFailingInTurnReports108WithTheVolumeAndKeepsWhatCameBefore) {
    const std::vector<Volume> volumes = everyChunkDocument();
    ASSERT_EQ(volumes.size(), 2u);
    const std::string path = writeDocument(volumes);
    const std::string plain(plainSoundSamples.begin(), plainSoundSamples.end());
    ASSERT_EQ(charger(path), "");
    const Snapshot intact = takeSnapshot();
    const std::size_t parts = partsHeld(intact, intact, plain).size();
    ASSERT_EQ(heldStart(partsHeld(intact, intact, plain)), parts);
    restart();

    std::size_t previous = 0;
    int costNothing = 0;
    long k = 1;
    std::set<std::string> volumesFailed;
    for (;; ++k) {
        SCOPED_TRACE("read " + std::to_string(k));
        failRead(k);
        const std::string result = charger(path);
        const bool injected = readFailureInjected();
        failRead(0);
        const Report report = lastReport();
        const Snapshot run = takeSnapshot();
        ASSERT_EQ(openFileCount(), 0);
        if (!injected) {
            EXPECT_EQ(result, "");
            EXPECT_EQ(run, intact);
            break;
        }
        EXPECT_EQ(report.code, 108);
        EXPECT_TRUE(report.text == "EVERY.KD" || report.text == "EVERY.2") << report.text;
        volumesFailed.insert(report.text);
        const std::size_t start = heldStart(partsHeld(run, intact, plain));
        if (start == parts) {
            // The read where the first volume ends: its failure ends the volume as its end does.
            ++costNothing;
        } else {
            EXPECT_GE(start, previous) << "a later failure keeps less of the document's start";
            previous = start;
        }

        restart();
        ASSERT_EQ(charger(path), "") << "the load after a failed one";
        EXPECT_EQ(takeSnapshot(), intact);
        restart();
    }
    EXPECT_EQ(costNothing, 1);
    EXPECT_GT(k, 20);
    EXPECT_EQ(volumesFailed, (std::set<std::string>{"EVERY.KD", "EVERY.2"}));
    std::printf("reads failed in turn: %ld\n", k - 1);
}

}  // namespace
