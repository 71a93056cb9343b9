#pragma once
// The pictures of a document made by `xkd make`: a PNG's pixels turned into what the document
// stores, and the encoding and packing that store them in the fewest bytes.
//
//  - mapped (chunk 24, mapped): each pixel becomes the nearest defaultPalette entry;
//  - family (chunk 24): each pixel becomes the nearest shade of its colour family's ramp, stored
//    as shade × 8;
//  - legacy (chunks 19, 21, 22): a grey picture of at most 16 levels (4 with two bitplanes), each
//    level the nearest grey that the chunk can show: colour value c is grey shade 2c in chunks 21
//    and 22 (8c with two planes) and 31 - 2c in chunk 19, whose pictures are shown inverted.
//
// Nearest means the smallest sum of squared differences of red, green and blue; of two equally
// near, the lower palette index or shade. Needs buildDefaultPalette() first.
#include "authoring/document_writer.h"
#include "manifest.h"
#include "png_input.h"

// The size of the picture a PNG becomes: the display size, or 320 × 200 for chunk 19.
int pictureWidth(const ManifestPicture& entry, int displayMode);
int pictureHeight(const ManifestPicture& entry, int displayMode);

// A picture name holds 5 characters in a document.
constexpr int pictureNameLength = 5;

// The picture's chunk, content and encoding for the document writer. The PNG, at most the
// picture's size, is laid on white at the top left. Throws ManifestError (a legacy picture that
// is not grey or has too many levels; an encoding that cannot hold the picture).
PictureSpec makePicture(const ManifestPicture& entry, const RgbPicture& png, int displayMode);
