// Start-up and shut-down of the movie layer. Starting needs the SVQ1 encoder of libavcodec, the
// one piece this layer cannot do without; entering the movie services needs a started layer.
// Stopping releases the compressor that compressImage keeps between pictures.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "movie/platform/codec.h"
#include "movie/platform/movie_model.h"

namespace qt {
namespace {
bool started = false;
bool entered = false;
bool startFails = false;
bool entryFails = false;
}  // namespace

void failMovieLayerStart(bool fail) {
    startFails = fail;
}
void failMovieServicesEntry(bool fail) {
    entryFails = fail;
}

int32_t initializeMovieLayer(int32_t /*flags: none are defined*/) {
    if (startFails || avcodec_find_encoder(AV_CODEC_ID_SVQ1) == nullptr) return noCodecErr;
    started = true;
    return noErr;
}

void terminateMovieLayer() {
    exitMovies();
    releaseCompressors();
    started = false;
}

OSErr enterMovies() {
    if (!started || entryFails) return movieToolboxUninitialized;
    entered = true;
    return noErr;
}

void exitMovies() {
    entered = false;
}

bool moviesEntered() {
    return entered;
}

}  // namespace qt
