// A display run writes each string into the image row by whole blocks when
// the page shows all of it, skips it when the page shows none of it, and
// spells it out for the rest (a string at the page's edge, one that runs
// over a row end); a finished row goes to the card eight pixels a byte, or
// pixel by pixel through the map of a scaled axis. Each path must leave the
// card exactly as the colour indices drawn one by one by the pixel rules
// (probe::Placement): at the page's edges, across row ends, where the image's
// columns wrap at 65536, in interlaced images and with scaled axes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_probe.h"
#include "gif_writer.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

using gifw::Bytes;
using gifw::Rgb;

// Noise of a few levels (strings of one to three characters) with runs of
// one colour (long strings) between.
std::vector<uint16_t> mixed_pixels(unsigned width, unsigned height, int colours, uint32_t seed)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1 + next_random(seed) % 400;
        bool noise = next_random(seed) % 2 == 0;
        uint16_t colour = static_cast<uint16_t>(next_random(seed) % colours);
        for (size_t k = 0; k < run && i < pixels.size(); ++k, ++i)
            pixels[i] = noise ? static_cast<uint16_t>((colour + next_random(seed) % 3) % colours) : colour;
    }
    return pixels;
}

struct PathCase {
    const char* name;
    unsigned left, top, width, height;
    bool interlaced;
    int minimum_code_size;
    std::vector<std::string> switches;
    bool pattern = false;  // colours 1, 2, 3, 1, 2, 3, ...: strings grow to over a thousand characters
};

TEST(DisplayPaths, LeaveTheCardAsPixelByPixelPlotting)
{
    const std::vector<PathCase> cases = {
        {"across the right and bottom edges of the page", 500, 250, 400, 150, false, 8, {}},
        {"narrow rows, so that most strings cross a row end", 100, 20, 7, 900, false, 2, {}},
        {"columns that wrap at 65536 onto the page", 65300, 10, 700, 120, false, 4, {}},
        {"interlaced", 30, 5, 333, 301, true, 8, {}},
        {"both axes scaled", 40, 30, 900, 200, false, 8, {"-x:0.7", "-y:1.5"}},
        {"x mapped onto a column twice", 0, 0, 1200, 100, false, 3, {"-x:0.5"}},
        // Rows from 65000 on, 536 columns before they wrap to 0: in the
        // last rows (those on the page) single strings run from before the
        // wrap across all of the page's 720 columns and past them. Rows of
        // 2000 pixels shift the pattern from row to row.
        {"long strings over columns that wrap at 65536, across the whole page", 65000, 65536 - 1700, 2000, 2000,
         false, 2, {}, true},
    };
    uint32_t seed = 99;
    for (const PathCase& c : cases) {
        gifw::Image image;
        image.left = c.left;
        image.top = c.top;
        image.width = c.width;
        image.height = c.height;
        image.interlaced = c.interlaced;
        image.minimum_code_size = c.minimum_code_size;
        const int colours = 1 << (c.minimum_code_size < 8 ? c.minimum_code_size : 8);
        image.pixels = mixed_pixels(c.width, c.height, colours, seed++);
        if (c.pattern) {
            for (size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = static_cast<uint16_t>(1 + i % 3);
        }
        const std::vector<Rgb> map = gifw::grey_map(colours);
        // No terminator: the run ends with the picture still on the card.
        Bytes file = gifw::file(720, 348, map, {image}, false);

        std::vector<std::string> args = c.switches;
        args.push_back("x.gif");
        RunResult seen = run_viewer(args, file);
        EXPECT_EQ(seen.status, 0) << c.name << "\n" << seen.out;
        std::vector<uint8_t> expected = probe::expected_picture(map, {probe::drawn_of(image)}, c.switches);
        EXPECT_EQ(probe::first_difference(seen.vram, expected), "identical") << c.name;
    }
}

// A stretched row is drawn by whole stretches of image columns where the x
// map runs one way (a factor of magnitude below 32), and pixel by pixel
// where it wraps: each factor, image columns from any first one, across the
// words of screen columns the stretches are put together in, beyond the
// map's 1024 entries and across the wrap of the columns at 65536, must leave
// the card as the pixels drawn one by one through the map.
TEST(DisplayPaths, StretchedRowsLeaveTheCardAsPixelByPixelPlotting)
{
    struct StretchCase {
        const char* factor;
        unsigned left, width;
    };
    const StretchCase cases[] = {
        {"-x:0.525", 0, 1100},    // --fit's: about two image columns a screen column
        {"-x:0.3", 13, 990},      // three or four
        {"-x:0.999", 5, 1019},    // one but now and then two
        {"-x:1", 0, 730},
        {"-x:1.7", 3, 500},       // one each, with gaps between
        {"-x:2", 1, 400},
        {"-x:3.3", 0, 260},
        {"-x:0.7", 700, 500},     // beyond the map's 1024 entries nothing is drawn
        {"-x:1.1", 30, 5},        // across a word of 32 screen columns
        {"-x:0.6", 65400, 800},   // columns that wrap at 65536 back to 0
        {"-x:0.01", 0, 1024},     // all on a few columns
        {"-x:0.0015", 0, 1024},   // all on column 0 and 1
        {"-x:0", 2, 300},         // all on column 0
        {"-x:-0.5", 0, 40},       // only the columns whose entry is 0
        {"-x:-3", 0, 40},
        {"-x:31.9", 0, 60},       // the largest that runs one way
        {"-x:32", 0, 60},         // pixel by pixel from here on
        {"-x:100", 0, 1024},      // entries that wrap past 65535 back onto the page
    };
    uint32_t seed = 7;
    for (const StretchCase& c : cases) {
        for (const char* y_factor : {"-y:0.339", "-y:1.5"}) {
            const std::vector<std::string> switches = {c.factor, y_factor};
            gifw::Image image;
            image.left = c.left;
            image.top = 3;
            image.width = c.width;
            image.height = 40;
            image.minimum_code_size = 4;
            image.pixels = mixed_pixels(c.width, 40, 16, seed++);
            const std::vector<Rgb> map = gifw::grey_map(16);
            std::vector<std::string> args = switches;
            args.push_back("x.gif");
            RunResult seen = run_viewer(args, gifw::file(720, 348, map, {image}, false));
            EXPECT_EQ(seen.status, 0) << c.factor << " " << y_factor << "\n" << seen.out;
            std::vector<uint8_t> expected = probe::expected_picture(map, {probe::drawn_of(image)}, switches);
            EXPECT_EQ(probe::first_difference(seen.vram, expected), "identical") << c.factor << " " << y_factor;
        }
    }
}

// Images after images in one run, each beginning and ending inside a byte,
// over columns that images before drew on other rows: each lights its own
// pixels only, whatever its row held from before.
TEST(DisplayPaths, ImagesOverColumnsThatEarlierImagesDrew)
{
    struct Place {
        unsigned left, top, width, height;
    };
    const Place places[] = {{0, 0, 64, 16}, {5, 20, 3, 10}, {13, 3, 22, 30}, {2, 40, 60, 5}, {61, 0, 2, 40},
                            {1, 50, 7, 3}};
    const std::vector<Rgb> map = gifw::grey_map(4);
    std::vector<gifw::Image> images;
    std::vector<probe::Drawn> drawn;
    uint32_t seed = 3;
    for (const Place& p : places) {
        gifw::Image image;
        image.left = p.left;
        image.top = p.top;
        image.width = p.width;
        image.height = p.height;
        image.minimum_code_size = 2;
        image.pixels = mixed_pixels(p.width, p.height, 4, seed++);
        images.push_back(image);
        drawn.push_back(probe::drawn_of(image));
    }
    const Bytes file = gifw::file(720, 348, map, images, false);
    for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-x:1.5"}}) {
        std::vector<std::string> args = switches;
        args.push_back("x.gif");
        RunResult seen = run_viewer(args, file);
        EXPECT_EQ(seen.status, 0) << seen.out;
        EXPECT_EQ(probe::first_difference(seen.vram, probe::expected_picture(map, drawn, switches)), "identical")
            << (switches.empty() ? "" : switches[0]);
    }
}

}  // namespace
