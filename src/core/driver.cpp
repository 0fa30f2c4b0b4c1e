#include "driver.h"

#include "common.h"
#include "finish.h"
#include "gif.h"
#include "hercules.h"
#include "number.h"
#include "platform.h"
#include "rows.h"
#include "scale.h"
#include "viewer_decoder.h"

#if TAVIK_GIF89A
SkippedExtensions skipped_extensions;
#endif

namespace {

const char open_error[] = "TAVIK ABORT - file open error.";

// Copies an argument into the file name, or marks the name refused when the
// argument does not fit the buffer. Leniency LongNameRefused: a name longer
// than the buffer (4095 characters on Linux, 79 on DOS) is refused with the
// open error, from the command line or the prompt, never cut: a cut name
// could open another file.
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
            options.x_factor = scaling_factor(a);
        } else if (a[0] == '-' && a[1] == 'y') {
            options.y_scaling = 1;
            options.y_factor = scaling_factor(a);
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

#if TAVIK_GIF89A
// An extension block, from the byte after its introducer:
//   offset 0, 1 byte: the label
//   data sub-blocks: a length byte 1 to 255 and that many bytes, repeated,
//   and a length byte 0 (which may follow the label at once).
// A file that ends inside it leaves the block loop to meet its end.
void skip_extension()
{
    uint8_t label;
    if (platform_read_file(&label, 1) < 1)
        return;
    ++skipped_extensions.count[label];
    uint8_t data[255];
    uint8_t length;
    while (platform_read_file(&length, 1) == 1 && length != 0 && platform_read_file(data, length) == length) {
    }
}
#endif

}  // namespace

void viewer_main(int argc, char** argv, uint16_t gif89a)
{
    reset_viewer();
    options.gif89a = gif89a;
    parse_arguments(argc, argv);
    // Before anything is written to the card, and before the prompt: a PC
    // without one is told so at once.
    if (!options.print_mode && !hercules_card_found())
        finish_without_card("TAVIK ABORT - no Hercules card found.");
    open_picture_file();

    read_header();
    build_scale_tables();
    if (!options.print_mode)
        enter_graphics_mode();
    if (screen.flags & screen_global_map)
        read_color_map(map_size_exponent(screen.flags));

    for (;;) {
        uint8_t introducer;
        if (platform_read_file(&introducer, 1) < 1)
            return;
        switch (introducer) {
        case 0x2C:  // image separator
            read_image();
            break;
        case 0x21:  // extension introducer
            if (!TAVIK_GIF89A || !options.gif89a)
                finish("TAVIK ABORT - unimplemented GIF extension found.");
#if TAVIK_GIF89A
            skip_extension();
#endif
            break;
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
#if TAVIK_GIF89A
    clear_bytes(&skipped_extensions, sizeof skipped_extensions);
#endif
    reset_scale_tables();
    reset_image_reader();
    reset_decoder();
    reset_rows();
}
