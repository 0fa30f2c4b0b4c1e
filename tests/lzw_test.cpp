// The LZW decoder: the bit reader on its own, and the string table seen
// through whole runs: hand-made code streams go in, and the colour indices
// the viewer drew come back out of the card (decode_probe.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common.h"
#include "decode_probe.h"
#include "gif_writer.h"
#include "harness.h"
#include "lzw.h"

namespace {

using gifw::Bytes;
using gifw::Code;
using gifw::Rgb;

const char bad_code_message[] = "TAVIK ABORT - bad code scanned, file may be corrupted.\n";

// ---- the string table, through whole runs ----

// One image's code stream: its minimum code size and the codes with the
// widths they are written at.
struct Stream {
    int minimum_code_size;
    std::vector<Code> codes;
};

// A file with one image per stream, each `width` x `height` pixels, stacked
// from row 1 down, with the map given and no terminator (the run ends with
// the card still showing the picture).
Bytes stream_file(const std::vector<Rgb>& map, const std::vector<Stream>& streams, unsigned width,
                  unsigned height)
{
    Bytes out = gifw::header(width, 1 + height * static_cast<unsigned>(streams.size()), map);
    for (size_t k = 0; k < streams.size(); ++k) {
        out.push_back(0x2C);
        gifw::put_word(out, 0);
        gifw::put_word(out, 1 + height * static_cast<unsigned>(k));
        gifw::put_word(out, width);
        gifw::put_word(out, height);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(streams[k].minimum_code_size));
        Bytes blocks = gifw::sub_blocks(gifw::pack_codes(streams[k].codes));
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    return out;
}

// The indices the viewer draws for the streams, images of one row of
// `width` pixels each; the map has 2 ^ exponent entries.
probe::Decoded decode(const std::vector<Stream>& streams, unsigned width, int exponent = 2)
{
    return probe::decoded_indices(
        [&](const std::vector<Rgb>& map) { return stream_file(map, streams, width, 1); }, exponent, 0, 1, width,
        static_cast<unsigned>(streams.size()) + 1);
}

// expected, then -1 (nothing drawn) up to n entries.
std::vector<int> padded(std::vector<int> expected, size_t n)
{
    expected.resize(n, -1);
    return expected;
}

struct DecodeCase {
    const char* name;
    std::vector<Stream> streams;
    std::vector<int> expected;  // the indices of the rows, one row of 8 per stream, -1 where none
};

// Codes at minimum code size 2: clear 4, end 5, first free entry 6.
TEST(StringTable, DecodesHandMadeStreams)
{
    const std::vector<DecodeCase> cases = {
        {"seven pixels of index 2: clear, 2, 6, 7, 2, end at widths 3, 3, 3, 3, 4, 4",
         {{2, {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {2, 4}, {5, 4}}}},
         {2, 2, 2, 2, 2, 2, 2}},
        {"the first code after a clear outputs itself, the second adds entry 6",
         {{2, {{4, 3}, {3, 3}, {1, 3}, {6, 3}, {5, 4}}}},
         {3, 1, 3, 1}},
        {"a clear code twice: nothing output, then a fresh table", {{2, {{4, 3}, {4, 3}, {1, 3}, {1, 3}, {5, 3}}}}, {1, 1}},
        {"a clear code then the end code: nothing output", {{2, {{4, 3}, {5, 3}, {1, 3}, {1, 3}}}}, {}},
        {"a code equal to next code: the previous string and its first character",
         {{2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}}},
         {1, 1, 1}},
        {"a clear code in mid-stream sets the width back to 3",
         {{2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}, {4, 4}, {2, 3}, {2, 3}, {5, 3}}}},
         {1, 2, 3, 1, 2, 2, 2}},
        {"the next image begins a fresh table of its own, without a clear code: 6 is 2 1 again",
         {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}}, {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}}},
         {1, 2, -1, -1, -1, -1, -1, -1, 2, 1, 2, 1}},
        {"a stream without a clear code at its start: a fresh table all the same",
         {{2, {{0, 3}, {1, 3}, {6, 3}, {5, 4}}}},
         {0, 1, 0, 1}},
        {"a code other than the end code stops nothing: codes after the image's pixels are drawn on",
         {{2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {2, 4}, {5, 4}}}},
         {1, 1, 1, 1, 1, 1, 1, 1, 2}},
    };
    for (const DecodeCase& c : cases) {
        probe::Decoded d = decode(c.streams, 8);
        EXPECT_EQ(d.status, 0) << c.name << "\n" << d.out;
        EXPECT_EQ(d.indices, padded(c.expected, 8 * (c.streams.size() + 1))) << c.name;
        EXPECT_EQ(d.lit_elsewhere, 0) << c.name;
    }
}

// After a clear code at minimum code size m the codes are read at m + 1 bits
// until the code that adds entry 2 ^ (m + 1) - 1, the (2 ^ m - 1)th after the
// clear; the 2 ^ m th is the first one read a bit wider.
TEST(StringTable, WidensAfterTheCodeThatAddsTheLimitEntry)
{
    for (int m : {2, 3, 8}) {
        const int roots = 1 << m;
        std::vector<Code> codes = {{static_cast<uint16_t>(roots), m + 1}};
        std::vector<int> expected;
        for (int k = 1; k <= roots + 2; ++k) {
            uint16_t value = static_cast<uint16_t>((k * 5 + 1) % roots);
            codes.push_back({value, k < roots ? m + 1 : m + 2});
            expected.push_back(value);
        }
        codes.push_back({static_cast<uint16_t>(roots + 1), m + 2});
        probe::Decoded d = decode({{m, codes}}, static_cast<unsigned>(expected.size()), m);
        EXPECT_EQ(d.status, 0) << "minimum code size " << m << "\n" << d.out;
        EXPECT_EQ(d.indices, padded(expected, 2 * expected.size())) << "minimum code size " << m;
    }
}

// Minimum code sizes below 2: with 0 the codes are 1 bit wide and never
// widen, with 1 they stay at 2 bits.
TEST(StringTable, DecodesMinimumCodeSizesZeroAndOne)
{
    const std::vector<DecodeCase> cases = {
        {"size 1: clear 2, end 3, 2-bit codes", {{1, {{2, 2}, {1, 2}, {0, 2}, {1, 2}, {1, 2}, {3, 2}}}}, {1, 0, 1, 1}},
        {"size 0: clear 1, no end code fits, every 0 is one pixel", {{0, {{1, 1}, {0, 1}, {0, 1}, {0, 1}}}},
         {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const DecodeCase& c : cases) {
        probe::Decoded d = decode(c.streams, 8, 1);
        EXPECT_EQ(d.status, 0) << c.name << "\n" << d.out;
        EXPECT_EQ(d.indices, padded(c.expected, 16)) << c.name;
    }
    // Whatever the bytes, sizes 0 and 1 end in order (in print mode too).
    uint32_t seed = 7;
    for (int m : {0, 1}) {
        Bytes data(3000);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        Bytes file = gifw::header(64, 64, gifw::grey_map(2));
        gifw::Image image;
        image.width = image.height = 64;
        Bytes block = gifw::image_block(image);
        file.insert(file.end(), block.begin(), block.begin() + 10);
        file.push_back(static_cast<uint8_t>(m));
        Bytes blocks = gifw::sub_blocks(data);
        file.insert(file.end(), blocks.begin(), blocks.end());
        file.push_back(0x3B);
        for (bool print : {false, true}) {
            RunResult r = run_viewer(print ? std::vector<std::string>{"-p", "x.gif"} : std::vector<std::string>{"x.gif"},
                                     file);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << "size " << m << (print ? ", print mode" : "");
        }
    }
}

struct AbortCase {
    const char* name;
    std::vector<Stream> streams;
    int images_reached;  // parameter blocks printed before the abort
};

// Every stream here ends the run with the bad-code message, in display mode
// and in print mode alike; print mode never touches the card.
TEST(StringTable, BadCodesEndTheRunInBothModes)
{
    const std::vector<AbortCase> cases = {
        {"a code one above next code", {{2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}}}, 1},
        {"the first code after a clear code above the end code", {{2, {{4, 3}, {6, 3}, {5, 3}}}}, 1},
        {"the first code after a clear code above the end code, after decoding",
         {{2, {{4, 3}, {1, 3}, {1, 3}, {4, 3}, {6, 3}, {5, 3}}}},
         1},
        {"a stream without a clear code at its start: its first code above the end code",
         {{2, {{6, 3}, {5, 3}}}},
         1},
        {"a stream without a clear code at its start: a code one above next code", {{2, {{1, 3}, {7, 3}, {5, 3}}}}, 1},
        // Entry 6 of image 1 is not carried into image 2, which starts afresh.
        {"an image whose first code names an entry of the image before",
         {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}}, {2, {{6, 3}, {5, 3}}}},
         2},
        {"the third image's second code one above next code, after two images that decode",
         {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}},
          {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}},
          {3, {{1, 4}, {11, 4}, {9, 4}}}},
         3},
    };
    for (const AbortCase& c : cases) {
        Bytes file = stream_file(gifw::grey_map(4), c.streams, 8, 1);
        file.push_back(0x3B);
        RunResult display = run_viewer({"x.gif"}, file);
        RunResult print = run_viewer({"-p", "x.gif"}, file, "\n");
        for (const RunResult* r : {&display, &print}) {
            const char* mode = r == &display ? "display" : "print";
            EXPECT_EQ(r->status, 1) << c.name << ", " << mode;
            EXPECT_NE(r->out.find(bad_code_message), std::string::npos) << c.name << ", " << mode << "\n" << r->out;
        }
        size_t blocks = 0;
        for (size_t p = 0; (p = print.out.find("GIF parameters for image:", p)) != std::string::npos; ++p)
            ++blocks;
        EXPECT_EQ(blocks, static_cast<size_t>(c.images_reached)) << c.name;
        EXPECT_TRUE(print.port_writes.empty()) << c.name;
        EXPECT_EQ(print.vram, std::vector<uint8_t>(card::memory_size, 0)) << c.name;
    }
}

// The good streams of the table above, in print mode: decoded in full, the
// run reaches the terminator, the card is never touched.
TEST(StringTable, PrintModeDecodesWithoutPlotting)
{
    const std::vector<std::vector<Stream>> files = {
        {{2, {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {2, 4}, {5, 4}}}},
        // As the last bad case, with image 3 naming next code itself.
        {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}},
         {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}},
         {3, {{1, 4}, {10, 4}, {9, 4}}}},
    };
    for (const auto& streams : files) {
        Bytes file = stream_file(gifw::grey_map(4), streams, 8, 1);
        file.push_back(0x3B);
        RunResult r = run_viewer({"-p", "x.gif"}, file, "\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\nTAVIK - GIF TERMINATOR SCANNED\n"), std::string::npos) << r.out;
        EXPECT_TRUE(r.port_writes.empty());
        EXPECT_EQ(r.vram, std::vector<uint8_t>(card::memory_size, 0));
    }
}

uint32_t next_random(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
}

struct LongCase {
    const char* name;
    int minimum_code_size;
    std::vector<uint16_t> indices;
    gifw::EncodeOptions encode;
    bool at_full_table = false;  // many codes come at a full table
    int last_code = -1;          // the stream's last code before the end code, when it matters
};

// Long streams: the picture is 720 pixels wide and so tall that it starts
// far above the screen (its y wraps round at 65536) and its last 300 rows
// are rows 0 to 299 of the display, where the end of the stream is seen.
// The card must match the indices drawn one by one through probe::Placement,
// and the cursor must stand after the last index.
TEST(StringTable, LongStringsAndAFullTable)
{
    std::vector<LongCase> cases;
    {
        // One colour: strings of 1, 2, 3, ... characters, up to entry 4095 with
        // 4091 of them, which is the stream's last code.
        LongCase c{"one colour up to entry 4095", 2, {}, {}};
        c.indices.assign(4091u * 4092u / 2u, 1);
        c.encode.clear_when_full = false;
        c.last_code = 4095;
        cases.push_back(c);
    }
    {
        // Strings of a repeated 0 1 2 pattern, over a thousand characters
        // long: a string delivered last character first shows.
        LongCase c{"a repeated pattern of three", 2, {}, {}};
        for (size_t i = 0; i < 2600000; ++i)
            c.indices.push_back(static_cast<uint16_t>(i % 3));
        c.encode.clear_when_full = false;
        cases.push_back(c);
    }
    {
        // Thousands of codes at a full table (no entry added, width 12), then a
        // clear code and a table filled afresh.
        LongCase c{"codes at a full table, then a clear code", 2, {}, {}};
        uint32_t seed = 1;
        for (size_t i = 0; i < 150000; ++i)
            c.indices.push_back(static_cast<uint16_t>(next_random(seed) % 4));
        c.encode.clear_when_full = false;
        c.encode.clear_every = 9000;
        c.at_full_table = true;
        cases.push_back(c);
    }
    {
        LongCase c{"codes at a full table at minimum code size 8", 8, {}, {}};
        uint32_t seed = 2;
        for (size_t i = 0; i < 120000; ++i)
            c.indices.push_back(static_cast<uint16_t>(next_random(seed) % 7 * 37));
        c.encode.clear_when_full = false;
        c.at_full_table = true;
        cases.push_back(c);
    }
    for (const LongCase& c : cases) {
        std::vector<Code> codes;
        Bytes data = gifw::lzw_encode(c.indices, c.minimum_code_size, c.encode, &codes);
        // The stream does what the case says: codes beyond a full table, all at 12 bits.
        const int end = (1 << c.minimum_code_size) + 1;
        size_t since_clear = 0, at_full_table = 0;
        for (const Code& code : codes) {
            if (code.value == end - 1) {
                since_clear = 0;
                continue;
            }
            if (code.value == end)
                continue;
            // The first code after a clear adds no entry; the next ones fill end + 1 to 4095.
            if (since_clear++ > static_cast<size_t>(4095 - end)) {
                ++at_full_table;
                EXPECT_EQ(code.width, 12) << c.name;
            }
        }
        if (c.at_full_table) {
            EXPECT_GT(at_full_table, 1000u) << c.name;
        }
        if (c.last_code >= 0) {
            EXPECT_EQ(codes[codes.size() - 2].value, c.last_code) << c.name;
        }

        const unsigned width = 720;
        const unsigned rows = static_cast<unsigned>((c.indices.size() + width - 1) / width);
        const unsigned top = (65536u - (rows - 300u)) & 0xFFFFu;
        gifw::Image image;
        image.top = top;
        image.width = width;
        image.height = rows;
        image.minimum_code_size = c.minimum_code_size;
        std::vector<Rgb> map = gifw::grey_map(1 << (c.minimum_code_size < 8 ? c.minimum_code_size : 8));
        Bytes file = gifw::header(width, 348, map);
        Bytes block = gifw::image_block(image);  // its descriptor and code size; the data follows
        file.insert(file.end(), block.begin(), block.begin() + 11);
        Bytes blocks = gifw::sub_blocks(data);
        file.insert(file.end(), blocks.begin(), blocks.end());

        std::vector<uint8_t> seen = probe::picture_of(file);
        const uint16_t end_x = cursor.x, end_y = cursor.y;
        probe::Drawn drawn;
        drawn.top = top;
        drawn.width = width;
        drawn.height = rows;
        drawn.stream = c.indices;
        std::vector<uint8_t> expected = probe::expected_picture(map, {drawn});
        EXPECT_EQ(probe::first_difference(seen, expected), "identical") << c.name;
        EXPECT_EQ(end_x, c.indices.size() % width) << c.name;
        EXPECT_EQ(end_y, (top + c.indices.size() / width) & 0xFFFF) << c.name;
    }
}

}  // namespace
