#pragma once
// PNG pictures for `xkd make`, read with libpng as 8-bit RGB: grey, palette and 16-bit files are
// converted, and transparent pixels are laid over white, the colour of an empty cell.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width × height pixels of red, green, blue, lines from the top
};

// A PNG wider or taller than the caller takes; found from the file's header, before any pixel is
// read.
class PictureTooLarge : public std::runtime_error {
  public:
    PictureTooLarge(int width, int height)
        : std::runtime_error("too large"), width(width), height(height) {}
    int width;
    int height;
};

// The picture in the PNG file at `path`, at most maxWidth × maxHeight pixels. Throws
// PictureTooLarge, or std::runtime_error with libpng's reason when the file cannot be read or is
// not a PNG.
RgbPicture readPngPicture(const std::string& path, int maxWidth, int maxHeight);
