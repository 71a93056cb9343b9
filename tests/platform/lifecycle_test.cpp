// Starting and stopping the movie layer, and the seams that make each start fail.
#include <gtest/gtest.h>

#include "movie/platform/services.h"

namespace {

using namespace qt;

// The layer and both failure switches are shared by the whole process, so they are put back after
// each test.
class MovieLayerLifecycle : public testing::Test {
  protected:
    void TearDown() override {
        failMovieLayerStart(false);
        failMovieServicesEntry(false);
        terminateMovieLayer();
    }
};

// Tries to create a movie and cleans up at once. The file is closed only if a number was handed
// out, since 0 means none was.
bool canMakeAMovie() {
    int16_t file = 0;
    Movie movie = nullptr;
    const OSErr status = createMovieInMemory(&file, &movie);
    disposeMovie(movie);
    if (file != 0) (void)closeMovieFile(file);
    return status == noErr;
}

TEST_F(MovieLayerLifecycle, moviesCanBeMadeFromEnteringTheServicesUntilLeavingThem) {
    EXPECT_FALSE(canMakeAMovie());
    EXPECT_EQ(initializeMovieLayer(0), 0);
    EXPECT_FALSE(canMakeAMovie());
    EXPECT_EQ(enterMovies(), noErr);
    EXPECT_TRUE(canMakeAMovie());
    exitMovies();
    EXPECT_FALSE(canMakeAMovie());
    // Leaving the services does not stop the layer, so they can be entered again without another
    // initializeMovieLayer.
    EXPECT_EQ(enterMovies(), noErr);
    terminateMovieLayer();
    EXPECT_FALSE(canMakeAMovie()) << "stopping the layer leaves the services too";
    EXPECT_NE(enterMovies(), noErr);
}

TEST_F(MovieLayerLifecycle, stoppingWhatNeverStartedIsHarmless) {
    exitMovies();
    terminateMovieLayer();
    terminateMovieLayer();
    EXPECT_EQ(initializeMovieLayer(0), 0);
}

TEST_F(MovieLayerLifecycle, theSeamsFailTheStartAndTheEntryOnTheirOwn) {
    failMovieLayerStart(true);
    // The outcome is looked for in the low 16 bits of the result, so a value set only in the upper
    // half would not count as a failure.
    EXPECT_NE(initializeMovieLayer(0) & 0xFFFF, 0);
    EXPECT_NE(enterMovies(), noErr) << "the layer did not start";
    failMovieLayerStart(false);
    failMovieServicesEntry(true);
    EXPECT_EQ(initializeMovieLayer(0), 0);
    EXPECT_NE(enterMovies(), noErr);
    EXPECT_FALSE(canMakeAMovie());
    failMovieServicesEntry(false);
    EXPECT_EQ(enterMovies(), noErr);
    EXPECT_TRUE(canMakeAMovie());
}

}  // namespace
