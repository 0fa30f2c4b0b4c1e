// Helpers for the decoding tests: the picture a display run leaves on the
// card, the same picture drawn from known colour indices one pixel at a time
// on a second card (Placement: the pixel rules, with thresholds and a walk of
// its own, a model of what the viewer's rows must come to), and the colour
// indices a run decoded, read back exactly from the card.
#ifndef TAVIK_TEST_DECODE_PROBE_H
#define TAVIK_TEST_DECODE_PROBE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "gif.h"
#include "gif_writer.h"
#include "harness.h"
#include "scale.h"

namespace probe {

using gifw::Bytes;
using gifw::Rgb;

const Rgb black{0, 0, 0};
const Rgb white{255, 255, 255};  // grey level 254

// Byte offset and bit of a pixel of graphics page 0: four banks of 2000h
// bytes by scan line & 3, 90 bytes per line within a bank, leftmost pixel in
// the byte's bit 7.
inline bool lit(const std::vector<uint8_t>& vram, int x, int y)
{
    size_t offset = 0x2000u * static_cast<unsigned>(y & 3) + 90u * static_cast<unsigned>(y >> 2) +
                    static_cast<unsigned>(x >> 3);
    return (vram[offset] & (0x80 >> (x & 7))) != 0;
}

// Video memory after a display run that is to end with the card still in
// graphics mode (a file without terminator): the picture as drawn.
inline std::vector<uint8_t> picture_of(const Bytes& file, const std::vector<std::string>& args = {"x.gif"})
{
    RunResult r = run_viewer(args, file);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.vram;
}

// Lights one pixel of graphics page 0 on the card, when it lies on the page.
inline void light(int16_t x, int16_t y)
{
    if (x < 0 || x >= 720 || y < 0 || y >= 348)
        return;
    uint16_t offset = static_cast<uint16_t>(0x2000u * static_cast<unsigned>(y & 3) +
                                            90u * static_cast<unsigned>(y >> 2) + static_cast<unsigned>(x >> 3));
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    platform_video_or_bytes(offset, &bit, 1);
}

// The dither thresholds by [x & 15][y & 15], written out here again so
// that the reference drawing shares no table with the viewer: a threshold
// changed or moved in the viewer's table shows as a difference.
const uint8_t reference_thresholds[16][16] = {
    {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170},
    {192, 64, 224, 96, 200, 72, 232, 104, 194, 66, 226, 98, 202, 74, 234, 106},
    {48, 176, 16, 144, 56, 184, 24, 152, 50, 178, 18, 146, 58, 186, 26, 155},
    {240, 112, 208, 80, 248, 120, 216, 88, 242, 114, 210, 82, 250, 122, 218, 90},
    {12, 140, 44, 172, 4, 132, 36, 164, 14, 142, 46, 174, 6, 134, 38, 166},
    {204, 76, 236, 108, 196, 68, 228, 100, 206, 78, 238, 110, 198, 70, 230, 102},
    {60, 188, 28, 136, 52, 180, 20, 128, 62, 190, 30, 138, 54, 182, 22, 130},
    {252, 124, 220, 92, 244, 116, 212, 84, 254, 126, 222, 94, 246, 118, 214, 86},
    {3, 131, 35, 163, 11, 139, 43, 171, 1, 129, 33, 161, 9, 137, 41, 169},
    {195, 67, 227, 99, 203, 75, 235, 107, 193, 65, 225, 97, 201, 73, 233, 105},
    {51, 179, 19, 147, 59, 187, 27, 155, 49, 177, 17, 145, 57, 185, 25, 154},
    {243, 115, 211, 83, 251, 123, 219, 91, 241, 113, 209, 81, 249, 121, 217, 89},
    {15, 143, 47, 175, 7, 135, 39, 167, 13, 141, 45, 173, 5, 133, 37, 165},
    {207, 79, 239, 111, 199, 71, 231, 103, 205, 77, 237, 109, 197, 69, 229, 101},
    {63, 191, 31, 139, 55, 183, 23, 131, 61, 189, 29, 137, 53, 181, 21, 129},
    {255, 127, 220, 95, 247, 119, 215, 87, 253, 125, 221, 93, 245, 117, 213, 85},
};

// The reference drawing of one image: its colour indices placed one pixel
// at a time by the pixel rules, with a cursor of its own. Each pixel is lit
// when it is on the page and its grey level (from the colour tables; indices
// of 256 and more have none) exceeds its threshold, never cleared; the
// cursor moves along the row, then to the next row, or in an interlaced
// image to the next row of its pass and to the next pass.
struct Placement {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    uint16_t x = 0, y = 0;
    int pass = 1;

    Placement(unsigned l, unsigned t, unsigned w, unsigned h, bool i)
        : left(static_cast<uint16_t>(l)), top(static_cast<uint16_t>(t)), width(static_cast<uint16_t>(w)),
          height(static_cast<uint16_t>(h)), interlaced(i), x(left), y(top)
    {
    }

    // Display coordinates: the scale tables' entries on a scaled axis (none
    // beyond their 1024), else the image coordinates.
    static int16_t shown(uint16_t v, uint16_t scaling, const int16_t* map)
    {
        if (!scaling)
            return static_cast<int16_t>(v);
        return v < 1024 ? map[v] : -1;
    }

    void plot(uint16_t color_index)
    {
        if (color_index < 256 && reference_thresholds[x & 15][y & 15] < colors.grey_level[color_index])
            light(shown(x, options.x_scaling, scale.x_map), shown(y, options.y_scaling, scale.y_map));
        x = static_cast<uint16_t>(x + 1);
        if (x == static_cast<uint16_t>(left + width))
            next_row();
    }

    void next_row()
    {
        x = left;
        if (!interlaced) {
            y = static_cast<uint16_t>(y + 1);
            return;
        }
        // Pass 1 takes every 8th row from the top, pass 2 every 8th from the
        // 4th, pass 3 every 4th from the 2nd, pass 4 every 2nd from the 1st;
        // after the last pass the rows go on below in its steps.
        const int step[5] = {0, 8, 8, 4, 2};
        const int start[5] = {0, 0, 4, 2, 1};
        y = static_cast<uint16_t>(y + step[pass]);
        while (pass < 4 && static_cast<int16_t>(y) >= static_cast<int16_t>(top + height)) {
            ++pass;
            y = static_cast<uint16_t>(top + start[pass]);
        }
    }
};

// Runs draw against a second card: a display run on a header alone leaves
// the card in graphics mode with page 0 cleared and every record at its
// start value; draw then sets up the records and places the pixels itself.
// Returns that card's video memory.
inline std::vector<uint8_t> on_second_card(const std::function<void()>& draw)
{
    RunResult setup = run_viewer({"x.gif"}, gifw::header(1, 1, {}));
    EXPECT_EQ(setup.status, 0);
    draw();
    const card::HerculesCard& c = host_card();
    return std::vector<uint8_t>(c.memory, c.memory + card::memory_size);
}

// Writes a colour map into the colour tables as the viewer's rule has it:
// entries 0 to n - 1 are overwritten with their grey levels, the rest kept.
inline void load_map(const Rgb* entries, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        colors.red[i] = entries[i].r;
        colors.green[i] = entries[i].g;
        colors.blue[i] = entries[i].b;
        colors.grey_level[i] = grey_level(entries[i].r, entries[i].g, entries[i].b);
    }
}

// The map as the writer stores it: padded with black to its power of two.
inline void load_written_map(const std::vector<Rgb>& map)
{
    std::vector<Rgb> padded = map;
    padded.resize(size_t{1} << gifw::map_exponent(map.size()), black);
    load_map(padded.data(), padded.size());
}

// One image to draw on the second card: its descriptor fields, its local map
// (empty: none) and its colour indices in stream order.
struct Drawn {
    unsigned left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> local_map;
    std::vector<uint16_t> stream;
};

// The picture the images make when their indices are drawn one by one
// through probe::Placement, after the global map.
inline std::vector<uint8_t> expected_picture(const std::vector<Rgb>& global_map, const std::vector<Drawn>& images)
{
    return on_second_card([&] {
        if (!global_map.empty())
            load_written_map(global_map);
        for (const Drawn& d : images) {
            if (!d.local_map.empty())
                load_written_map(d.local_map);
            Placement place(d.left, d.top, d.width, d.height, d.interlaced);
            for (uint16_t index : d.stream)
                place.plot(index);
        }
    });
}

// The pixel stream of a writer's image: rows in interlace order when it is
// interlaced.
inline std::vector<uint16_t> stream_of(const gifw::Image& image)
{
    if (!image.interlaced || image.width == 0)
        return image.pixels;
    std::vector<uint16_t> stream;
    for (unsigned y : gifw::interlaced_rows(image.height))
        stream.insert(stream.end(), image.pixels.begin() + static_cast<long>(y * image.width),
                      image.pixels.begin() + static_cast<long>((y + 1) * image.width));
    return stream;
}

inline Drawn drawn_of(const gifw::Image& image)
{
    Drawn d;
    d.left = image.left;
    d.top = image.top;
    d.width = image.width;
    d.height = image.height;
    d.interlaced = image.interlaced;
    d.local_map = image.local_map;
    d.stream = stream_of(image);
    return d;
}

// The first differing byte of two video memories, for failure messages.
inline std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t count = 0, first = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i] && count++ == 0)
            first = i;
    if (count == 0)
        return "identical";
    char text[96];
    snprintf(text, sizeof text, "%zu bytes differ, the first at offset %04zXh (%02X against %02X)", count, first,
             a[first], b[first]);
    return text;
}

// What a display run decoded, read back from the card: the colour index
// drawn at each pixel of a non-interlaced image, in stream order, -1 where
// nothing was drawn.
struct Decoded {
    int status = -1;
    std::string out;               // standard output of the first run
    std::vector<int> indices;      // width x rows entries
    int lit_elsewhere = 0;         // lit pixels outside those rows
};

// Runs the viewer once for every bit of (index + 1), with a map of
// 2 ^ map_exponent entries that is white exactly where that bit is set and
// black elsewhere. Where a pixel's threshold is below 254 (everywhere but
// where x & 15, y & 15 is 15, 0 or 7, 8) white lights it and black does not,
// so each run shows one bit of every pixel drawn. make_file builds the file
// from the map; its image lies at left, top with the given width.
inline Decoded decoded_indices(const std::function<Bytes(const std::vector<Rgb>&)>& make_file, int map_exponent,
                               unsigned left, unsigned top, unsigned width, unsigned rows)
{
    Decoded d;
    const unsigned entries = 1u << map_exponent;
    int bits = 1;
    while ((1u << bits) <= entries)
        ++bits;
    std::vector<int> value(width * rows, 0);
    for (int b = 0; b < bits; ++b) {
        std::vector<Rgb> map(entries);
        for (unsigned i = 0; i < entries; ++i)
            map[i] = ((i + 1) >> b) & 1 ? white : black;
        RunResult r = run_viewer({"x.gif"}, make_file(map));
        if (b == 0) {
            d.status = r.status;
            d.out = r.out;
        }
        for (int y = 0; y < 348; ++y)
            for (int x = 0; x < 720; ++x) {
                bool inside = x >= static_cast<int>(left) && x < static_cast<int>(left + width) &&
                              y >= static_cast<int>(top) && y < static_cast<int>(top + rows);
                if (!inside) {
                    d.lit_elsewhere += lit(r.vram, x, y);
                    continue;
                }
                EXPECT_LT(reference_thresholds[x & 15][y & 15], 254) << "pixel " << x << "," << y << " cannot be read";
                if (lit(r.vram, x, y))
                    value[(y - top) * width + (x - left)] |= 1 << b;
            }
    }
    for (int v : value)
        d.indices.push_back(v - 1);
    return d;
}

}  // namespace probe

#endif
