/*
 * Reads a PNG through libpng's simplified API in two steps, header then pixels, and turns each
 * failure into an exception after freeing the image.
 */
#include "png_input.h"

#include <png.h>

namespace {

[[noreturn]] void fail(png_image& image) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error(reason);
}

}  // namespace

RgbPicture readPngPicture(const std::string& path, int maxWidth, int maxHeight) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) fail(image);
    // Compared as unsigned, so a huge width cannot turn negative and pass.
    if (image.width > static_cast<png_uint_32>(maxWidth) ||
        image.height > static_cast<png_uint_32>(maxHeight)) {
        const PictureTooLarge tooLarge(static_cast<int>(image.width),
                                       static_cast<int>(image.height));
        png_image_free(&image);
        throw tooLarge;
    }
    // Has to be set before the size is computed and the pixels are read: 10 × 4 pixels then need
    // 120 bytes.
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr) == 0) fail(image);
    png_image_free(&image);
    return picture;
}
