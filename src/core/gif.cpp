#include "gif.h"

#include "common.h"
#include "finish.h"
#include "platform.h"
#include "rows.h"
#include "viewer_decoder.h"

namespace {

// Working state of the image reader, one instance for the whole run.
struct ImageReader {
    uint8_t minimum_code_size;  // the byte that begins the image's data
};

// The largest minimum code size a stream may have.
const uint8_t largest_code_size = 11;

ImageReader reader;

// A 16-bit number of the file: low byte first.
uint16_t little_endian_word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (static_cast<uint16_t>(bytes[1]) << 8));
}

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

}  // namespace

// The header, from the file's first byte:
//   offset 0, 6 bytes: signature "GIF87a"
//   offset 6, 2 bytes: screen width (little-endian)
//   offset 8, 2 bytes: screen height
//   offset 10, 1 byte: flags: bit 7 global map, bits 4-6 colour resolution - 1,
//                      bits 0-2 bits per pixel - 1
//   offset 11, 1 byte: background colour index
//   offset 12, 1 byte: last header byte (zero in GIF87a)
void read_header()
{
    uint8_t header[13] = {0};
    platform_read_file(header, 13);  // a short file leaves the missing bytes zero

    // The signature as the file has it, to be printed. With GIF89a accepted,
    // the 9 of that version passes for the 7 of 87a.
    const char signature[] = "GIF87a";
    char text[7] = {0};
    for (int i = 0; i < 6; ++i) {
        text[i] = static_cast<char>(header[i]);
        bool version_89a = i == 4 && options.gif89a && text[i] == '9';
        if (text[i] != signature[i] && !version_89a)
            finish("TAVIK ABORT - Not a GIF87a file.");
    }

    screen.width = little_endian_word(header + 6);
    screen.height = little_endian_word(header + 8);
    screen.flags = header[10];
    screen.background = header[11];
    screen.last_header_byte = header[12];

    if (!options.print_mode)
        return;
    // Leniency UnsignedSizes: the sizes are the file's unsigned 16-bit
    // numbers, printed as such from 32768 on too (and so the image's
    // position and size in print_image_parameters).
    platform_print("\nGIF parameters for file: %s\n\n", platform_shown_name(options.file_name));
    platform_print("Signature:\t\t%s\n", text);
    platform_print("Width:\t\t\t%d\n", static_cast<int32_t>(screen.width));
    platform_print("Height:\t\t\t%d\n", static_cast<int32_t>(screen.height));
    platform_print("Global colormap: \t%d\n", static_cast<int32_t>((screen.flags & screen_global_map) != 0));
    platform_print("Color resolution:\t%d\n",
                   static_cast<int32_t>(((screen.flags & color_resolution_bits) >> color_resolution_shift) + 1));
    platform_print("Pixel size:\t\t%d\n", static_cast<int32_t>(map_size_exponent(screen.flags)));
    platform_print("Background:\t\t%d\n", static_cast<int32_t>(screen.background));
    platform_print("EOH:\t\t\t%d\n", static_cast<int32_t>(screen.last_header_byte));
}

// The exact value of R x kR + G x kG + B x kB, with kR, kG, kB the binary64
// values nearest 0.3, 0.59 and 0.11, is W / 100 + (B - 20R - 56G) / (25 x 2^56)
// where W = 30R + 59G + 11B: kR and kG lie just below their decimals and kB
// just above. The correction never reaches a whole unit, so it matters only
// when W / 100 is a whole number, which it then pulls below when negative.
uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue)
{
    uint16_t r = red, g = green, b = blue;
    uint16_t w = static_cast<uint16_t>(30 * r + 59 * g + 11 * b);
    // (One division: wpp divides again for a remainder.)
    uint16_t level = static_cast<uint16_t>(w / 100);
    uint16_t rest = static_cast<uint16_t>(w - level * 100);
    if (w != 0 && rest == 0 && b < 20 * r + 56 * g)
        --level;
    return static_cast<uint8_t>(level);
}

// A colour map: 3 bytes per entry (red, green, blue), no header or count.
int read_color_map(uint16_t exponent)
{
    uint16_t n = power_of_two(exponent);
    int result = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        // Leniency ShortMapBlack: once the file has ended, every missing
        // entry (a partial one too) is black, and listed and given its grey
        // level as any other: no entry keeps a value an earlier map left.
        if (result == 0 && platform_read_file(rgb, 3) < 3) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            result = -1;
        }
        colors.red[i] = rgb[0];
        colors.green[i] = rgb[1];
        colors.blue[i] = rgb[2];
        colors.grey_level[i] = grey_level(rgb[0], rgb[1], rgb[2]);
    }
    if (options.color_listing) {
        platform_print("\nColor map entries:\n");
        for (uint16_t i = 0; i < n; ++i)
            platform_print("Entry %3d:  %2x %2x %2x %2x\n", static_cast<int32_t>(i),
                           static_cast<int32_t>(colors.red[i]), static_cast<int32_t>(colors.green[i]),
                           static_cast<int32_t>(colors.blue[i]), static_cast<int32_t>(colors.grey_level[i]));
    }
    return result;
}

void print_image_parameters()
{
    platform_print("\n\nGIF parameters for image:\n\n");
    platform_print("Image left:\t\t%d\n", static_cast<int32_t>(frame.left));
    platform_print("Image top:\t\t%d\n", static_cast<int32_t>(frame.top));
    platform_print("Image width:\t\t%d\n", static_cast<int32_t>(frame.width));
    platform_print("Image height:\t\t%d\n", static_cast<int32_t>(frame.height));
    platform_print("Local colormap:\t \t%d\n", static_cast<int32_t>((frame.flags & image_local_map) != 0));
    platform_print("Image interlaced:\t%d\n", static_cast<int32_t>((frame.flags & image_interlaced) != 0));
    platform_print("Pixel size:\t\t%d\n", static_cast<int32_t>(map_size_exponent(frame.flags)));
    platform_print("Code size:\t\t%d\n", static_cast<int32_t>(reader.minimum_code_size));
}

// The image, from the byte after the image separator:
//   offset 0, 2 bytes: left (little-endian)     offset 4, 2 bytes: width
//   offset 2, 2 bytes: top                      offset 6, 2 bytes: height
//   offset 8, 1 byte: flags: bit 7 local map, bit 6 interlaced, bits 0-2 size - 1
//   then the local map (3 x 2^size bytes) when bit 7 is set,
//   one byte: the minimum code size,
//   data sub-blocks: a length byte 1 to 255 and that many bytes, repeated,
//   and a length byte 0.
// Leniency ShortReadEndsImage: any read that falls short ends the image,
// and what it delivered is dropped: the file has ended, and the block loop
// meets that next. Nothing left in a buffer by an earlier read is taken for
// the missing bytes, which a reader that went on would decode again and
// again.
void read_image()
{
    uint8_t descriptor[9];
    if (platform_read_file(descriptor, 9) < 9)
        return;
    frame.left = little_endian_word(descriptor);
    frame.top = little_endian_word(descriptor + 2);
    frame.width = little_endian_word(descriptor + 4);
    frame.height = little_endian_word(descriptor + 6);
    frame.flags = descriptor[8];

    if (frame.flags & image_local_map) {
        if (options.print_mode)
            platform_print("TAVIK - local color map found!\n");
        if (read_color_map(map_size_exponent(frame.flags)) < 0)
            return;
    }
    frame.interlaced = (frame.flags & image_interlaced) != 0;

    if (platform_read_file(&reader.minimum_code_size, 1) < 1)
        return;
    // Leniency CodeSizeAbove11IsBad: above 11 the clear code and its reset
    // no longer fit a 4096-entry table read with codes of at most 12 bits,
    // so no code of such a stream can be decoded: a bad code, as soon as
    // its size is read.
    if (reader.minimum_code_size > largest_code_size)
        finish(bad_code);
    start_image_codes(reader.minimum_code_size);
    start_image_cursor();
    if (options.print_mode)
        print_image_parameters();

    read_image_data();
    if (!options.print_mode)
        draw_row_so_far();
}

void reset_image_reader()
{
    reader.minimum_code_size = 0;
}
