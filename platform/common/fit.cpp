#include "fit.h"

namespace {

// The page and the shape of its pixels: 720 x 348 on a 4:3 screen, so a
// pixel is 0.645 as wide as it is high, and -y = 0.645 x -x keeps a shape.
const uint32_t page_columns = 720;
const uint32_t page_lines = 348;
const uint32_t pixel_shape_thousandths = 645;
// Image coordinates the scaling tables map along an axis.
const uint32_t scale_reach = 1024;

bool is_switch(const char* a, char letter)
{
    return a[0] == '-' && a[1] == letter;
}

// The extent of an axis that can be fitted: 1 to scale_reach.
uint32_t reach(const uint8_t* low_byte)
{
    uint32_t size = low_byte[0] | static_cast<uint32_t>(low_byte[1]) << 8;
    if (size == 0)
        return 1;
    return size < scale_reach ? size : scale_reach;
}

// "-x:" and the factor in thousandths as a decimal with three places.
void write_switch(char* out, char axis, uint32_t thousandths)
{
    char digits[12];
    int n = 0;
    uint32_t whole = thousandths / 1000;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    *out++ = '-';
    *out++ = axis;
    *out++ = ':';
    while (n > 0)
        *out++ = digits[--n];
    *out++ = '.';
    *out++ = static_cast<char>('0' + thousandths / 100 % 10);
    *out++ = static_cast<char>('0' + thousandths / 10 % 10);
    *out++ = static_cast<char>('0' + thousandths % 10);
    *out = '\0';
}

// Appends the text to the zero-terminated text at out.
void append(char* out, const char* text)
{
    while (*out != '\0')
        ++out;
    while ((*out++ = *text++) != '\0') {
    }
}

}  // namespace

const char* fit_picture_name(int argc, char* const* argv)
{
    const char* name = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool listing_or_print = a[0] == '-' && (a[1] == 'c' || a[1] == 'p') && a[2] == '\0';
        if (!listing_or_print && !is_switch(a, 'x') && !is_switch(a, 'y'))
            name = a;
    }
    return name;
}

void fit_switches(const uint8_t* header, int argc, char* const* argv, FitSwitches& out)
{
    uint32_t width = reach(header + 6);
    uint32_t height = reach(header + 8);
    // Factors in thousandths, rounded down so that the last pixel stays on
    // the page. The axis that runs out of page first gets the largest factor
    // it can have, the other the one that keeps the shape.
    uint32_t x_factor, y_factor;
    if (page_columns * pixel_shape_thousandths * height <= page_lines * 1000 * width) {
        x_factor = page_columns * 1000 / width;
        y_factor = x_factor * pixel_shape_thousandths / 1000;
    } else {
        y_factor = page_lines * 1000 / height;
        x_factor = y_factor * 1000 / pixel_shape_thousandths;
    }
    bool x_given = false, y_given = false;
    for (int i = 1; i < argc; ++i) {
        x_given = x_given || is_switch(argv[i], 'x');
        y_given = y_given || is_switch(argv[i], 'y');
    }
    out.x[0] = out.y[0] = '\0';
    if (!x_given)
        write_switch(out.x, 'x', x_factor);
    if (!y_given)
        write_switch(out.y, 'y', y_factor);
}

int add_fit_switches(int argc, char** argv, FitHeaderReader read_header, void (*say)(const char* text),
                     FitSwitches& fit)
{
    const char* name = fit_picture_name(argc, argv);
    if (name == 0 || name[0] == '\0') {
        say("--fit needs the picture's name among the arguments");
        return -1;
    }
    uint8_t header[fit_header_size];
    if (read_header(name, header, fit_header_size) < fit_header_size)
        return argc;
    fit_switches(header, argc, argv, fit);
    char* added[2];
    int count = 0;
    if (fit.x[0] != '\0')
        added[count++] = fit.x;
    if (fit.y[0] != '\0')
        added[count++] = fit.y;
    if (count == 0)
        return argc;
    char said[8 + sizeof fit.x + sizeof fit.y] = "--fit:";
    for (int i = 0; i < count; ++i) {
        append(said, " ");
        append(said, added[i]);
    }
    say(said);
    for (int i = argc - 1; i >= 1; --i)
        argv[i + count] = argv[i];
    for (int i = 0; i < count; ++i)
        argv[1 + i] = added[i];
    argv[argc + count] = 0;
    return argc + count;
}
