// From colour to lit pixel: grey levels and the colour listing, the scaling
// tables and the narrowing of the factor to binary32, the dither matrix, and
// the cursor's walk over rows and interlace passes with the key test at row
// ends. Drawing is checked in the video memory that a run leaves; runs that
// end at the end of the file leave the card in graphics mode, so the page is
// seen as drawn.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
#include "gif.h"
#include "gif_writer.h"
#include "harness.h"
#include "number.h"
#include "rows.h"
#include "scale.h"
#include "test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<gifw::Rgb> black_white = {{0, 0, 0}, {255, 255, 255}};

// An image block whose pixels are given in stream order, interlaced or not.
Bytes block(unsigned left, unsigned top, unsigned width, unsigned height, const std::vector<uint16_t>& stream,
            bool interlaced = false, int minimum_code_size = 2)
{
    gifw::Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.minimum_code_size = minimum_code_size;
    image.pixels = stream;
    Bytes b = gifw::image_block(image);
    if (interlaced)
        b[9] |= 0x40;
    return b;
}

std::vector<uint16_t> filled(size_t n, uint16_t index)
{
    return std::vector<uint16_t>(n, index);
}

// ---- grey levels ----

TEST(GreyLevel, Examples)
{
    struct {
        uint8_t r, g, b, level;
    } cases[] = {
        {0, 0, 0, 0},     {1, 1, 1, 0},      {3, 3, 3, 2},   {128, 128, 128, 127}, {255, 255, 255, 254},
        {255, 0, 0, 76},  {0, 255, 0, 150},  {0, 0, 255, 28}, {10, 0, 0, 2},       {0, 100, 0, 58},
        {0, 0, 100, 11},  {1, 0, 70, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grey_level(c.r, c.g, c.b), c.level) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    for (int v = 1; v < 256; ++v)
        ASSERT_EQ(grey_level(v, v, v), v - 1) << v;
}

TEST(GreyLevel, AgreesWithExtendedArithmeticForEveryColour)
{
    // The reference: x87 extended arithmetic (a 64-bit significand) holds
    // every product and partial sum exactly.
    static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 extended format");
    const long double kr = 0.3, kg = 0.59, kb = 0.11;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            const long double partial = static_cast<long double>(r) * kr + static_cast<long double>(g) * kg;
            for (int b = 0; b < 256; ++b) {
                const int want = static_cast<int>(partial + static_cast<long double>(b) * kb);
                const int got = grey_level(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
                if (got != want)
                    FAIL() << r << " " << g << " " << b << ": " << got << " instead of " << want;
            }
        }
    }
    // Binary64 arithmetic rounds, and differs for 188 of the 256 greys.
    int differ = 0;
    for (int v = 0; v < 256; ++v) {
        volatile double d = (v * 0.3 + v * 0.59) + v * 0.11;
        differ += static_cast<int>(d) != grey_level(v, v, v);
    }
    EXPECT_EQ(differ, 188);
}

TEST(ColorMap, ListingFormat)
{
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}, {1, 0, 70}, {0x0A, 0xB0, 0x0C}};
    Bytes file = gifw::header(1, 1, map) + Bytes{0x3B};
    RunResult r = run_viewer({"-c", "h.gif"}, file, "\n");
    EXPECT_EQ(r.out, "\nColor map entries:\n"
                     "Entry   0:   0  0  0  0\n"
                     "Entry   1:  ff ff ff fe\n"
                     "Entry   2:   1  0 46  8\n"
                     "Entry   3:   a b0  c 6c\n" +
                         std::string(expect::notice));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.port_writes, expect::enter_and_leave());  // display mode: listed with graphics on
}

TEST(ColorMap, TwoEntriesAfterTwoHundredFiftySix)
{
    std::vector<gifw::Rgb> global;
    for (int i = 0; i < 256; ++i)
        global.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A)});
    gifw::Image image;
    image.width = 1;
    image.height = 1;
    image.minimum_code_size = 2;
    image.pixels = {1};
    image.local_map = {{9, 8, 7}, {255, 255, 255}};
    Bytes file = gifw::header(1, 1, global) + gifw::image_block(image) + Bytes{0x3B};

    RunResult r = run_viewer({"-p", "-c", "h.gif"}, file, "\n");
    EXPECT_EQ(r.status, 0);
    const std::string global_listing_end = "Entry 255:  ff  0 a5 ";
    const std::string local = expect::local_map_note +
                              "\nColor map entries:\n"
                              "Entry   0:   9  8  7  8\n"
                              "Entry   1:  ff ff ff fe\n"
                              "\n\nGIF parameters for image:\n\n";
    size_t at = r.out.find(global_listing_end);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Entry  10:   a f5 50 "), std::string::npos);
    EXPECT_EQ(r.out.find(local), r.out.find('\n', at) + 1);

    EXPECT_EQ(colors.red[0], 9);
    EXPECT_EQ(colors.grey_level[0], grey_level(9, 8, 7));
    EXPECT_EQ(colors.grey_level[1], 254);
    for (int i = 2; i < 256; ++i) {
        ASSERT_EQ(colors.red[i], global[i].r) << i;
        ASSERT_EQ(colors.green[i], global[i].g) << i;
        ASSERT_EQ(colors.blue[i], global[i].b) << i;
        ASSERT_EQ(colors.grey_level[i], grey_level(global[i].r, global[i].g, global[i].b)) << i;
    }
}

// ---- scale tables ----

const Bytes header_only = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0};

TEST(ScaleTables, Examples)
{
    const int index[11] = {1, 2, 3, 9, 10, 20, 100, 656, 719, 1000, 1023};
    struct {
        const char* number;
        int16_t entries[11];
    } cases[] = {
        {"1", {1, 2, 3, 9, 10, 20, 100, 656, 719, 1000, 1023}},
        {"0.5", {0, 1, 1, 4, 5, 10, 50, 328, 359, 500, 511}},
        {"0.7", {0, 1, 2, 6, 6, 13, 69, 459, 503, 699, 716}},
        {"1.5", {1, 3, 4, 13, 15, 30, 150, 984, 1078, 1500, 1534}},
        {"2", {2, 4, 6, 18, 20, 40, 200, 1312, 1438, 2000, 2046}},
        {"-1", {-1, -2, -3, -9, -10, -20, -100, -656, -719, -1000, -1023}},
        {"-0.5", {0, -1, -1, -4, -5, -10, -50, -328, -359, -500, -511}},
        {"0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"40", {40, 80, 120, 360, 400, 800, 4000, 26240, 28760, -25536, -24616}},
        {"100", {100, 200, 300, 900, 1000, 2000, 10000, 64, 6364, -31072, -28772}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Built in print mode too, for both axes.
        RunResult r = run_viewer({"-p", std::string("-x:") + c.number, std::string("-y=") + c.number, "h.gif"},
                                 header_only);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(scale.x_map[0], 0);
        EXPECT_EQ(scale.y_map[0], 0);
        for (int k = 0; k < 11; ++k) {
            EXPECT_EQ(scale.x_map[index[k]], c.entries[k]) << index[k];
            EXPECT_EQ(scale.y_map[index[k]], c.entries[k]) << index[k];
        }
    }
}

TEST(ScaleTables, EveryEntryIsTheTruncatedProductWithTheBinary32Factor)
{
    const char* numbers[] = {"1", "0", "-0", "0.7", "1.3", "-2.75", "3.14159", "0.001", "-0.999", "1e-40",
                             "12345.678", "2099202", "-2099202", "0.333333333333"};
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        RunResult r = run_viewer({std::string("-x:") + number, "h.gif"}, header_only);
        ASSERT_EQ(r.status, 0);
        const float factor = static_cast<float>(strtod(number, nullptr));
        for (int i = 0; i < 1024; ++i) {
            long double product = static_cast<long double>(i) * factor;
            int32_t t = static_cast<int32_t>(product);
            ASSERT_EQ(scale.x_map[i], static_cast<int16_t>(static_cast<uint16_t>(t))) << i;
        }
    }
}

// The map of a factor (bit pattern) as the product of each coordinate with
// the factor, formed whole in 64 bits and truncated: the computation the
// stepped maps must agree with. Returns -1 when some product is not a signed
// 32-bit number.
int product_map(int16_t* map, uint32_t factor)
{
    const bool negative = (factor >> 31) != 0;
    const int exponent_field = static_cast<int>((factor >> 23) & 0xFF);
    uint64_t significand = factor & 0x7FFFFF;
    if (exponent_field == 0xFF)
        return -1;
    int shift = -149;  // value = significand x 2^shift
    if (exponent_field != 0) {
        significand |= 0x800000;
        shift = exponent_field - 150;
    }
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    for (uint64_t i = 0; i < 1024; ++i) {
        const uint64_t product = i * significand;
        uint64_t magnitude = 0;
        if (shift >= 0) {
            if (product != 0 && (shift > 31 || product > (limit >> shift)))
                return -1;
            magnitude = product == 0 ? 0 : product << shift;  // a zero product may have any shift
        } else if (-shift < 64) {
            magnitude = product >> -shift;
        }
        if (magnitude > limit)
            return -1;
        map[i] = static_cast<int16_t>(static_cast<uint16_t>(negative ? 0 - magnitude : magnitude));
    }
    return 0;
}

// The maps are stepped by adds; each entry must be the product. Every
// exponent with significands of one bit, of all bits, of few bits (whose
// products fall on whole numbers: ties of the truncation) and random ones,
// both signs; and the factors around 1, around 0.001 (where the fraction
// takes 33 bits), around the range's end (2099202 and 2099202.25) and
// beyond it.
TEST(ScaleTables, SteppedMapsAreTheProducts)
{
    std::vector<uint32_t> factors = {0x3F7FFFFFu, 0x3F800001u, 0x3F000000u, 0x3F3FFFFFu, 0x3F400001u,
                                     0x4A002008u, 0x4A002009u, 0x49FFFFFFu, 0x4A000000u, 0x7F7FFFFFu,
                                     0x7F800000u, 0x00000001u, 0x007FFFFFu, 0x3A800000u, 0x3A800001u,
                                     0x3AFFFFFFu, 0x3B000001u, 0x3B7FFFFFu,
                                     // 8396809 / 2^33, an odd 33rd bit: 1023 times it is 1 by 1015 / 2^33
                                     0x3A802009u};
    uint32_t seed = 27;
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
        std::vector<uint32_t> significands = {0, 1, 0x7FFFFF, 0x400000, 0x600000, 0x500001, 0x000FFF};
        for (int k = 0; k < 12; ++k)
            significands.push_back(next_random(seed) & 0x7FFFFF);
        for (uint32_t significand : significands)
            factors.push_back(exponent << 23 | significand);
    }
    for (uint32_t f : std::vector<uint32_t>(factors))
        factors.push_back(f ^ 0x80000000u);
    for (uint32_t factor : factors) {
        int16_t stepped[1024], product[1024];
        const int result = fill_scale_map(stepped, factor);
        ASSERT_EQ(result, product_map(product, factor)) << std::hex << factor;
        if (result < 0)
            continue;
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(stepped[i], product[i]) << std::hex << factor << std::dec << " at " << i;
    }
}

TEST(ScaleTables, Binary64ToBinary32RoundsAsTheCompilerCasts)
{
    auto from_bits = [](uint64_t b) {
        double d;
        memcpy(&d, &b, sizeof d);
        return d;
    };
    auto check = [](double d) {
        uint64_t in;
        memcpy(&in, &d, sizeof in);
        volatile float f = static_cast<float>(d);
        float copy = f;
        uint32_t want;
        memcpy(&want, &copy, sizeof want);
        ASSERT_EQ(binary64_to_binary32(in), want) << std::hexfloat << d;
    };
    // Values spread over every exponent, in and below binary32's range.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < 200000; ++k) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Exponent fields from 0 (binary64 subnormals) up to just below the
        // binary32 overflow.
        uint64_t exponent = (z >> 52) % (1023 + 128);
        double d = from_bits((z & 0x800FFFFFFFFFFFFFull) | (exponent << 52));
        check(d);
        // The same value cut to a tie or just beside one: binary32 keeps 24
        // significant bits of normal values, fewer for subnormal ones.
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        for (int keep = 0; keep <= 24; ++keep) {
            int drop = 52 - keep + 1;  // bits below the tie position
            uint64_t tie = (bits & ~((1ull << drop) - 1)) | (1ull << (drop - 1));
            check(from_bits(tie));
            check(from_bits(tie + 1));
            check(from_bits(tie - 1));
        }
    }
    // Around the smallest subnormal, the smallest normal and the largest value.
    const double edges[] = {0x1p-149, 0x1p-150, 0x1.0000000000001p-150, 0x1.fffffffffffffp-151, 0x1p-151,
                            0x1.8p-149, 0x1.4p-148, 0x1.fffffcp-127, 0x1.fffffep-127, 0x1.ffffffp-127,
                            0x1.fffffe0000001p-127, 0x1p-126, 0x1.fffffcp+127, 0x1.fffffdp+127,
                            0x1.fffffefffffffp+127, 0x1.fffffep+127, 0.0, -0.0, 1.0, -1.0, DBL_MIN,
                            -0x1.fffffefffffffp+127, 0x1p-1074, -0x1p-1074};
    for (double d : edges)
        check(d);

    // Beyond binary32's range: the tie above the largest value and anything
    // greater become infinity.
    const double overflow[] = {0x1.ffffffp+127, 0x1p+128, 1e39, DBL_MAX, HUGE_VAL};
    for (double d : overflow) {
        uint64_t in, minus;
        memcpy(&in, &d, sizeof in);
        double n = -d;
        memcpy(&minus, &n, sizeof minus);
        EXPECT_EQ(binary64_to_binary32(in), 0x7F800000u) << std::hexfloat << d;
        EXPECT_EQ(binary64_to_binary32(minus), 0xFF800000u) << std::hexfloat << d;
    }
}

// A factor whose products leave the signed 32-bit range ends the run before
// graphics (in print mode after the file parameters).
TEST(ScaleTables, FactorOutOfRange)
{
    const std::string parameters =
        "\nGIF parameters for file: h.gif\n\nSignature:\t\tGIF87a\nWidth:\t\t\t1\nHeight:\t\t\t1\n"
        "Global colormap: \t0\nColor resolution:\t1\nPixel size:\t\t1\nBackground:\t\t0\nEOH:\t\t\t0\n";
    struct {
        const char* argument;
        bool out_of_range;
    } cases[] = {
        {"-x:2099202", false},        {"-x:-2099202", false},
        {"-x:2099202.125", false},    // rounds to 2099202, the even neighbour
        {"-x:2099202.126", true},     // rounds to 2099202.25
        {"-x:2099202.25", true},      {"-x:-2099202.25", true},
        {"-y:2099202.25", true},      {"-y:-2099202", false},
        {"-x:3.4e38", true},          {"-x:1e39", true},  // binary32 infinity
        {"-x:-1e39", true},           {"-y:1e400", true},  // binary64 infinity
        {"-x:1e-400", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        RunResult d = run_viewer({"-x:1", "-y:1", c.argument, "h.gif"}, header_only + Bytes{0x3B}, "\n");
        RunResult p = run_viewer({"-p", "-x:1", "-y:1", c.argument, "h.gif"}, header_only + Bytes{0x3B}, "\n");
        if (c.out_of_range) {
            EXPECT_EQ(d.out, expect::scale_error + expect::notice);
            EXPECT_EQ(d.status, 1);
            EXPECT_EQ(d.port_writes, expect::leave_graphics());  // graphics never entered
            EXPECT_EQ(p.out, parameters + expect::scale_error + expect::notice);
            EXPECT_EQ(p.status, 1);
        } else {
            EXPECT_EQ(d.out, expect::notice);
            EXPECT_EQ(d.status, 0);
            EXPECT_EQ(d.port_writes, expect::enter_and_leave());
            EXPECT_EQ(p.out, parameters + expect::terminator_note + expect::notice);
            EXPECT_EQ(p.status, 0);
        }
        EXPECT_TRUE(p.port_writes.empty());
        EXPECT_EQ(p.vram, expect::zero_memory());
    }
}

TEST(ScaleTables, BareSwitchZero)
{
    Bytes file = gifw::header(32, 32, black_white) + block(10, 3, 4, 2, filled(8, 1));
    RunResult r = run_viewer({"-x", "-y", "h.gif"}, file);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(expect::lit(r.vram, 0, 0));
    EXPECT_EQ(expect::lit_count(r.vram), 1);
}

TEST(ScaleTables, UnmappedNotDrawn)
{
    // -x:0.5 maps image x 1023 to 511: an x of 65535 (or 1024) must not be
    // taken as 1023 (or 0). The first pixel of an image counts too.
    Bytes file = gifw::header(32, 32, black_white) +
                 block(1024, 0, 2, 1, filled(2, 1)) +      // x 1024, 1025: nothing drawn
                 block(65535, 2, 3, 1, filled(3, 1)) +     // x 65535 not drawn; 0 and 1 on column 0
                 block(1022, 4, 3, 1, filled(3, 1));       // x 1022, 1023 on 511; 1024 not drawn
    RunResult r = run_viewer({"-x:0.5", "h.gif"}, file);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(expect::lit(r.vram, 0, 2));
    EXPECT_TRUE(expect::lit(r.vram, 511, 4));
    EXPECT_EQ(expect::lit_count(r.vram), 2);

    // The same along y: rows 1022 and 1023 on 255, row 1024 nowhere.
    Bytes tall = gifw::header(32, 32, black_white) + block(0, 1022, 1, 3, filled(3, 1)) +
                 block(2, 65535, 1, 1, filled(1, 1));
    RunResult t = run_viewer({"-y:0.25", "h.gif"}, tall);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(expect::lit(t.vram, 0, 255));
    EXPECT_EQ(expect::lit_count(t.vram), 1);
}

// ---- plotting ----

TEST(Dither, LitCellsPerLevelAndTheCellsThatNeverLight)
{
    auto expected_count = [](int level) {
        struct {
            int from, to, lit;
        } exceptions[] = {
            {129, 129, 130}, {130, 130, 132}, {131, 131, 134}, {132, 132, 136}, {133, 133, 137},
            {134, 134, 138}, {135, 135, 139}, {136, 136, 140}, {137, 137, 142}, {138, 138, 144},
            {139, 139, 146}, {140, 140, 148}, {141, 141, 149}, {142, 142, 150}, {143, 143, 151},
            {144, 144, 152}, {145, 145, 153}, {146, 146, 154}, {147, 147, 155}, {148, 152, 156},
            {153, 153, 157}, {154, 154, 157}, {155, 155, 158}, {156, 159, 160}, {221, 221, 222},
            {222, 222, 223}, {223, 223, 224},
        };
        for (const auto& e : exceptions)
            if (level >= e.from && level <= e.to)
                return e.lit;
        return level;
    };
    for (int level = 0; level <= 254; ++level) {
        int lit = 0;
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y)
                lit += dither_matrix[x][y] < level;
        EXPECT_EQ(lit, expected_count(level)) << level;
    }
    EXPECT_EQ(dither_matrix[7][8], 254);
    EXPECT_EQ(dither_matrix[15][0], 255);
    EXPECT_EQ(dither_matrix[0][0], 0);
    EXPECT_EQ(dither_matrix[8][8], 1);

    // Drawn: a 720 x 96 image, one 16 x 16 tile per level 0 to 254.
    std::vector<gifw::Rgb> map;
    for (int k = 0; k < 255; ++k)
        map.push_back({static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 1)});
    map.push_back({0, 0, 0});
    std::vector<uint16_t> pixels(720 * 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 720; ++x) {
            int tile = (y / 16) * 45 + x / 16;
            pixels[static_cast<size_t>(y * 720 + x)] = static_cast<uint16_t>(tile < 255 ? tile : 255);
        }
    RunResult r = run_viewer({"h.gif"}, gifw::header(720, 96, map) + block(0, 0, 720, 96, pixels, false, 8));
    ASSERT_EQ(r.status, 0);
    for (int tile = 0; tile < 270; ++tile) {
        int level = tile < 255 ? tile : 0;
        int x0 = (tile % 45) * 16, y0 = (tile / 45) * 16;
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                lit += expect::lit(r.vram, x0 + x, y0 + y);
        EXPECT_EQ(lit, expected_count(level)) << "level " << level;
        if (level == 254) {
            EXPECT_FALSE(expect::lit(r.vram, x0 + 7, y0 + 8));
            EXPECT_FALSE(expect::lit(r.vram, x0 + 15, y0 + 0));
        }
        if (level == 1) {
            EXPECT_TRUE(expect::lit(r.vram, x0, y0));
        }
        if (level == 2) {
            EXPECT_TRUE(expect::lit(r.vram, x0 + 8, y0 + 8));
        }
    }
}

TEST(Dither, DarkCellsAreNeverWritten)
{
    // Black over white leaves the white; a file with no colour map draws nothing.
    Bytes white = gifw::header(64, 64, black_white) + block(0, 0, 32, 32, filled(32 * 32, 1));
    Bytes white_then_black = white + block(0, 0, 32, 32, filled(32 * 32, 0));
    Bytes black_then_white = gifw::header(64, 64, black_white) + block(0, 0, 32, 32, filled(32 * 32, 0)) +
                             block(0, 0, 32, 32, filled(32 * 32, 1));
    RunResult w = run_viewer({"h.gif"}, white);
    EXPECT_EQ(expect::lit_count(w.vram), 4 * 254);
    EXPECT_EQ(run_viewer({"h.gif"}, white_then_black).vram, w.vram);
    EXPECT_EQ(run_viewer({"h.gif"}, black_then_white).vram, w.vram);

    Bytes no_map = gifw::header(64, 64, {}) + block(0, 0, 32, 32, filled(32 * 32, 1));
    EXPECT_EQ(run_viewer({"h.gif"}, no_map).vram, expect::zero_memory());
}

TEST(Dither, IndicesOfTwoHundredFiftySixAndMoreAreNotDrawn)
{
    std::vector<gifw::Rgb> white(256, gifw::Rgb{255, 255, 255});
    Bytes file = gifw::header(8, 1, white) + block(0, 0, 5, 1, {300, 1, 256, 511, 255}, false, 9);
    RunResult r = run_viewer({"h.gif"}, file);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(expect::lit(r.vram, 0, 0));
    EXPECT_TRUE(expect::lit(r.vram, 1, 0));
    EXPECT_FALSE(expect::lit(r.vram, 2, 0));
    EXPECT_FALSE(expect::lit(r.vram, 3, 0));
    EXPECT_TRUE(expect::lit(r.vram, 4, 0));
    EXPECT_EQ(expect::lit_count(r.vram), 2);
}

// Rows are marked in stream order: stream row k shows k + 1 in binary across
// its five pixels (lit = 1), which white lights in every column 0 to 4.
std::vector<uint16_t> marked_rows(int rows)
{
    std::vector<uint16_t> s;
    for (int k = 0; k < rows; ++k)
        for (int bit = 4; bit >= 0; --bit)
            s.push_back(static_cast<uint16_t>(((k + 1) >> bit) & 1));
    return s;
}

// The stream row drawn on display row y, or -1 when the row is dark.
int mark_at(const std::vector<uint8_t>& vram, int y)
{
    int v = 0;
    for (int x = 0; x < 5; ++x)
        v = v * 2 + expect::lit(vram, x, y);
    return v - 1;
}

TEST(CursorWalk, InterlacedRowOrders)
{
    const std::vector<std::vector<int>> orders = {
        {0},
        {0, 1},
        {0, 2, 1},
        {0, 2, 1, 3},
        {0, 4, 2, 1, 3},
        {0, 4, 2, 1, 3, 5},
        {0, 4, 2, 6, 1, 3, 5},
        {0, 4, 2, 6, 1, 3, 5, 7},
        {0, 8, 4, 2, 6, 1, 3, 5, 7},
    };
    for (size_t h = 1; h <= orders.size(); ++h) {
        SCOPED_TRACE(h);
        const unsigned top = 16;
        Bytes file = gifw::header(8, 40, black_white) +
                     block(0, top, 5, static_cast<unsigned>(h), marked_rows(static_cast<int>(h)), true);
        RunResult r = run_viewer({"h.gif"}, file);
        ASSERT_EQ(r.status, 0);
        std::vector<int> order(h, -1);
        for (size_t y = 0; y < h; ++y) {
            int k = mark_at(r.vram, static_cast<int>(top + y));
            ASSERT_GE(k, 0);
            ASSERT_LT(k, static_cast<int>(h));
            order[static_cast<size_t>(k)] = static_cast<int>(y);
        }
        EXPECT_EQ(order, orders[h - 1]);
        for (int y = 0; y < 348; ++y)
            if (y < static_cast<int>(top) || y >= static_cast<int>(top + h)) {
                ASSERT_EQ(mark_at(r.vram, y), -1) << y;
            }
    }
}

TEST(CursorWalk, PixelsBeyondTheLastRow)
{
    // Not interlaced: one row further down each. Interlaced, height 1: pass 4
    // at top + 1, then 2 rows further each.
    struct {
        bool interlaced;
        std::vector<int> rows;  // display rows of stream rows 0, 1, 2, 3
    } cases[] = {
        {false, {5, 6, 7, 8}},
        {true, {5, 6, 8, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interlaced);
        Bytes file = gifw::header(8, 8, black_white) + block(0, 5, 5, 1, marked_rows(4), c.interlaced);
        RunResult r = run_viewer({"h.gif"}, file);
        ASSERT_EQ(r.status, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(mark_at(r.vram, c.rows[static_cast<size_t>(k)]), k);
        EXPECT_EQ(expect::lit_count(r.vram), 1 + 1 + 2 + 1);  // 1, 2, 3, 4 in binary
    }

    // After the only row of an interlaced image of height 1, the cursor
    // stands in pass 4 (the last, 3 counted from 0) at row top + 1.
    run_viewer({"h.gif"}, gifw::header(8, 8, black_white) + block(0, 5, 5, 1, marked_rows(1), true));
    EXPECT_EQ(cursor.pass, 3);
    EXPECT_EQ(cursor.y, 6);
    EXPECT_EQ(cursor.x, 0);
}

TEST(CursorWalk, EndOfPassComparesSigned)
{
    // top 7FF0h, height 32: top + height is 8010h, negative as a signed
    // number, so the first step of pass 1 (to 7FF8h) already ends it, and so
    // do passes 2 and 3 at their first rows.
    run_viewer({"h.gif"}, gifw::header(8, 8, black_white) + block(0, 0x7FF0, 1, 32, filled(1, 1), true));
    EXPECT_EQ(cursor.pass, 3);  // the last
    EXPECT_EQ(cursor.y, 0x7FF1);
}

TEST(CursorWalk, KeyIsTestedOnlyAtRowEnds)
{
    // Rows 1 to 3 lie in banks 1 to 3, which the text screen does not cover.
    Bytes file = gifw::header(8, 8, black_white) + block(0, 1, 4, 3, filled(12, 1)) +
                 block(0, 5, 4, 1, filled(4, 1)) + Bytes{0x3B};
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string stdin_text;
        std::string out;
        std::vector<uint8_t> rows;  // the first byte of display rows 1, 2, 3, 5
    } cases[] = {
        {"a key waiting: the run ends after the first row", {"h.gif"}, "k", expect::notice, {0xF0, 0, 0, 0}},
        {"no key: every row, then the terminator", {"h.gif"}, "", expect::notice, {0xF0, 0xF0, 0xF0, 0xF0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_viewer(c.args, file, c.stdin_text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.port_writes, expect::enter_and_leave());
        const int rows[4] = {1, 2, 3, 5};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r.vram[expect::line_offset(rows[k])], c.rows[static_cast<size_t>(k)]) << rows[k];
    }

    // A key during the last row of an image ends the run after that row: the
    // next image is not drawn.
    Bytes last_row = gifw::header(8, 8, black_white) + block(0, 1, 4, 1, filled(4, 1)) +
                     block(0, 2, 4, 1, filled(4, 1));
    RunResult r = run_viewer({"h.gif"}, last_row, "k");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expect::notice);
    EXPECT_EQ(r.vram[expect::line_offset(1)], 0xF0);
    EXPECT_EQ(r.vram[expect::line_offset(2)], 0x00);

    // Print mode plots nothing and tests no key: the key is the terminator's.
    RunResult p = run_viewer({"-p", "h.gif"}, file, "k");
    EXPECT_EQ(p.status, 0);
    EXPECT_NE(p.out.find(expect::terminator_note), std::string::npos);
    EXPECT_TRUE(p.port_writes.empty());
}

}  // namespace
