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

namespace {

using gifw::Bytes;
using gifw::Rgb;

uint32_t next_random(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
}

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

// The card after the indices are drawn one by one through probe::Placement,
// with the viewer's switches given (a run on a header alone sets up the
// options and the scale tables, and leaves the card in graphics mode).
std::vector<uint8_t> drawn_one_by_one(const std::vector<std::string>& switches, const std::vector<Rgb>& map,
                                      const gifw::Image& image)
{
    std::vector<std::string> args = switches;
    args.push_back("x.gif");
    RunResult setup = run_viewer(args, gifw::header(1, 1, {}));
    EXPECT_EQ(setup.status, 0) << setup.out;
    probe::load_written_map(map);
    probe::Drawn d = probe::drawn_of(image);
    probe::Placement place(d.left, d.top, d.width, d.height, d.interlaced);
    for (uint16_t index : d.stream)
        place.plot(index);
    const card::HerculesCard& c = host_card();
    return std::vector<uint8_t>(c.memory, c.memory + card::memory_size);
}

struct PathCase {
    const char* name;
    unsigned left, top, width, height;
    bool interlaced;
    int minimum_code_size;
    std::vector<std::string> switches;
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
        const std::vector<Rgb> map = gifw::grey_map(colours);
        // No terminator: the run ends with the picture still on the card.
        Bytes file = gifw::file(720, 348, map, {image}, false);

        std::vector<std::string> args = c.switches;
        args.push_back("x.gif");
        RunResult seen = run_viewer(args, file);
        EXPECT_EQ(seen.status, 0) << c.name << "\n" << seen.out;
        std::vector<uint8_t> expected = drawn_one_by_one(c.switches, map, image);
        EXPECT_EQ(probe::first_difference(seen.vram, expected), "identical") << c.name;
    }
}

}  // namespace
