// The image reader: the descriptor and its print-out, local maps, the
// minimum code size, and the data sub-blocks that carry one continuous bit
// stream, cut at any lengths; a file that ends inside an image.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "decode_probe.h"
#include "gif_writer.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

using gifw::Bytes;
using gifw::Code;
using gifw::Rgb;

// A picture with runs and noise, so that its codes pass through every width
// from the minimum code size + 1 to 12 and the table fills more than once.
std::vector<uint16_t> test_pixels(size_t n, unsigned colors, uint32_t seed)
{
    std::vector<uint16_t> pixels;
    while (pixels.size() < n) {
        uint16_t c = static_cast<uint16_t>(next_random(seed) % colors);
        size_t run = next_random(seed) % 4 == 0 ? next_random(seed) % 12 : 1;
        for (size_t i = 0; i <= run && pixels.size() < n; ++i)
            pixels.push_back(c);
    }
    return pixels;
}

// Separator, descriptor (flags as given) and the minimum code size: the
// start of an image block whose data the caller appends.
Bytes image_start(unsigned left, unsigned top, unsigned width, unsigned height, uint8_t flags, int code_size)
{
    Bytes out = {0x2C};
    gifw::put_word(out, left);
    gifw::put_word(out, top);
    gifw::put_word(out, width);
    gifw::put_word(out, height);
    out.push_back(flags);
    out.push_back(static_cast<uint8_t>(code_size));
    return out;
}

// Where the sub-block boundaries fall in a code stream: for every boundary
// inside a code, the code's width and the number of its bits before the
// boundary.
std::set<std::pair<int, int>> splits(const std::vector<Code>& codes, const std::vector<int>& lengths, size_t bytes)
{
    std::set<size_t> boundaries;
    size_t at = 0;
    for (size_t k = 0; at < bytes; ++k) {
        at += static_cast<size_t>(lengths[k % lengths.size()]);
        boundaries.insert(8 * at);
    }
    std::set<std::pair<int, int>> found;
    size_t bit = 0;
    for (const Code& c : codes) {
        auto b = boundaries.upper_bound(bit);
        if (b != boundaries.end() && *b < bit + static_cast<size_t>(c.width))
            found.insert({c.width, static_cast<int>(*b - bit)});
        bit += static_cast<size_t>(c.width);
    }
    return found;
}

// A 240 x 100 picture at minimum code size 8, the same codes cut into
// sub-blocks of each length from 1 to 255: every cut draws the same picture,
// the one its indices draw through probe::Placement.
TEST(SubBlocks, EveryLengthFrom1To255GivesTheSamePicture)
{
    gifw::Image image;
    image.width = 240;
    image.height = 100;
    image.pixels = test_pixels(240 * 100, 256, 11);
    const std::vector<Rgb> map = gifw::grey_map(256);
    std::vector<uint8_t> expected = probe::expected_picture(map, {probe::drawn_of(image)});
    for (int length = 1; length <= 255; ++length) {
        image.sub_block_lengths = {length};
        std::vector<uint8_t> seen = probe::picture_of(gifw::file(240, 100, map, {image}, false));
        ASSERT_EQ(probe::first_difference(seen, expected), "identical") << "sub-blocks of " << length << " bytes";
    }
}

// One image's code stream, built from pieces that each begin with a clear
// code: the end code of each piece but the last becomes the clear code of
// the next (at the width the end code has, the decoder's width there).
struct Pieces {
    int minimum_code_size;
    std::vector<uint16_t> pixels;
    std::vector<Code> codes;
};

Pieces pieces(int m, const std::vector<std::pair<size_t, int>>& parts, uint32_t seed)
{
    Pieces p{m, {}, {}};
    for (size_t k = 0; k < parts.size(); ++k) {
        std::vector<uint16_t> pixels = test_pixels(parts[k].first, m < 8 ? 1u << m : 256u, seed + static_cast<uint32_t>(k));
        gifw::EncodeOptions options;
        options.clear_every = parts[k].second;
        std::vector<Code> codes;
        gifw::lzw_encode(pixels, m, options, &codes);
        if (k + 1 < parts.size())
            codes.back().value = static_cast<uint16_t>(1 << m);
        if (k > 0)
            codes.erase(codes.begin());
        p.pixels.insert(p.pixels.end(), pixels.begin(), pixels.end());
        p.codes.insert(p.codes.end(), codes.begin(), codes.end());
    }
    return p;
}

// Codes of every width from 3 to 12 split at every bit, from sub-blocks of
// 1 to 13 bytes (so codes also span three sub-blocks), at minimum code sizes
// from 2 to 11.
TEST(SubBlocks, CodesJoinedOverAnySubBlocks)
{
    const std::vector<int> lengths = {3, 1, 4, 1, 5, 9, 2, 6, 13, 5, 3, 5, 8, 9, 7, 9};
    // Clear codes now and then bring the narrow widths back many times. A
    // full cycle of widths takes a multiple of 4 bits, so 12-bit codes sit
    // on every bit of a byte only after short pieces of odd lengths.
    std::vector<Pieces> streams = {pieces(2, {{20000, 5}}, 1), pieces(2, {{20000, 300}}, 2),
                                   pieces(5, {{20000, 100}}, 3), pieces(10, {{8000, 0}}, 4),
                                   pieces(11, {{8000, 0}}, 5)};
    std::vector<std::pair<size_t, int>> shifted;
    for (size_t n = 1; n <= 12; ++n) {
        shifted.push_back({4500 + 37 * n, 0});
        shifted.push_back({n, 0});
    }
    streams.push_back(pieces(8, shifted, 6));

    std::set<std::pair<int, int>> covered;
    for (const Pieces& p : streams) {
        const int m = p.minimum_code_size;
        const unsigned width = 240;
        const unsigned height = static_cast<unsigned>((p.pixels.size() + width - 1) / width);
        const std::vector<Rgb> map = gifw::grey_map(m < 8 ? 1 << m : 256);
        Bytes data = gifw::pack_codes(p.codes);
        auto found = splits(p.codes, lengths, data.size());
        covered.insert(found.begin(), found.end());

        Bytes file = gifw::header(width, height, map) + image_start(0, 0, width, height, 0, m) +
                     gifw::sub_blocks(data, lengths);
        probe::Drawn drawn;
        drawn.width = width;
        drawn.height = height;
        drawn.stream = p.pixels;
        std::vector<uint8_t> expected = probe::expected_picture(map, {drawn});
        EXPECT_EQ(probe::first_difference(probe::picture_of(file), expected), "identical")
            << "minimum code size " << m;
    }
    for (int width = 3; width <= 12; ++width)
        for (int before = 1; before < width; ++before)
            EXPECT_TRUE(covered.count({width, before})) << "no " << width << "-bit code split after bit " << before;
}

// A stream with a clear code every few codes, cut into two sub-blocks at
// every byte: clear codes end exactly at the boundary, leave fewer bits
// than the next code needs, or are themselves split.
TEST(SubBlocks, ClearCodesAtAndAcrossTheBoundary)
{
    gifw::Image image;
    image.width = 40;
    image.height = 7;
    image.top = 1;
    image.minimum_code_size = 2;
    image.pixels = test_pixels(40 * 7, 4, 5);
    image.encode.clear_every = 4;
    std::vector<Code> codes;
    Bytes data = gifw::lzw_encode(image.pixels, 2, image.encode, &codes);
    const std::vector<Rgb> map = gifw::grey_map(4);
    std::vector<uint8_t> expected = probe::expected_picture(map, {probe::drawn_of(image)});

    // Bit positions where a clear code ends, and where one starts.
    std::set<size_t> clear_ends;
    std::vector<std::pair<size_t, size_t>> clears;  // first bit, bit after
    size_t bit = 0;
    for (const Code& c : codes) {
        if (c.value == 4) {
            clears.push_back({bit, bit + static_cast<size_t>(c.width)});
            clear_ends.insert(bit + static_cast<size_t>(c.width));
        }
        bit += static_cast<size_t>(c.width);
    }
    int at_end = 0, next_split = 0, clear_split = 0;
    for (size_t k = 1; k < data.size(); ++k) {
        const size_t boundary = 8 * k;
        at_end += clear_ends.count(boundary) != 0;
        next_split += clear_ends.count(boundary - 1) + clear_ends.count(boundary - 2) != 0;
        for (const auto& c : clears)
            clear_split += c.first < boundary && boundary < c.second;

        image.sub_block_lengths = {static_cast<int>(k), 255};
        std::vector<uint8_t> seen = probe::picture_of(gifw::file(40, 8, map, {image}, false));
        ASSERT_EQ(probe::first_difference(seen, expected), "identical") << "first sub-block of " << k << " bytes";
    }
    EXPECT_GT(at_end, 0);
    EXPECT_GT(next_split, 0);
    EXPECT_GT(clear_split, 0);
}

// The map for the readback runs is given; images draw rows of 8 from row 1.
using FileFromMap = std::function<Bytes(const std::vector<Rgb>&)>;

struct ReadCase {
    const char* name;
    FileFromMap file;
    std::vector<int> expected;  // rows 1 to 4, 8 pixels each; -1 where nothing is drawn
};

// Minimum code size 2, 3-bit codes until entry 7 is added: clear 4, end 5.
TEST(ImageData, DecodesWhatTheEndCodeAndTheLastSubBlockLeave)
{
    const std::vector<ReadCase> cases = {
        {"one pixel: clear, 1, end in 9 bits of 2 bytes; the 7 bits after it are not decoded",
         [](const std::vector<Rgb>& map) {
             return gifw::header(8, 4, map) + image_start(0, 1, 8, 1, 0, 2) +
                    gifw::sub_blocks(gifw::pack_codes({{4, 3}, {1, 3}, {5, 3}, {7, 3}, {7, 3}, {1, 1}}));
         },
         {1}},
        // 5000 bytes after the end code: more than the reader gathers at once
        // (whole sub-blocks up to 2048 bytes), so some come after the end code
        // has been met. Decoded, their all-ones codes would draw and then abort.
        {"after the end code: the rest of the sub-block and twenty more are read, not decoded; the next image decodes",
         [](const std::vector<Rgb>& map) {
             Bytes data = gifw::pack_codes({{4, 3}, {1, 3}, {2, 3}, {5, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}});
             data.insert(data.end(), 5000, 0xFF);
             return gifw::header(8, 4, map) + image_start(0, 1, 8, 1, 0, 2) + gifw::sub_blocks(data, {5, 255}) +
                    image_start(0, 2, 8, 1, 0, 2) +
                    gifw::sub_blocks(gifw::pack_codes({{4, 3}, {3, 3}, {2, 3}, {5, 3}}));
         },
         {1, 2, -1, -1, -1, -1, -1, -1, 3, 2}},
        {"a last sub-block that ends inside a code: its low bits are dropped, the next image starts afresh",
         [](const std::vector<Rgb>& map) {
             return gifw::header(8, 4, map) + image_start(0, 1, 8, 1, 0, 8) +
                    gifw::sub_blocks(gifw::pack_codes({{256, 9}, {1, 9}, {2, 9}, {3, 9}, {0xF, 4}})) +
                    image_start(0, 2, 8, 1, 0, 8) +
                    gifw::sub_blocks(gifw::pack_codes({{256, 9}, {3, 9}, {1, 9}, {257, 9}}));
         },
         {1, 2, 3, -1, -1, -1, -1, -1, 3, 1}},
        {"FreshTableEachImage: an image with no data draws nothing; the image after it, without a clear code, "
         "starts afresh",
         [](const std::vector<Rgb>& map) {
             return gifw::header(8, 4, map) + image_start(0, 1, 8, 1, 0, 2) +
                    gifw::sub_blocks(gifw::pack_codes({{4, 3}, {1, 3}, {2, 3}, {5, 3}})) +
                    image_start(0, 2, 8, 1, 0, 5) + Bytes{0} + image_start(0, 3, 8, 1, 0, 2) +
                    gifw::sub_blocks(gifw::pack_codes({{2, 3}, {1, 3}, {6, 3}, {5, 4}}));
         },
         {1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 1, 2, 1}},
    };
    for (const ReadCase& c : cases) {
        probe::Decoded d = probe::decoded_indices(c.file, 2, 0, 1, 8, 4);
        EXPECT_EQ(d.status, 0) << c.name << "\n" << d.out;
        std::vector<int> expected = c.expected;
        expected.resize(32, -1);
        EXPECT_EQ(d.indices, expected) << c.name;
        EXPECT_EQ(d.lit_elsewhere, 0) << c.name;
    }
}

// The text of a print-mode run after the file's parameters and the listing
// of the 2-entry global map.
std::string image_text(const RunResult& r)
{
    const std::string eoh = "EOH:\t\t\t0\n";
    const std::string global_listing =
        "\nColor map entries:\n"
        "Entry   0:   0  0  0  0\n"
        "Entry   1:  ff ff ff fe\n";
    size_t at = r.out.find(eoh);
    if (at == std::string::npos)
        return r.out;
    std::string text = r.out.substr(at + eoh.size());
    if (text.compare(0, global_listing.size(), global_listing) == 0)
        text = text.substr(global_listing.size());
    return text;
}

std::string parameters(unsigned left, unsigned top, unsigned width, unsigned height, int local, int interlaced,
                       int size, int code_size)
{
    return "\n\nGIF parameters for image:\n\n"
           "Image left:\t\t" + std::to_string(left) + "\nImage top:\t\t" + std::to_string(top) +
           "\nImage width:\t\t" + std::to_string(width) + "\nImage height:\t\t" + std::to_string(height) +
           "\nLocal colormap:\t \t" + std::to_string(local) + "\nImage interlaced:\t" + std::to_string(interlaced) +
           "\nPixel size:\t\t" + std::to_string(size) + "\nCode size:\t\t" + std::to_string(code_size) + "\n";
}

struct PrintCase {
    const char* name;
    std::vector<std::string> args;
    Bytes image;           // the image block, after a 2-colour global map
    bool terminator;       // the file ends with the terminator
    int status;
    std::string expected;  // the text from the image on
};

Bytes one_pixel_data()
{
    return gifw::sub_blocks(gifw::pack_codes({{4, 3}, {1, 3}, {5, 3}}));
}

Bytes with_local_map()
{
    Bytes b = image_start(3, 4, 5, 6, 0x81, 2);
    b.pop_back();
    gifw::put_map(b, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, 2);
    b.push_back(2);
    b = b + one_pixel_data();
    return b;
}

// Cuts an image block: its first n bytes.
Bytes cut(const Bytes& block, size_t n)
{
    return Bytes(block.begin(), block.begin() + static_cast<long>(n));
}

TEST(ImagePrintOut, ParametersNotesAndShortReads)
{
    const std::string local_listing =
        "\nColor map entries:\n"
        "Entry   0:  ff  0  0 4c\n"
        "Entry   1:   0 ff  0 96\n"
        "Entry   2:   0  0 ff 1c\n"
        "Entry   3:  ff ff ff fe\n";
    const std::string end = expect::terminator_note + expect::notice;
    const Bytes flags47 = image_start(0, 0, 2, 2, 0x47, 2) + one_pixel_data();
    Bytes big = image_start(40000, 65535, 32768, 50000, 0, 2);
    big.push_back(0);
    const Bytes size12 = image_start(0, 0, 2, 2, 0, 12) + one_pixel_data();
    Bytes size255 = size12;
    size255[10] = 255;
    const Bytes local = with_local_map();

    const std::vector<PrintCase> cases = {
        {"a local map with colour listing: the note, the listing, the parameters", {"-p", "-c", "x.gif"}, local,
         true, 0, expect::local_map_note + local_listing + parameters(3, 4, 5, 6, 1, 0, 2, 2) + end},
        {"flags 47h: no local map, interlaced, pixel size 8", {"-p", "x.gif"}, flags47, true, 0,
         parameters(0, 0, 2, 2, 0, 1, 8, 2) + end},
        {"UnsignedSizes: positions and sizes of 32768 and more are unsigned", {"-p", "x.gif"}, big, true, 0,
         parameters(40000, 65535, 32768, 50000, 0, 0, 1, 2) + end},
        {"CodeSizeAbove11IsBad: minimum code size 12, the bad code as soon as it is read", {"-p", "x.gif"},
         size12, true, 1,
         expect::bad_code + expect::notice},
        {"CodeSizeAbove11IsBad: minimum code size 255", {"-p", "x.gif"}, size255, true, 1,
         expect::bad_code + expect::notice},
        // A file that ends inside an image: the image ends there, the block
        // loop meets the end of the file, and the run stops quietly.
        {"the file ends inside the descriptor", {"-p", "x.gif"}, cut(local, 6), false, 0, ""},
        {"ShortMapBlack: the file ends inside the local map, the missing entries are black",
         {"-p", "-c", "x.gif"},
         cut(local, 10 + 5), false, 0,
         expect::local_map_note +
             "\nColor map entries:\n"
             "Entry   0:  ff  0  0 4c\n"
             "Entry   1:   0  0  0  0\n"
             "Entry   2:   0  0  0  0\n"
             "Entry   3:   0  0  0  0\n"},
        {"the file ends before the minimum code size", {"-p", "x.gif"}, cut(local, 10 + 12), false, 0,
         expect::local_map_note},
        {"the file ends before the first length byte", {"-p", "x.gif"}, cut(local, 10 + 12 + 1), false, 0,
         expect::local_map_note + parameters(3, 4, 5, 6, 1, 0, 2, 2)},
        {"the file ends inside a sub-block", {"-p", "x.gif"}, cut(local, 10 + 12 + 3), false, 0,
         expect::local_map_note + parameters(3, 4, 5, 6, 1, 0, 2, 2)},
    };
    for (const PrintCase& c : cases) {
        Bytes file = gifw::header(8, 8, gifw::grey_map(2)) + c.image;
        if (c.terminator)
            file.push_back(0x3B);
        RunResult r = run_viewer(c.args, file, "\n");
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(image_text(r), c.expected) << c.name << "\n" << r.out;
    }
}

// The same short files in display mode: nothing that the cut read delivered
// is drawn, nor anything left in the buffers from earlier reads; the card
// stays in graphics mode with what the complete image before drew.
TEST(ImageData, ShortReadEndsImage)
{
    // Image 1 at row 1: 1 2 3 1, in a 2-byte sub-block. Image 2 at row 2
    // with a local map (the readback map): the same 2-byte sub-block, then a
    // sub-block of 6 bytes that would draw 2 2 2 2 and more.
    const Bytes first = gifw::pack_codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}});
    // Entries 9 to 15 come from the first seven codes, which are then 5 bits wide.
    const Bytes second = gifw::pack_codes({{2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 5}, {2, 5},
                                           {2, 5}, {2, 5}, {5, 5}});
    auto image_two = [&](const std::vector<Rgb>& map) {
        Bytes b = image_start(0, 2, 8, 1, 0x81, 2);
        b.pop_back();
        gifw::put_map(b, map, 2);
        b.push_back(2);
        b.push_back(2);
        b = b + first;
        b.push_back(static_cast<uint8_t>(second.size()));
        b = b + second;
        b.push_back(0);
        return b;
    };
    struct CutCase {
        const char* name;
        size_t keep;                // bytes of image 2's block that the file holds
        std::vector<int> image_two; // what image 2 draws from row 2 on
    };
    const size_t data = 10 + 12 + 1;  // separator, descriptor, map, code size
    const std::vector<int> first_block = {1, 2, 3, 1};
    const std::vector<int> both_blocks = {1, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    const std::vector<CutCase> cases = {
        {"inside the descriptor", 6, {}},
        {"inside the local map", 10 + 7, {}},
        {"before the minimum code size", data - 1, {}},
        {"before the first length byte", data, {}},
        {"inside the first sub-block", data + 2, {}},
        {"before the second length byte", data + 3, first_block},
        {"inside the second sub-block", data + 3 + second.size(), first_block},
        // The second sub-block is whole: only the closing zero is missing.
        {"before the zero length byte", data + 4 + second.size(), both_blocks},
    };
    for (const CutCase& c : cases) {
        auto file = [&](const std::vector<Rgb>& map) {
            Bytes f = gifw::header(8, 4, map) + image_start(0, 1, 8, 1, 0, 2) + gifw::sub_blocks(first);
            Bytes two = image_two(map);
            f.insert(f.end(), two.begin(), two.begin() + static_cast<long>(c.keep));
            return f;
        };
        probe::Decoded d = probe::decoded_indices(file, 2, 0, 1, 8, 3);
        EXPECT_EQ(d.status, 0) << c.name;
        EXPECT_EQ(d.out, "") << c.name;
        std::vector<int> expected = {1, 2, 3, 1, -1, -1, -1, -1};
        expected.insert(expected.end(), c.image_two.begin(), c.image_two.end());
        expected.resize(24, -1);
        EXPECT_EQ(d.indices, expected) << c.name;
    }
}

}  // namespace
