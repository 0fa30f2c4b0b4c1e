#include "driver.h"

#include "common.h"
#include "finish.h"
#include "gif.h"
#include "hercules.h"
#include "lzw.h"
#include "number.h"
#include "platform.h"
#include "rows.h"
#include "scale.h"

namespace {

const char open_error[] = "TAVIK ABORT - file open error.";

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

}  // namespace

void viewer_main(int argc, char** argv)
{
    reset_viewer();
    parse_arguments(argc, argv);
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
    reset_scale_tables();
    reset_image_reader();
    reset_decoder();
    reset_rows();
}
