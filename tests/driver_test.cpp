// End-to-end runs of the viewer on small crafted files: the argument rules,
// the file-name prompt, the header printout, the signature check, the block
// loop (dots, extensions, the terminator, the end of the file) and the way
// each run finishes: standard output, exit status, port writes and video
// memory are compared whole.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common.h"
#include "gif_writer.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 13-byte header with every field given.
Bytes header(unsigned width, unsigned height, uint8_t flags, uint8_t background = 0, uint8_t last = 0,
             const char* signature = "GIF87a")
{
    // The range copies exactly six characters and leaves out the ending zero, so a signature
    // passed in must have at least six. With two words and three single bytes after it, the header
    // comes to 6 + 4 + 3 = 13 bytes.
    Bytes b(signature, signature + 6);
    // The words are stored low byte first: a width of 640 (0280h) becomes the bytes 80h 02h. Width
    // has to come before height, as the printout cases tell the two apart.
    gifw::put_word(b, width);
    gifw::put_word(b, height);
    b.push_back(flags);
    b.push_back(background);
    b.push_back(last);
    return b;
}

// The print-mode parameter block of the file.
std::string parameters(const std::string& name, unsigned width, unsigned height, int global_map,
                       int resolution, int pixel_size, int background = 0, int last = 0)
{
    // The caller gives the numbers as they should be printed, worked out by hand from the flags
    // byte, so the viewer's own decoding is not repeated here. Flags 75h are 0 111 0 101 in
    // binary: no global map, a resolution of 7 + 1 = 8 and a pixel size of 5 + 1 = 6. The
    // signature is fixed because a file with another one is refused before this block is printed.
    return "\nGIF parameters for file: " + name + "\n\n" + "Signature:\t\tGIF87a\n" +
           "Width:\t\t\t" + std::to_string(width) + "\n" + "Height:\t\t\t" + std::to_string(height) + "\n" +
           "Global colormap: \t" + std::to_string(global_map) + "\n" + "Color resolution:\t" +
           std::to_string(resolution) + "\n" + "Pixel size:\t\t" + std::to_string(pixel_size) + "\n" +
           "Background:\t\t" + std::to_string(background) + "\n" + "EOH:\t\t\t" + std::to_string(last) + "\n";
}

// What the card went through: nothing (print mode), graphics entered and
// still on (the file ended), only text mode programmed (a run that ended
// before graphics), or both.
enum class Card { untouched, entered, left, entered_and_left };

// One run and all that is expected of it. The file's bytes are the same whichever name in args
// wins, so the choice of name shows in the printed parameters and not in what is read.
struct DriverCase {
    const char* name;
    std::vector<std::string> args;
    Bytes file;
    // What the prompt reads its name from. It may end without a newline, and it may be empty,
    // which stands for input already at its end.
    std::string stdin_text;
    std::string out;
    int status;
    Card card;
};

// Each state pins both the port writes and the video memory, because the memory alone cannot tell
// the states apart: it is all zero for both untouched and entered, and a blank text screen for
// both left and entered_and_left. The port writes make the difference.
void check_card(const RunResult& r, Card c)
{
    switch (c) {
    case Card::untouched:
        EXPECT_TRUE(r.port_writes.empty());
        EXPECT_EQ(r.vram, expect::zero_memory());
        break;
    case Card::entered:
        EXPECT_EQ(r.port_writes, expect::enter_graphics());
        // Still all zero, since the cases that end in this state hold no image block. A case that
        // draws something would need an expectation of its own.
        EXPECT_EQ(r.vram, expect::zero_memory());
        break;
    case Card::left:
        // The text mode sequence without the graphics one before it: the run gave up before it had
        // a picture to show.
        EXPECT_EQ(r.port_writes, expect::leave_graphics());
        EXPECT_EQ(r.vram, expect::blank_text_screen());
        break;
    case Card::entered_and_left:
        EXPECT_EQ(r.port_writes, expect::enter_and_leave());
        EXPECT_EQ(r.vram, expect::blank_text_screen());
        break;
    }
}

// Builds the whole table anew and returns it by value. The strings and bytes are copied into the
// cases, so the locals below may go out of scope; the case names are plain pointers and must stay
// string literals.
std::vector<DriverCase> driver_cases()
{
    // Ends the output of runs that finish at the terminator or with an error. Runs that simply
    // reach the end of the file print no notice, so their rows leave it out.
    const std::string n = expect::notice;
    // Without a map the block loop starts at byte 13, so whatever a case appends is the first
    // thing the loop sees.
    const Bytes plain = header(2, 2, 0x00);  // no global map
    // Bit 7 of the flags announces a global map, and low bits of 0 give it 2 entries of three
    // bytes: black, then white. Blocks start after these six bytes.
    const Bytes two_map = header(2, 2, 0x80) + Bytes{0, 0, 0, 255, 255, 255};
    const std::string name_4095(4095, 'n');
    // One character past the longest name accepted, 4095. The refusal concerns the name that wins
    // in the end: a short name after this one is opened as usual, while this one after a short
    // name still fails, without falling back to the prompt.
    const std::string name_4096(4096, 'n');
    // Flags F7h have low bits of 7, hence 256 entries of three bytes, 768 in all. If the viewer
    // took a smaller map, the bytes left over would be stray ones and print a dot each, which the
    // expected output does not have.
    const Bytes map_256(768, 0x11);

    // What ends a run decides the last fields of its row. The terminator gives the notice, status
    // 0 and, in display mode, a return to text. An extension does the same with its own message
    // and status 1. The end of the file gives status 0, no notice, and leaves graphics on. A
    // refused name or signature gives status 1 and, in display mode, text mode programmed without
    // graphics before it.
    return {
        // Argument rules.
        {"switches repeated among names, the last name wins", {"a.gif", "-p", "-c", "b.gif", "-p"},
         two_map + Bytes{0x3B}, "\n",
         parameters("b.gif", 2, 2, 1, 1, 1) + "\nColor map entries:\n" + "Entry   0:   0  0  0  0\n" +
             "Entry   1:  ff ff ff fe\n" + expect::terminator_note + n,
         0, Card::untouched},
        {"-X:2 is a file name", {"-p", "-X:2"}, plain, "", parameters("-X:2", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"-P is a file name", {"-P", "-p"}, plain, "", parameters("-P", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"-cp is a file name", {"-p", "-cp"}, plain, "", parameters("-cp", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"--x is a file name", {"--x", "-p"}, plain, "", parameters("--x", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"-x exactly is a switch, not a name", {"-p", "f.gif", "-x", "-y"}, plain, "",
         parameters("f.gif", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"an empty quoted argument empties the name: the prompt appears", {"-p", "pic.gif", ""}, plain,
         "other.gif\nrest", expect::prompt + parameters("other.gif", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"the prompt line may end with the input", {"-p"}, plain, "typed.gif",
         expect::prompt + parameters("typed.gif", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"prompt answered by a name, display mode", {}, plain, "pic.gif\n", expect::prompt, 0, Card::entered},

        // The prompt answered by nothing.
        {"an empty line at the prompt", {}, plain, "\n", expect::prompt + expect::open_error + n, 1, Card::left},
        {"input ends at the prompt, print mode", {"-p"}, plain, "", expect::prompt + expect::open_error + n, 1,
         Card::untouched},

        // LongNameRefused: file names longer than the buffer are refused,
        // never cut.
        {"argument name of 4095 characters", {"-p", name_4095}, plain, "", parameters(name_4095, 2, 2, 0, 1, 1),
         0, Card::untouched},
        {"LongNameRefused: argument name of 4096 characters", {name_4096}, plain, "", expect::open_error + n, 1,
         Card::left},
        {"LongNameRefused: argument name of 4096 characters, print mode", {"-p", name_4096}, plain, "",
         expect::open_error + n, 1, Card::untouched},
        {"a long name followed by a short one", {"-p", name_4096, "ok.gif"}, plain, "",
         parameters("ok.gif", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"a short name followed by a long one", {"-p", "ok.gif", name_4096}, plain, "ok.gif\n",
         expect::open_error + n, 1, Card::untouched},
        {"prompt name of 4095 characters", {"-p"}, plain, name_4095 + "\n",
         expect::prompt + parameters(name_4095, 2, 2, 0, 1, 1), 0, Card::untouched},
        {"LongNameRefused: prompt name of 4096 characters", {"-p"}, plain, name_4096 + "\n",
         expect::prompt + expect::open_error + n, 1, Card::untouched},
        {"a zero byte in the prompt line refuses the name", {"-p"}, plain, std::string("ab\0cd\n", 6),
         expect::prompt + expect::open_error + n, 1, Card::untouched},
        {"LongNameRefused: prompt name of 4096 characters, display mode", {}, plain, name_4096 + "\n",
         expect::prompt + expect::open_error + n, 1, Card::left},

        // The header printout.
        {"exactly the six bytes GIF87a", {"-p", "six.gif"}, Bytes{'G', 'I', 'F', '8', '7', 'a'}, "",
         parameters("six.gif", 0, 0, 0, 1, 1, 0, 0), 0, Card::untouched},
        {"a header cut short after the width", {"-p", "h.gif"}, Bytes{'G', 'I', 'F', '8', '7', 'a', 0x34, 0x12},
         "", parameters("h.gif", 0x1234, 0, 0, 1, 1), 0, Card::untouched},
        {"flags F7h, width 80h 02h, height 5Ch 01h", {"-p", "h.gif"}, header(640, 348, 0xF7, 5, 0) + map_256,
         "", parameters("h.gif", 640, 348, 1, 8, 8, 5, 0), 0, Card::untouched},
        {"flags 00h", {"-p", "h.gif"}, header(1, 1, 0x00), "", parameters("h.gif", 1, 1, 0, 1, 1), 0,
         Card::untouched},
        {"flags 08h: bit 3 ignored", {"-p", "h.gif"}, header(1, 1, 0x08), "", parameters("h.gif", 1, 1, 0, 1, 1),
         0, Card::untouched},
        {"flags 75h, background and last byte 255", {"-p", "h.gif"}, header(1, 1, 0x75, 255, 255), "",
         parameters("h.gif", 1, 1, 0, 8, 6, 255, 255), 0, Card::untouched},
        {"UnsignedSizes: sizes of 32768 and more print unsigned", {"-p", "h.gif"}, header(65535, 32768, 0x00), "",
         parameters("h.gif", 65535, 32768, 0, 1, 1), 0, Card::untouched},

        // The signature.
        {"GIF89a", {"h.gif"}, header(1, 1, 0, 0, 0, "GIF89a") + Bytes{0x3B}, "", expect::not_gif87a + n, 1, Card::left},
        {"GIF89a, print mode", {"-p", "h.gif"}, header(1, 1, 0, 0, 0, "GIF89a"), "", expect::not_gif87a + n, 1,
         Card::untouched},
        {"an empty file", {"h.gif"}, Bytes{}, "", expect::not_gif87a + n, 1, Card::left},
        {"an empty file, print mode", {"-p", "h.gif"}, Bytes{}, "", expect::not_gif87a + n, 1, Card::untouched},
        {"five bytes GIF87", {"-p", "h.gif"}, Bytes{'G', 'I', 'F', '8', '7'}, "", expect::not_gif87a + n, 1,
         Card::untouched},
        {"lower-case gif87a", {"-p", "h.gif"}, header(1, 1, 0, 0, 0, "gif87a"), "", expect::not_gif87a + n, 1,
         Card::untouched},

        // The block loop.
        {"stray bytes and the terminator, print mode", {"-p", "h.gif"}, plain + Bytes{0x00, 0x0A, 0x3B}, "x",
         parameters("h.gif", 2, 2, 0, 1, 1) + ".." + expect::terminator_note + n, 0, Card::untouched},
        {"stray bytes and the terminator, display mode", {"h.gif"}, plain + Bytes{0x00, 0x0A, 0x3B}, "x",
         ".." + n, 0, Card::entered_and_left},
        {"the terminator with standard input at its end", {"h.gif"}, plain + Bytes{0x3B}, "", n, 0,
         Card::entered_and_left},
        {"the terminator after a global map, display mode", {"h.gif"}, two_map + Bytes{0x3B}, "\n", n, 0,
         Card::entered_and_left},
        {"bytes after the terminator are never read", {"-p", "h.gif"}, plain + Bytes{0x3B, 0x21, 0x05, 0x2C},
         "\n", parameters("h.gif", 2, 2, 0, 1, 1) + expect::terminator_note + n, 0, Card::untouched},
        {"an extension aborts in print mode", {"-p", "h.gif"}, plain + Bytes{0x21, 0xF9, 0x05, 0x3B}, "",
         parameters("h.gif", 2, 2, 0, 1, 1) + expect::extension + n, 1, Card::untouched},
        {"an extension aborts in display mode", {"h.gif"}, plain + Bytes{0x21, 0x01}, "", expect::extension + n, 1,
         Card::entered_and_left},
        {"a dot, then an extension: nothing after it is read", {"-p", "h.gif"}, plain + Bytes{0x05, 0x21, 0x05},
         "", parameters("h.gif", 2, 2, 0, 1, 1) + "." + expect::extension + n, 1, Card::untouched},
        {"stray bytes and the end of the file: one dot each", {"-p", "h.gif"}, plain + Bytes{1, 2, 3}, "",
         parameters("h.gif", 2, 2, 0, 1, 1) + "...", 0, Card::untouched},
        {"stray bytes and the end of the file, display mode", {"h.gif"}, plain + Bytes{1, 2, 3}, "", "...", 0,
         Card::entered},
        {"the file ends after the header, print mode", {"-p", "h.gif"}, plain, "",
         parameters("h.gif", 2, 2, 0, 1, 1), 0, Card::untouched},
        {"the file ends after the header, display mode", {"h.gif"}, plain, "", "", 0, Card::entered},
        {"the file ends after the global map", {"h.gif"}, two_map, "", "", 0, Card::entered},
    };
}

TEST(Driver, EndToEndCases)
{
    for (const DriverCase& c : driver_cases()) {
        // Puts the case's name on failures, those inside check_card included. The checks do not
        // stop the test, so one bad row still lets the others run.
        SCOPED_TRACE(c.name);
        RunResult r = run_viewer(c.args, c.file, c.stdin_text);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        check_card(r, c.card);
    }
}

// A long line is printed whole: names of every length around 484
// characters, whose parameter line is around 512 characters long, where the
// Linux build's printing moves from its line buffer to one of the line's
// own size.
TEST(Driver, LongNamesArePrintedWhole)
{
    // The text around the name, newlines included, takes 28 characters: 1 + 25 + 2. The lengths
    // 470 to 500 thus give 498 to 528 characters, and 484 gives exactly 512, so both sides of the
    // boundary are covered one character at a time.
    for (size_t length = 470; length <= 500; ++length) {
        const std::string name(length, 'n');
        // Print mode is needed here, since a display run does not print the parameter line.
        RunResult r = run_viewer({"-p", name}, header(2, 2, 0x00));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, parameters(name, 2, 2, 0, 1, 1)) << "a name of " << length << " characters";
    }
}

// A run on real files, as the command line names them.
RunResult run_on_disk(const std::vector<std::string>& args, const std::string& stdin_text = "")
{
    HostInput input = memory_input({}, stdin_text);
    // Makes the run open the names in args as real paths. The empty contents passed above then
    // play no part.
    input.file_from_memory = false;
    return run_host(args, input);
}

TEST(Driver, OpenFailureSwitchesToTextModeFirst)
{
    // Both modes give the same message and status, so the card is what shows the difference: a
    // display run programs text mode before it reports, a print run leaves the ports alone. The
    // directory row matters because Linux lets a directory be opened for reading and fails at the
    // first read; the open error is expected all the same, not the signature one.
    struct {
        const char* name;
        std::vector<std::string> args;
        Card card;
    } cases[] = {
        {"a missing file", {"/nonexistent-tavik-dir/none.gif"}, Card::left},
        {"a directory", {"/"}, Card::left},
        {"a missing file, print mode", {"-p", "/nonexistent-tavik-dir/none.gif"}, Card::untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_on_disk(c.args);
        EXPECT_EQ(r.out, expect::open_error + expect::notice);
        EXPECT_EQ(r.status, 1);
        check_card(r, c.card);
    }
}

// The card is looked for before anything is written to it or asked on the
// console, in display mode only; without it the run ends with its message,
// the notice and status 1, and no port written, after all 131,073 status
// reads (the first and the two passes of 65,536). The emulated card starts
// on the last scan line before the vertical sync of the text mode it starts
// in, enters the sync at read 57 and leaves it at read 939: the run has then
// seen the sync begin and end.
TEST(Driver, DisplayRunsLookForTheCardFirst)
{
    const std::string no_card = "TAVIK ABORT - no Hercules card found.\n" + expect::notice;
    // Ends with a terminator so that a successful display run goes back to text mode; without it
    // the run would stop with graphics on and no notice.
    const Bytes file = header(2, 2, 0x00) + Bytes{0x3B};
    struct {
        const char* name;
        Adapter adapter;
        std::vector<std::string> args;
        std::string out;
        int status;
        Card card;
        // Status reads expected in this run alone. Print mode expects 0, as it does not look for a
        // card even when one is there.
        uint32_t reads;
    } cases[] = {
        {"a Hercules card", Adapter::hercules, {"h.gif"}, expect::notice, 0, Card::entered_and_left, 939},
        {"a Hercules card, no name: the prompt", Adapter::hercules, {}, expect::prompt + expect::open_error +
         expect::notice, 1, Card::left, 939},
        {"a plain monochrome adapter", Adapter::monochrome, {"h.gif"}, no_card, 1, Card::untouched, 131073},
        {"no card at all", Adapter::none, {"h.gif"}, no_card, 1, Card::untouched, 131073},
        {"no card, no name: no prompt", Adapter::none, {}, no_card, 1, Card::untouched, 131073},
        {"no card, a file that cannot be opened", Adapter::none, {"/nonexistent-tavik-dir/none.gif"}, no_card, 1,
         Card::untouched, 131073},
        {"no card, print mode", Adapter::none, {"-p", "h.gif"},
         parameters("h.gif", 2, 2, 0, 1, 1) + expect::terminator_note + expect::notice, 0, Card::untouched, 0},
        {"a Hercules card, print mode", Adapter::hercules, {"-p", "h.gif"},
         parameters("h.gif", 2, 2, 0, 1, 1) + expect::terminator_note + expect::notice, 0, Card::untouched, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostInput input = memory_input(file, "");
        input.adapter = c.adapter;
        // A last argument starting with a slash is opened on disk, where it does not exist; the
        // others get the bytes in memory. The test for empty must come first, because back() on an
        // empty vector is undefined. In the missing-file row the expected message is the one about
        // the card, which proves that the card is looked for before the file is opened.
        input.file_from_memory = c.args.empty() || c.args.back()[0] != '/';
        RunResult r = run_host(c.args, input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        check_card(r, c.card);
        // Fetched right after the run it belongs to: the expected counts are per run, not a
        // running total.
        PortReads reads = host_port_reads();
        // No status read may follow a port write, so the search for the card has to be over before
        // the card is programmed.
        EXPECT_EQ(reads.after_a_write, 0u);
        EXPECT_EQ(reads.count, c.reads);
    }
}

// The shared options record keeps what the last run parsed.
struct FactorCase {
    const char* argument;
    // 1 if the switch for that axis was given, even without a usable number, otherwise 0.
    uint16_t x_scaling, y_scaling;
    // An axis whose switch is absent keeps 1.0; a switch without a readable number sets 0.0.
    float x_factor, y_factor;
};

// The options record holds the factors as binary32 bit patterns, so the expected value is turned
// into bits too. Comparing bits also tells -0.0 from 0.0, which == on floats would call equal; the
// "-x:-0" row depends on that.
uint32_t bits_of(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

TEST(Driver, ScalingSwitchNumbers)
{
    // The character after the letter is skipped whatever it is, and the number starts behind it:
    // "-xx2" gives 2, but in "-x2" the 2 itself is skipped and nothing is left, so 0. Reading
    // stops at the first character that does not fit: "0x10" gives 0, "1,5" gives 1, and an
    // exponent without digits is ignored. The casts from double for 0.1 and 0.7 follow the same
    // path as the viewer, decimal to binary64 to binary32.
    const FactorCase cases[] = {
        {"-x2", 1, 0, 0.0f, 1.0f},
        {"-x:2", 1, 0, 2.0f, 1.0f},
        {"-x=2", 1, 0, 2.0f, 1.0f},
        {"-xx2", 1, 0, 2.0f, 1.0f},
        {"-x:1.5e1", 1, 0, 15.0f, 1.0f},
        {"-x:abc", 1, 0, 0.0f, 1.0f},
        {"-y:-0.5", 0, 1, 1.0f, -0.5f},
        {"-x", 1, 0, 0.0f, 1.0f},
        {"-y", 0, 1, 1.0f, 0.0f},
        {"-x:", 1, 0, 0.0f, 1.0f},
        {"-x: \t 7", 1, 0, 7.0f, 1.0f},
        {"-x:+3", 1, 0, 3.0f, 1.0f},
        {"-x:-abc", 1, 0, 0.0f, 1.0f},  // no digit: 0, the minus dropped
        {"-x:-", 1, 0, 0.0f, 1.0f},
        {"-x:0x10", 1, 0, 0.0f, 1.0f},
        {"-x:inf", 1, 0, 0.0f, 1.0f},
        {"-x:nan", 1, 0, 0.0f, 1.0f},
        {"-x:1d1", 1, 0, 10.0f, 1.0f},
        {"-x:1D-1", 1, 0, static_cast<float>(0.1), 1.0f},
        {"-x:25E-1", 1, 0, 2.5f, 1.0f},
        {"-x:1e", 1, 0, 1.0f, 1.0f},
        {"-x:1e+", 1, 0, 1.0f, 1.0f},
        {"-x:.5", 1, 0, 0.5f, 1.0f},
        {"-x:5.", 1, 0, 5.0f, 1.0f},
        {"-x:1.5.5", 1, 0, 1.5f, 1.0f},
        {"-x:1,5", 1, 0, 1.0f, 1.0f},
        {"-x:0.7", 1, 0, static_cast<float>(0.7), 1.0f},
        {"-x:-0", 1, 0, -0.0f, 1.0f},
        {"-x:1e-50", 1, 0, 0.0f, 1.0f},
        // 1 + 2^-24 + 2^-60: binary64 rounds it to 1 + 2^-24, a tie that
        // binary32 rounds to even, 1.0; rounding the decimal straight to
        // binary32 would give the next float above 1.
        {"-x:1.000000059604644776257986737988403547205962240695953369140625", 1, 0, 1.0f, 1.0f},
    };
    const Bytes file = header(1, 1, 0);
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.argument);
        RunResult r = run_viewer({"-p", c.argument, "h.gif"}, file);
        EXPECT_EQ(r.status, 0);
        // The same output for all rows: the switch is neither taken for a file name nor reported,
        // however odd its number.
        EXPECT_EQ(r.out, parameters("h.gif", 1, 1, 0, 1, 1));
        // Must be read before the next run parses its own arguments. The rows also show that a run
        // starts from fresh values: "-y" follows a "-x" that left x_scaling at 1 and the factor at
        // 0, yet expects 0 and 1.0 for x.
        EXPECT_EQ(options.x_scaling, c.x_scaling);
        EXPECT_EQ(options.y_scaling, c.y_scaling);
        EXPECT_EQ(options.x_factor, bits_of(c.x_factor));
        EXPECT_EQ(options.y_factor, bits_of(c.y_factor));
    }
}

TEST(Driver, LaterScalingSwitchReplacesTheEarlierFactor)
{
    // The two axes are replaced independently. For x, 3 takes the place of 2; for y, the bare "-y"
    // does not keep the earlier 5 but sets the factor to 0.
    RunResult r = run_viewer({"-x:2", "-p", "-x:3", "-y:5", "-y", "h.gif"}, header(1, 1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(options.x_factor, bits_of(3.0f));
    EXPECT_EQ(options.y_factor, bits_of(0.0f));
}

}  // namespace
