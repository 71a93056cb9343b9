/*
 * Reads a PNG into RGB through libpng's simplified API in two steps: the header, whose size is
 * held against the caller's limits, then the pixels. The png_image holds libpng's state between
 * them, so the ways out free it.
 */
#include "png_input.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "system/files.h"

namespace {

// Frees by hand because png_image has no destructor to run when the exception leaves.
[[noreturn]] void fail(png_image& image) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error(reason);
}

// The file is opened through the file seam (any UTF-8 path, on Windows through the wide API) and
// libpng reads it as a stream.
struct ClosedFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

RgbPicture readPngPicture(const std::string& path, int maxWidth, int maxHeight) {
    int error = 0;
    const std::unique_ptr<std::FILE, ClosedFile> file(openInputFile(path, &error));
    if (!file)
        throw std::runtime_error(error == inputNotAFile ? "it is not a file" : errorText(error));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_stdio(&image, file.get()) == 0) fail(image);
    if (image.width > static_cast<png_uint_32>(maxWidth) ||
        image.height > static_cast<png_uint_32>(maxHeight)) {
        const PictureTooLarge tooLarge(static_cast<int>(image.width),
                                       static_cast<int>(image.height));
        png_image_free(&image);
        throw tooLarge;
    }
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    // The size follows from the format, which must be set first: 10 × 4 pixels of RGB take 120
    // bytes.
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    const png_color white{255, 255, 255};
    // A row stride of 0 means lines without padding, top line first.
    if (png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr) == 0) fail(image);
    png_image_free(&image);
    return picture;
}
