// The hang guard and the isolation of runs: the worst cases of work per byte
// of file (rows of 65,536 pixels, huge heights, long runs of the longest
// strings, a prefix chain that runs in a circle) all end, with the results
// the documented behaviour gives; the inputs of faults the fuzzer found end
// in order; and a run in-process, after other runs, gives exactly what a
// fresh process gives.
#include <gtest/gtest.h>

#include <algorithm>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "fuzz_files.h"
#include "gif_writer.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

using gifw::Bytes;

const std::vector<gifw::Rgb> black_white = {{0, 0, 0}, {255, 255, 255}};

gifw::Image white_image(unsigned width, unsigned height, size_t pixels)
{
    gifw::Image im;
    im.top = 1;  // lines 1 to 3 lie in banks that the text screen leaves alone
    im.width = width;
    im.height = height;
    im.minimum_code_size = 2;
    im.pixels.assign(pixels, 1);
    return im;
}

TEST(HangGuard, ZeroWidthRowsAre65536PixelsLong)
{
    // 70,000 pixels: all of line 1 (whose first 720 are on the display) and
    // 4,464 of line 2; no terminator, so the picture stays.
    Bytes file = gifw::file(720, 348, black_white, {white_image(0, 5, 70000)}, false);
    RunResult r = run_viewer({"w.gif"}, file, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(expect::lit_in_line(r.vram, 1), 700);
    EXPECT_GT(expect::lit_in_line(r.vram, 2), 700);
    EXPECT_EQ(expect::lit_in_line(r.vram, 3), 0);

    // A key waiting ends the run at the first row end: after 65,536 pixels.
    RunResult k = run_viewer({"w.gif"}, file, "k");
    EXPECT_EQ(k.status, 0);
    EXPECT_GT(expect::lit_in_line(k.vram, 1), 700);
    EXPECT_EQ(expect::lit_in_line(k.vram, 2), 0);
    EXPECT_EQ(k.out, expect::notice);
}

TEST(HangGuard, HugeHeightsEndWithTheStream)
{
    struct Case {
        const char* name;
        bool interlaced;
        unsigned top;
        std::vector<int> lit_lines;  // the display lines 0 to 7 the 4 rows light
    };
    // The end-of-pass test compares signed: top + height is -1 here, so an
    // interlaced image leaves passes 1 to 3 after their first row.
    const Case cases[] = {
        {"plain", false, 1, {1, 2, 3, 4}},
        {"interlaced", true, 1, {1, 2, 4, 6}},
        {"plain, top wrapping", false, 65534, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::Image im = white_image(16, 65535 - c.top + 1, 64);
        im.top = c.top;
        Bytes file = gifw::file(720, 348, black_white, {im}, false);
        // The pixels are one colour, so the stream is the same in either
        // row order: only the descriptor's flag changes.
        const size_t flags = 13 + 6 + 9;
        ASSERT_EQ(file[flags - 9], 0x2C);
        if (c.interlaced)
            file[flags] |= 0x40;
        RunResult r = run_viewer({"h.gif"}, file, "");
        EXPECT_EQ(r.status, 0);
        for (int y = 0; y < 8; ++y) {
            bool lit = std::find(c.lit_lines.begin(), c.lit_lines.end(), y) != c.lit_lines.end();
            EXPECT_EQ(expect::lit_in_line(r.vram, y) > 0, lit) << "line " << y;
        }
        RunResult p = run_viewer({"-p", "h.gif"}, file, "");
        EXPECT_EQ(p.status, 0);
    }
}

TEST(HangGuard, LongRunOfTheLongestStrings)
{
    // One colour throughout: the codes name strings 1, 2, 3, ... characters
    // long until the table is full (entry 4095 holds 4,091 characters), and
    // with no clear code at the full table every later code is 4095.
    const size_t table_fill = 4091u * 4092u / 2;
    const size_t repeats = 600;
    gifw::Image im;
    im.width = 720;
    im.height = 348;
    im.minimum_code_size = 2;
    im.pixels.assign(table_fill + repeats * 4091, 1);
    im.encode.clear_when_full = false;
    std::vector<gifw::Code> codes;
    gifw::lzw_encode(im.pixels, 2, im.encode, &codes);
    ASSERT_GT(codes.size(), repeats + 2);
    for (size_t i = codes.size() - 1 - repeats; i + 1 < codes.size(); ++i)
        ASSERT_EQ(codes[i].value, 4095) << "code " << i;
    Bytes file = gifw::file(720, 348, black_white, {im}, false);

    RunResult r = run_viewer({"s.gif"}, file, "");
    EXPECT_EQ(r.status, 0);
    // 10.8 million pixels over the 720-wide image: every display line lit.
    for (int y = 0; y < 348; ++y)
        ASSERT_GE(expect::lit_in_line(r.vram, y), 675) << "line " << y;  // 1 or 2 cells in 16 never light

    RunResult p = run_viewer({"-p", "s.gif"}, file, "");
    EXPECT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("Code size:\t\t2\n"), std::string::npos);
}

TEST(HangGuard, AChainThroughEarlierImagesIsABadCode)
{
    // Made to build a prefix chain that runs in a circle, were tables
    // carried from one image to the next: image 1 (code size 2) grows its
    // table to entry 2000 = (6, 0); image 2 (code size 11) would make entry
    // 6 = (2000, 0); image 3 (code size 2) sends code 6, whose chain would
    // run 6, 2000, 6, ... Every image starts a fresh table
    // (FreshTableEachImage), so image 3's first code names no entry: a bad
    // code.
    std::vector<gifw::Code> first{{4, 3}, {0, 3}};
    int width = 3;
    for (int next = 6; next <= 2000; ++next) {
        // code 0 each time but the last two: ..., 6, 0 adds (6, 0) at 2000
        uint16_t code = next == 1999 ? 6 : 0;
        first.push_back({code, width});
        if (next == (1 << width) - 1 && width < 12)
            ++width;
    }
    first.push_back({4, width});
    first.push_back({5, 3});
    std::vector<gifw::Code> second{{2000, 12}, {0, 12}, {2049, 12}};
    std::vector<gifw::Code> third{{6, 3}, {5, 3}};

    auto image = [](int code_size, const std::vector<gifw::Code>& codes) {
        Bytes out{0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0, static_cast<uint8_t>(code_size)};
        Bytes blocks = gifw::sub_blocks(gifw::pack_codes(codes));
        out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    };
    Bytes file = gifw::header(8, 8, black_white);
    for (const Bytes& b : {image(2, first), image(11, second), image(2, third)})
        file.insert(file.end(), b.begin(), b.end());
    file.push_back(0x3B);

    for (const char* mode : {"-p", "-c"}) {
        SCOPED_TRACE(mode);
        RunResult r = run_viewer({mode, "c.gif"}, file, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(expect::bad_code), std::string::npos);
        // All three images were reached.
        if (std::string(mode) == "-p") {
            size_t image_2 = r.out.find("Code size:\t\t11\n");
            ASSERT_NE(image_2, std::string::npos);
            EXPECT_NE(r.out.find("Code size:\t\t2\n", image_2), std::string::npos);
        }
    }
}

// Every input of tests/fuzz/regressions (a fault the fuzzer found, now
// mended) and every seed, run as the fuzzer runs it.
TEST(FuzzInputs, RegressionsAndSeedsEndInOrder)
{
    std::vector<std::string> files = fuzzfiles::list_files(fuzzfiles::regressions_dir(), false);
    std::vector<std::string> seeds = fuzzfiles::list_files(fuzzfiles::seeds_dir(), false);
    ASSERT_FALSE(seeds.empty());
    files.insert(files.end(), seeds.begin(), seeds.end());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = read_file(path);
        fuzz::Case c = fuzz::split_input(bytes.data(), bytes.size());
        RunResult r = run_viewer(c.args, c.file, c.stdin_text);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    }
}

// The viewer as a separate process: its standard output, exit status and
// final video memory.
RunResult run_process(const fuzz::Case& c, const std::string& dir)
{
    std::string gif = dir + "/picture.gif";
    std::string in = dir + "/stdin";
    std::string vram = dir + "/vram";
    FILE* f = fopen(gif.c_str(), "wb");
    fwrite(c.file.data(), 1, c.file.size(), f);
    fclose(f);
    f = fopen(in.c_str(), "wb");
    fwrite(c.stdin_text.data(), 1, c.stdin_text.size(), f);
    fclose(f);
    std::string command = std::string("cd '") + dir + "' && '" TAVIK_BINARY "' --monitor=none --vram=vram";
    for (const std::string& a : c.args)
        command += " '" + a + "'";
    command += " < stdin";
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.vram = read_file(vram);
    return r;
}

TEST(RunIsolation, InProcessRunsMatchAFreshProcessAfterAnyOtherRun)
{
    char dir_template[] = "/tmp/tavik_isolation_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    // Each seed as it is, then with the colour listing and both scaling
    // switches (-c, -x:2, -y:-0.3), in display mode and in print mode: each
    // run follows one that left other tables, maps, scaling and card
    // contents behind.
    const uint8_t print_switch = 0x01;                 // -p
    const uint8_t listing_and_scaling = 0x02 | 0x0C;  // -c, -x and -y
    const uint8_t factors = 0x93;                      // -x:2, -y:-0.3
    std::vector<std::string> seeds = fuzzfiles::list_files(fuzzfiles::seeds_dir(), false);
    ASSERT_FALSE(seeds.empty());
    for (const std::string& path : seeds) {
        const std::vector<uint8_t> own = read_file(path);
        ASSERT_GE(own.size(), 2u) << path;
        std::vector<std::vector<uint8_t>> inputs = {own};
        for (uint8_t mode : {uint8_t{0}, print_switch}) {
            std::vector<uint8_t> input = own;
            input[0] = static_cast<uint8_t>((input[0] & ~print_switch) | listing_and_scaling | mode);
            input[1] = factors;
            inputs.push_back(input);
        }
        for (const std::vector<uint8_t>& input : inputs) {
            fuzz::Case c = fuzz::split_input(input.data(), input.size());
            std::string args;
            for (const std::string& a : c.args)
                args += " " + a;
            SCOPED_TRACE(path + ":" + args);
            RunResult fresh = run_process(c, dir);
            RunResult here = run_viewer(c.args, c.file, c.stdin_text);
            EXPECT_EQ(here.status, fresh.status);
            EXPECT_EQ(here.out, fresh.out);
            EXPECT_TRUE(here.vram == fresh.vram);
        }
    }
    for (const char* name : {"picture.gif", "stdin", "vram"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

}  // namespace
