#pragma once
// The picture state composition needs, as start-up makes it: a display mode with its four
// buffers, the default palette and a picture store, into which the benchmark stores pictures
// as a document load would (run-length coded when that is shorter). Released in reverse.
#include <cstdint>

#include "support/pictures.h"

class BenchPictureState {
  public:
    explicit BenchPictureState(int mode);
    ~BenchPictureState();
    BenchPictureState(const BenchPictureState&) = delete;
    BenchPictureState& operator=(const BenchPictureState&) = delete;

    bool ready() const { return started; }
    // The store index of the stored picture, or 0 when it could not be stored.
    int32_t store(const PicturePixels& pixels);
    // The same, kept raw (encoding 13), as the store keeps a document's mapped pictures that
    // come as raw pixels.
    int32_t storeRaw(const PicturePixels& pixels);

  private:
    bool started = false;
};
