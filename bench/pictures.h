// The benchmark's pictures, made afresh at every run with the project's GIF
// writer from a fixed seed, so every run times the same bytes and nothing
// large is kept in the repository:
//   photo      4000 x 3000, code size 8: smooth gradients with noise (short strings)
//   flat       2000 x 2000, code size 8: large areas of a few colours (long strings)
//   interlaced 2000 x 1500, code size 8: photo-like, interlaced rows
//   two-colour 4000 x 4000, code size 2: a halftoned gradient and shapes
//   tiny       1 x 1: the baseline for memory use
//   worst-case 65535 x 41300, code size 2: one colour, the longest string
//              repeated (about 2,700 pixels per byte, 1 MB), timed apart;
//              worst-case-small, 65535 x 2600, the same in 64 KB
#ifndef TAVIK_BENCH_PICTURES_H
#define TAVIK_BENCH_PICTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "gif_writer.h"

namespace bench {

struct Picture {
    std::string name;
    unsigned width = 0;
    unsigned height = 0;
    gifw::Bytes bytes;  // the whole GIF87a file
};

// xorshift32: the same numbers on every machine.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// A 256-entry map of colours whose grey levels rise with the index.
inline std::vector<gifw::Rgb> ramp_map()
{
    std::vector<gifw::Rgb> map;
    for (int i = 0; i < 256; ++i)
        map.push_back(gifw::Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3 / 4 + 32),
                                static_cast<uint8_t>(255 - i / 2)});
    return map;
}

// A triangle wave of period 2p between 0 and p.
inline int triangle(int t, int p)
{
    int m = t % (2 * p);
    return m < p ? m : 2 * p - m;
}

// Gradients across and down, a slow diagonal wave and noise of +-3 levels.
inline std::vector<uint16_t> photo_pixels(unsigned width, unsigned height, uint32_t seed)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    Random random(seed);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            int across = static_cast<int>(x * 255 / (width - 1));
            int down = static_cast<int>(y * 255 / (height - 1));
            int wave = triangle(static_cast<int>(x + 2 * y), 600) * 64 / 600;
            int v = (across * 2 + down * 2) / 5 + wave + static_cast<int>(random.next() % 7) - 3;
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return pixels;
}

inline Picture photo_picture(const std::string& name, unsigned width, unsigned height, bool interlaced)
{
    gifw::Image image;
    image.width = width;
    image.height = height;
    image.interlaced = interlaced;
    image.minimum_code_size = 8;
    image.pixels = photo_pixels(width, height, 12345);
    return Picture{name, width, height, gifw::file(width, height, ramp_map(), {image})};
}

// A background with rectangles and discs of five colours over it.
inline Picture flat_picture(unsigned width, unsigned height)
{
    const uint16_t colours[6] = {20, 90, 140, 200, 250, 5};
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height, colours[0]);
    Random random(777);
    for (int shape = 0; shape < 60; ++shape) {
        int cx = static_cast<int>(random.next() % width);
        int cy = static_cast<int>(random.next() % height);
        int r = 40 + static_cast<int>(random.next() % 300);
        uint16_t colour = colours[1 + random.next() % 5];
        bool disc = (random.next() & 1) != 0;
        for (int y = cy - r; y <= cy + r; ++y) {
            if (y < 0 || y >= static_cast<int>(height))
                continue;
            for (int x = cx - r; x <= cx + r; ++x) {
                if (x < 0 || x >= static_cast<int>(width))
                    continue;
                if (disc && (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r)
                    continue;
                pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = colour;
            }
        }
    }
    gifw::Image image;
    image.width = width;
    image.height = height;
    image.minimum_code_size = 8;
    image.pixels = std::move(pixels);
    return Picture{"flat", width, height, gifw::file(width, height, ramp_map(), {image})};
}

// The left half a gradient halftoned by a 4 x 4 ordered dither, the right
// half rings; one pixel in 200 flipped.
inline Picture two_colour_picture(unsigned width, unsigned height)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    Random random(4242);
    const long cx = width * 3 / 4, cy = height / 2;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            int on;
            if (x < width / 2) {
                int level = static_cast<int>((x + y) * 16 / (width / 2 + height));
                on = level > bayer[y & 3][x & 3];
            } else {
                long dx = static_cast<long>(x) - cx, dy = static_cast<long>(y) - cy;
                on = ((dx * dx + dy * dy) / 9000) & 1;
            }
            if (random.next() % 200 == 0)
                on ^= 1;
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(on);
        }
    }
    gifw::Image image;
    image.width = width;
    image.height = height;
    image.minimum_code_size = 2;
    image.pixels = std::move(pixels);
    return Picture{"two-colour", width, height,
                   gifw::file(width, height, {gifw::Rgb{0, 0, 0}, gifw::Rgb{255, 255, 255}}, {image})};
}

inline Picture tiny_picture()
{
    gifw::Image image;
    image.width = 1;
    image.height = 1;
    image.minimum_code_size = 2;
    image.pixels = {1};
    return Picture{"tiny", 1, 1, gifw::file(1, 1, gifw::grey_map(2), {image})};
}

// The most pixels a byte of file can bring: at code size 2 a run of colour 0
// fills the table (codes 6, 7, ..., 4095, each one pixel longer than the one
// before) without a clear code, then code 4095, a string of 4,091 pixels in
// 12 bits, over and over; one last shorter string fills the image exactly.
// The table is built within the image, after its own clear code. The image
// is far wider than the page, so nearly every string falls outside it.
inline Picture worst_case_picture(const std::string& name = "worst-case", unsigned height = 41300)
{
    const unsigned width = 65535;
    const uint32_t clear = 4, end = 5, longest = 4095;
    gifw::BitPacker packer;
    int bits = 3;       // the width the decoder reads the next code at
    uint32_t next = 6;  // the decoder's next table entry: 6 to 4096
    // Writes a code and widens as the decoder does after adding an entry.
    auto put = [&](uint32_t code, bool adds_entry) {
        packer.put(code, bits);
        if (adds_entry && next < 4096) {
            if (next == (1u << bits) - 1 && bits < 12)
                ++bits;
            ++next;
        }
    };
    auto length = [](uint32_t code) { return code == 0 ? uint64_t{1} : uint64_t{code} - 4; };
    const uint64_t total = static_cast<uint64_t>(width) * height;
    put(clear, false);
    put(0, false);  // the first code after a clear code adds no entry
    uint64_t pixels = 1;
    for (uint32_t code = 6; code <= longest; ++code) {
        put(code, true);
        pixels += length(code);
    }
    while (pixels + length(longest) <= total) {
        put(longest, true);
        pixels += length(longest);
    }
    if (pixels < total) {
        uint64_t rest = total - pixels;
        put(rest == 1 ? 0 : static_cast<uint32_t>(rest + 4), true);
    }
    put(end, false);

    gifw::Bytes bytes = gifw::header(width, height, gifw::grey_map(4));
    bytes.push_back(0x2C);
    gifw::put_word(bytes, 0);
    gifw::put_word(bytes, 0);
    gifw::put_word(bytes, width);
    gifw::put_word(bytes, height);
    bytes.push_back(0);  // no local map, not interlaced
    bytes.push_back(2);  // minimum code size
    gifw::Bytes blocks = gifw::sub_blocks(packer.bytes());
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    bytes.push_back(0x3B);
    return Picture{name, width, height, bytes};
}

// The four timed pictures, in table order.
inline std::vector<Picture> timed_pictures()
{
    std::vector<Picture> pictures;
    pictures.push_back(photo_picture("photo", 4000, 3000, false));
    pictures.push_back(flat_picture(2000, 2000));
    pictures.push_back(photo_picture("interlaced", 2000, 1500, true));
    pictures.push_back(two_colour_picture(4000, 4000));
    return pictures;
}

}  // namespace bench

#endif
