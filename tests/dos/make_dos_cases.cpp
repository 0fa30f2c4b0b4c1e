// Writes the hand-made pictures of the DOS comparison test into a folder,
// under 8.3 names, made by the project's GIF writer:
//   make_dos_cases FOLDER
// GRAD     a full-page 720 x 348 gradient in 256 greys, with a terminator
// GRADNT   the same without a terminator (the picture stays on the card)
// MULTI    two images off the origin, the first interlaced with a local map
//          and one-byte sub-blocks, stray bytes after them, no terminator
// STRAY    a header without a map, the bytes 00h and 0Ah, a terminator
// EXT      an extension introducer after the header
// BADSIG   a GIF89a signature
// BADCODE  a first code past the table
// HDRONLY  a header alone
// SHORTMAP a header whose global map the file ends in
// AFTEREND 88 images, each whose codes stop at an end code, with whole
//          codes after it (roots that would draw white, then codes past the
//          table): in the groups of 9 to 12 bits, eight places in a row
//          each, among narrower codes, and up to where the codes widen
// FULL     images whose table fills: codes going on at the full table (a
//          deferred clear), at a clear code when it fills, and of 4 colours
// NARROW   images 3, 2 and 1 columns wide and thousands of rows tall,
//          whose strings nearly all cross a row's end, tables filling; in
//          the last, the code that completes the table is a long string
// BADNEXT  a code naming the very entry it completes, then one past it
// BADSTALE after a clear code, a code naming an entry of the table before
// WIDE     rows of 6000 columns, most of them off the page when scaled, in
//          noise and in runs, their first columns white
// WRAP     images from far below the page on, so tall that their rows run
//          past 65535 and back onto the page: first only counted, then
//          drawn with the entries made while counting, a table filling;
//          in the last two, the table's last entry drawn again and again
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gif_writer.h"

namespace {

bool write(const std::string& folder, const char* name, const gifw::Bytes& bytes)
{
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

gifw::Bytes append(gifw::Bytes a, const gifw::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pixels of `colors` colours from a fixed pseudo-random sequence: strings of
// one or two pixels, so that each code adds an entry.
std::vector<uint16_t> noise(size_t count, unsigned colors, uint32_t seed)
{
    std::vector<uint16_t> pixels;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels.push_back(static_cast<uint16_t>((seed >> 16) % colors));
    }
    return pixels;
}

// An image of noise, at code size 8 for 256 colours and 2 for 4.
gifw::Image noise_image(unsigned left, unsigned top, unsigned width, unsigned height, unsigned colors,
                        uint32_t seed, bool clear_when_full)
{
    gifw::Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.minimum_code_size = colors == 4 ? 2 : 8;
    image.pixels = noise(size_t{width} * height, colors, seed);
    image.encode.clear_when_full = clear_when_full;
    return image;
}

// An image block whose data are the codes given, at the code size given
// (8 unless said), in one stretch of sub-blocks.
gifw::Bytes image_of_codes(unsigned left, unsigned top, unsigned width, unsigned height,
                           const std::vector<gifw::Code>& codes, uint8_t code_size = 8)
{
    gifw::Bytes out = {0x2C};
    gifw::put_word(out, left);
    gifw::put_word(out, top);
    gifw::put_word(out, width);
    gifw::put_word(out, height);
    out.push_back(0x00);
    out.push_back(code_size);
    return append(out, gifw::sub_blocks(gifw::pack_codes(codes)));
}

// The first `count` codes (after the clear code) of noise at a code size,
// without an end code.
std::vector<gifw::Code> first_codes(size_t count, uint32_t seed, int code_size = 8)
{
    std::vector<gifw::Code> codes;
    gifw::EncodeOptions options;
    options.end_code = false;
    options.clear_when_full = false;
    gifw::lzw_encode(noise(2 * count + 64, 1u << code_size, seed), code_size, options, &codes);
    if (codes.size() < count + 1) {
        fprintf(stderr, "make_dos_cases: %zu codes of noise, not %zu\n", codes.size() - 1, count);
        exit(1);
    }
    codes.resize(count + 1);
    return codes;
}

// The width the decoder reads the next code at, code by code: one wider
// once the entry 2^width - 1 is completed, back at a clear code.
struct CodeWidths {
    explicit CodeWidths(int code_size) : size(code_size), width(code_size + 1) {}
    void take(uint16_t code)
    {
        const unsigned clear = 1u << size;
        if (code == clear) {
            width = size + 1;
            next = 0;
        } else if (next == 0) {
            next = clear + 2;  // a fresh table's first code completes no entry
        } else if (next < 4096) {
            if (next == (1u << width) - 1 && width < 12)
                ++width;
            ++next;
        }
    }
    int size;
    int width;
    unsigned next = 0;  // the entry the next code completes; 0 while a fresh table awaits its first
};

// The width of the code that follows codes at a code size.
int next_width(const std::vector<gifw::Code>& codes, int code_size)
{
    CodeWidths widths(code_size);
    for (const gifw::Code& c : codes)
        widths.take(c.value);
    return widths.width;
}

// The print-mode and display loops must stop at the end code wherever it
// falls, in a group of codes of 9 to 12 bits or among the codes taken one at
// a time (narrower ones, and those up to the entry at which the codes
// widen); codes after it are never taken. Eight images for each place: the
// end code after `start` codes and the seven after.
gifw::Bytes after_end()
{
    struct Place {
        int code_size;
        size_t start;
    };
    const Place places[] = {
        {8, 100}, {8, 400}, {8, 1000}, {8, 2000},  // in groups of 9, 10, 11 and 12 bits
        {2, 2}, {4, 10}, {7, 50},                  // narrower codes
        {8, 247}, {8, 759}, {8, 1783}, {8, 3831},  // up to the widening (and the full table)
    };
    gifw::Bytes out = gifw::header(720, 348, gifw::grey_map(256));
    unsigned k = 0;
    for (const Place& place : places) {
        for (unsigned i = 0; i < 8; ++i, ++k) {
            std::vector<gifw::Code> codes = first_codes(place.start + i, 77 + k, place.code_size);
            const uint16_t clear = static_cast<uint16_t>(1u << place.code_size);
            int width = next_width(codes, place.code_size);
            codes.push_back({static_cast<uint16_t>(clear + 1), width});
            for (int n = 0; n < 30; ++n)
                codes.push_back({static_cast<uint16_t>(clear - 1), width});
            for (int n = 0; n < 10; ++n)
                codes.push_back({static_cast<uint16_t>((1u << width) - 1), width});
            out = append(out, image_of_codes(4 + 71 * (k % 10), 4 + 70 * (k / 10), 64, 64, codes,
                                             static_cast<uint8_t>(place.code_size)));
        }
    }
    out.push_back(0x3B);
    return out;
}

// Codes at code size 8 with the widths the decoder reads them at: the clear
// code first.
std::vector<gifw::Code> at_widths(const std::vector<uint16_t>& values)
{
    std::vector<gifw::Code> codes = {{256, 9}};
    CodeWidths widths(8);
    widths.take(256);
    for (uint16_t v : values) {
        codes.push_back({v, widths.width});
        widths.take(v);
    }
    return codes;
}

// The entry of the 40-long string below.
const uint16_t longest = 258 + 38;

// Codes at code size 8 made by hand, up to the full table: strings of one
// colour 1 to 40 long, then roots, but for the codes that complete the
// entries at which the codes widen and the table's last entry: each the
// 40-long string again (a long string across a row's end, which the 8086
// loops leave to the C++ side).
std::vector<uint16_t> long_strings_to_full()
{
    std::vector<uint16_t> values = {0};
    for (uint16_t e = 258; e <= longest; ++e)
        values.push_back(e);  // each the one before and a 0: 2 to 40 long
    // The code after the first completes entry 258, values[k] entry 257 + k.
    while (values.size() < 4096 - 257) {
        size_t e = 257 + values.size();
        bool widens = e == 511 || e == 1023 || e == 2047 || e == 4095;
        values.push_back(widens ? longest : static_cast<uint16_t>(1 + values.size() % 255));
    }
    return values;
}

// One column of long_strings_to_full, and more of the long string at the
// full table.
gifw::Bytes last_long()
{
    std::vector<uint16_t> values = long_strings_to_full();
    for (int i = 0; i < 20; ++i)
        values.push_back(longest);
    values.push_back(257);
    return image_of_codes(300, 0, 1, 9000, at_widths(values));
}

// Three columns from far below the page on: noise that fills the table
// while the rows are only counted, then the table's last entry again and
// again, down past row 65535 and back onto the page (its last character is
// the first of the code that completed it: here one that the 8086 loops
// take on their own, one at a time).
// The same with long_strings_to_full: the last entry completed by a long
// string, which the 8086 loops leave to the C++ side.
gifw::Bytes last_entry_wrapped()
{
    std::vector<gifw::Code> codes = first_codes(4000, 9);
    for (int i = 0; i < 12000; ++i)
        codes.push_back({4095, 12});
    codes.push_back({257, 12});
    std::vector<uint16_t> values = long_strings_to_full();
    values.insert(values.end(), 12000, 4095);
    values.push_back(257);
    return append(image_of_codes(500, 57000, 3, 8700, codes), image_of_codes(600, 57000, 3, 8700, at_widths(values)));
}

// The code that names the entry it completes is good, the one past it bad.
gifw::Bytes bad_next()
{
    const size_t count = 500;  // codes of 10 bits
    std::vector<gifw::Code> codes = first_codes(count, 5);
    int width = next_width(codes, 8);
    // After the clear code and `count` codes the next entry is 258 +
    // count - 1.
    codes.push_back({static_cast<uint16_t>(258 + count - 1), width});
    codes.push_back({static_cast<uint16_t>(258 + count + 1), width});
    codes.push_back({257, width});
    gifw::Bytes out = gifw::header(100, 100, gifw::grey_map(256));
    out = append(out, image_of_codes(10, 10, 64, 64, codes));
    out.push_back(0x3B);
    return out;
}

// After a clear code the entries of the table before are gone: a code that
// names the last entry completed before it is bad.
gifw::Bytes bad_stale()
{
    const size_t count = 200;  // codes of 9 bits: the last completes entry 258 + count - 2
    std::vector<gifw::Code> codes = first_codes(count, 9);
    codes.push_back({256, 9});
    codes.push_back({1, 9});
    codes.push_back({2, 9});
    codes.push_back({static_cast<uint16_t>(258 + count - 2), 9});
    codes.push_back({257, 9});
    gifw::Bytes out = gifw::header(100, 100, gifw::grey_map(256));
    out = append(out, image_of_codes(10, 10, 64, 64, codes));
    out.push_back(0x3B);
    return out;
}

// Rows far wider than the page, in noise and in runs of one colour 5 and 30
// long, each beginning with 8 white columns.
gifw::Image wide_rows()
{
    gifw::Image image;
    image.width = 6000;
    image.height = 12;
    for (unsigned y = 0; y < image.height; ++y) {
        std::vector<uint16_t> row = noise(image.width, 256, 100 + y);
        unsigned run = y % 3 == 0 ? 0 : y % 3 == 1 ? 5 : 30;
        for (unsigned x = 0; x < image.width; ++x)
            image.pixels.push_back(x < 8 ? 255 : run ? row[x - x % run] : row[x]);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_dos_cases FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    gifw::Image page;
    page.width = 720;
    page.height = 348;
    for (unsigned y = 0; y < page.height; ++y)
        for (unsigned x = 0; x < page.width; ++x)
            page.pixels.push_back(static_cast<uint16_t>((x * 255 / 719 + y * 3) % 256));
    auto greys = gifw::grey_map(256);

    gifw::Image first;
    first.left = 10;
    first.top = 5;
    first.width = 150;
    first.height = 90;
    first.interlaced = true;
    first.local_map = gifw::grey_map(16);
    first.minimum_code_size = 4;
    first.sub_block_lengths = {1, 254, 7, 255};
    for (unsigned y = 0; y < first.height; ++y)
        for (unsigned x = 0; x < first.width; ++x)
            first.pixels.push_back(static_cast<uint16_t>(((x / 10) ^ (y / 6)) & 15));
    gifw::Image second;
    second.left = 100;
    second.top = 60;
    second.width = 120;
    second.height = 70;
    second.minimum_code_size = 3;
    second.encode.clear_every = 50;
    for (unsigned y = 0; y < second.height; ++y)
        for (unsigned x = 0; x < second.width; ++x)
            second.pixels.push_back(static_cast<uint16_t>((x + y) / 12 % 8));
    gifw::Bytes multi = gifw::file(200, 140, gifw::grey_map(8), {first, second}, false);
    multi = append(multi, {0x00, 0x41});

    gifw::Bytes bare = gifw::header(16, 16, {});
    gifw::Bytes bad_code = gifw::header(4, 4, gifw::grey_map(4));
    bad_code = append(bad_code, {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0x00, 0x02});
    // Code width 3: clear (4), then 7, past a fresh table's end code (5).
    bad_code = append(bad_code, gifw::sub_blocks(gifw::pack_codes({{4, 3}, {7, 3}, {5, 3}})));
    bad_code.push_back(0x3B);
    gifw::Bytes short_map = gifw::header(8, 8, gifw::grey_map(16));
    short_map.resize(13 + 20);

    // A table that fills: codes going on at the full table, a clear code
    // when it fills, and codes of 4 colours going on at the full table.
    std::vector<gifw::Image> full = {noise_image(5, 3, 301, 40, 256, 1, false),
                                     noise_image(17, 60, 250, 70, 256, 2, true),
                                     noise_image(5, 150, 400, 190, 4, 3, false)};
    std::vector<gifw::Image> narrow = {noise_image(100, 0, 3, 3000, 256, 4, false),
                                       noise_image(200, 0, 2, 3000, 4, 5, false)};

    std::vector<gifw::Image> wrap = {noise_image(40, 61000, 30, 4736, 256, 6, false),
                                     noise_image(300, 61200, 3, 4600, 4, 7, false)};

    bool ok = write(folder, "GRAD.GIF", gifw::file(720, 348, greys, {page})) &&
              write(folder, "GRADNT.GIF", gifw::file(720, 348, greys, {page}, false)) &&
              write(folder, "MULTI.GIF", multi) &&
              write(folder, "STRAY.GIF", append(bare, {0x00, 0x0A, 0x3B})) &&
              write(folder, "EXT.GIF", append(bare, {0x21, 0xFE, 0x00, 0x3B})) &&
              write(folder, "BADSIG.GIF", append(gifw::header(4, 4, gifw::grey_map(2), 8, 0, "GIF89a"), {0x3B})) &&
              write(folder, "BADCODE.GIF", bad_code) &&
              write(folder, "HDRONLY.GIF", bare) &&
              write(folder, "SHORTMAP.GIF", short_map) &&
              write(folder, "AFTEREND.GIF", after_end()) &&
              write(folder, "FULL.GIF", gifw::file(720, 348, greys, full)) &&
              write(folder, "NARROW.GIF", append(gifw::file(720, 348, greys, narrow, false), last_long())) &&
              write(folder, "BADNEXT.GIF", bad_next()) &&
              write(folder, "BADSTALE.GIF", bad_stale()) &&
              write(folder, "WIDE.GIF", gifw::file(720, 348, greys, {wide_rows()})) &&
              write(folder, "WRAP.GIF", append(append(gifw::file(720, 348, greys, wrap, false), last_entry_wrapped()), {0x3B}));
    if (!ok) {
        fprintf(stderr, "make_dos_cases: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
