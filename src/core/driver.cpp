#include "driver.h"

#include "common.h"
#include "gif.h"
#include "hercules.h"
#include "lzw.h"
#include "platform.h"
#include "render.h"

namespace {

const char open_error[] = "TAVIK ABORT - file open error.";

// The trademark notice that ends every run through finish.
const char trademark_notice[] =
    "\n"
    "\t     GIF and 'Graphics Interchange Format'\n"
    "\tare trademarks (tm) of CompuServe Incorporated,\n"
    "\t            an H&R Block Company.\n";

// Copies an argument into the file name, or marks the name refused when the
// argument does not fit the buffer.
void set_file_name(const char* argument)
{
    uint16_t n = 0;
    while (argument[n] != '\0' && n < TAVIK_FILE_NAME_MAX) {
        options.file_name[n] = argument[n];
        ++n;
    }
    if (argument[n] != '\0') {
        options.file_name[0] = '\0';
        options.file_name_too_long = 1;
        return;
    }
    options.file_name[n] = '\0';
    options.file_name_too_long = 0;
}

// The number of a scaling switch begins at its fourth character; an argument
// of two characters carries none and gives the factor 0.
uint32_t switch_factor(const char* argument)
{
    if (argument[2] == '\0')
        return 0;
    return binary64_to_binary32(platform_text_to_binary64(argument + 3));
}

void parse_arguments(int argc, char** argv)
{
    options.print_mode = 0;
    options.color_listing = 0;
    options.file_name[0] = '\0';
    options.file_name_too_long = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == 'c' && a[2] == '\0') {
            options.color_listing = 1;
        } else if (a[0] == '-' && a[1] == 'p' && a[2] == '\0') {
            options.print_mode = 1;
        } else if (a[0] == '-' && a[1] == 'x') {
            options.x_scaling = 1;
            options.x_factor = switch_factor(a);
        } else if (a[0] == '-' && a[1] == 'y') {
            options.y_scaling = 1;
            options.y_factor = switch_factor(a);
        } else {
            set_file_name(a);
        }
    }
}

void open_picture_file()
{
    if (options.file_name[0] == '\0' && !options.file_name_too_long) {
        platform_print("Input file name: ");
        if (platform_read_line(options.file_name, sizeof options.file_name) < 0) {
            options.file_name[0] = '\0';
            options.file_name_too_long = 1;
        }
    }
    if (options.file_name_too_long || platform_open_file(options.file_name) != 0)
        finish(open_error);
}

}  // namespace

uint32_t binary64_to_binary32(uint64_t bits)
{
    uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF)  // infinity (or NaN, kept a quiet NaN)
        return sign | 0x7F800000u | (fraction ? 0x00400000u : 0);
    if (exponent == 0)  // zero or a binary64 subnormal: far below binary32's range
        return sign;
    uint64_t significand = fraction | (1ull << 52);  // value = significand x 2^(exponent - 1075)
    int unbiased = exponent - 1023;
    if (unbiased > 127)
        return sign | 0x7F800000u;
    // Bits to drop from the 53-bit significand: 29 for a normal binary32,
    // more for a subnormal one (whose unit is 2^-149).
    int shift = unbiased >= -126 ? 29 : -unbiased - 97;
    if (shift >= 54)
        return sign;
    uint64_t kept = significand >> shift;
    uint64_t rest = significand & ((1ull << shift) - 1);
    uint64_t half = 1ull << (shift - 1);
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;  // round to nearest, ties to even
    if (unbiased < -126)  // subnormal; a carry into bit 23 makes the smallest normal
        return sign | static_cast<uint32_t>(kept);
    if (kept == (1ull << 24)) {
        kept >>= 1;
        ++unbiased;
        if (unbiased > 127)
            return sign | 0x7F800000u;
    }
    return sign | (static_cast<uint32_t>(unbiased + 127) << 23) |
           (static_cast<uint32_t>(kept) & 0x7FFFFFu);
}

uint16_t read_file(void* destination, uint16_t count)
{
    return platform_read_file(destination, count);
}

void finish(const char* message)
{
    if (!options.print_mode)
        leave_graphics_mode();
    if (message[0] != '\0')
        platform_print("%s\n", message);
    platform_print("%s", trademark_notice);
    platform_exit(message[0] != '\0' ? 1 : 0);
}

void viewer_main(int argc, char** argv)
{
    reset_viewer();
    parse_arguments(argc, argv);
    open_picture_file();

    read_header();
    build_scale_tables();
    if (!options.print_mode)
        enter_graphics_mode();
    if (screen.flags & 0x80)
        read_color_map();

    for (;;) {
        uint8_t introducer;
        if (read_file(&introducer, 1) < 1)
            return;
        switch (introducer) {
        case 0x2C:  // image separator
            read_image();
            break;
        case 0x21:  // extension introducer
            finish("TAVIK ABORT - unimplemented GIF extension found.");
        case 0x3B:  // terminator
            if (options.print_mode)
                platform_print("\nTAVIK - GIF TERMINATOR SCANNED\n");
            platform_read_char();
            finish("");
        default:
            platform_print(".");
            break;
        }
    }
}

void reset_viewer()
{
    reset_common_records();
    reset_image_reader();
    reset_decoder();
}
