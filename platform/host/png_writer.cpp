#include "png_writer.h"

#include <png.h>
#include <setjmp.h>
#include <zlib.h>

namespace {

unsigned long greatest_common_divisor(unsigned long a, unsigned long b)
{
    while (b != 0) {
        unsigned long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void append_bytes(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void no_flush(png_structp) {}

}  // namespace

bool encode_png(const card::Picture& picture, std::string& png_bytes, bool smallest)
{
    png_bytes.clear();
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &png_bytes, append_bytes, no_flush);
    if (smallest) {
        // One bit per pixel gains nothing from row filters.
        png_set_compression_level(png, Z_BEST_COMPRESSION);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The picture fills a 4:3 screen, so a pixel is (4 / width) wide and
    // (3 / height) high: pixels per unit in the ratio 3 x width : 4 x height.
    unsigned long x_per_unit = 3ul * static_cast<unsigned long>(picture.width);
    unsigned long y_per_unit = 4ul * static_cast<unsigned long>(picture.height);
    unsigned long divisor = greatest_common_divisor(x_per_unit, y_per_unit);
    png_set_pHYs(png, info, static_cast<png_uint_32>(x_per_unit / divisor),
                 static_cast<png_uint_32>(y_per_unit / divisor), PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, &picture.bits[static_cast<size_t>(y) * picture.row_bytes]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
