// The smallest documents that showed each fault the fuzzers and the injection tests found, kept
// so that the fault stays mended (RELIABILITY.md tells the story of each).
#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

class Regressions : public SystemTest {};

// A mapped family picture stored as it stands is read straight from the stream. When its data
// could not be allocated its bytes were passed over twice, once by the store and once more after
// it, so the body lost its place and the sheet after the picture was gone without a report.
TEST_F(Regressions, aMappedPictureWithoutMemoryIsPassedOverOnceAndTheSheetAfterItLoads) {
    DocumentSpec doc;
    doc.header.version = 13;
    PictureSpec picture{.name = "map", .chunk = 24, .encoding = 2, .mapped = true};
    picture.content = blockPixels(320, 240, 0, 100, 1);
    doc.pictures.push_back(picture);
    doc.sheets.push_back({.number = 0, .layerCount = 1, .cells = {0, 0, -1}});
    const std::string path = writeDocument(buildDocument(doc));

    int emptied = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        failAllocation(n);
        (void)charger(path);
        const bool injected = allocationFailureInjected();
        failAllocation(0);
        const Report report = lastReport();
        const Snapshot run = takeSnapshot();
        if (run.loaded && report.code == 0) {
            ASSERT_TRUE(run.sheets[0].has_value()) << "the sheet after the picture is lost";
            EXPECT_EQ(run.sheets[0]->frameCount, 3);
            emptied += run.pictures.size() == 1 && run.pictures[0].empty();
        }
        restart();
        if (!injected) break;
    }
    EXPECT_EQ(emptied, 1) << "the run in which the picture's data is not had";
}

// A sound data chunk reads the clip's number and then its length; when the number's read failed
// and the length's succeeded, the samples were read two bytes out of step and kept. Now a stream
// whose read failed is not read again, so a record is either read whole or not at all.
TEST_F(Regressions, aReadErrorInsideARecordNeverLetsItsLaterFieldsBeReadOutOfStep) {
    DocumentSpec doc;
    doc.header.version = 13;
    doc.sheets.push_back({.number = 0, .layerCount = 2, .cells = {-1, -1, -1, -1}});
    doc.sound = SoundSpec{.samples = Bytes(64, 0)};
    for (std::size_t i = 0; i < doc.sound->samples.size(); ++i) {
        doc.sound->samples[i] = static_cast<uint8_t>(i);
    }
    const std::string path = writeDocument(buildDocument(doc));
    ASSERT_EQ(charger(path), "");
    const Snapshot intact = takeSnapshot();
    restart();

    for (long k = 1;; ++k) {
        SCOPED_TRACE("read " + std::to_string(k));
        failRead(k);
        (void)charger(path);
        const bool injected = readFailureInjected();
        failRead(0);
        const Snapshot run = takeSnapshot();
        EXPECT_TRUE(run.sound.empty() || run.sound == intact.sound) << "samples out of step";
        EXPECT_TRUE(!run.sheets[0] || run.sheets[0] == intact.sheets[0]) << "a sheet out of step";
        restart();
        if (!injected) break;
    }
}

}  // namespace
