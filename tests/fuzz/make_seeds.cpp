// Writes the fuzzers' seed inputs: for the viewer, one small file per feature
// of the format and of the decoder, each made by the project's GIF writer
// and prefixed by the two bytes that choose the switches (fuzz_input.h);
// for the command line, argument lists of every host option on such a
// picture (argument_input.h):
//   make_fuzz_seeds DIRECTORY [ARGUMENT_DIRECTORY]
// The output is kept in tests/fuzz/seeds and tests/fuzz/argument_seeds;
// rerun this after changing it.
#include <stdio.h>

#include <string>
#include <vector>

#include "../../tools/gif_writer.h"
#include "argument_input.h"
#include "fuzz_input.h"

namespace {

using gifw::Bytes;

std::string directory;
int failures = 0;

void write_seed(const std::string& folder, const std::string& name, const Bytes& data)
{
    std::string path = folder + "/" + name + ".seed";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) {
        fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
        ++failures;
    }
}

void write(const std::string& name, const Bytes& gif, uint8_t switches = 0, uint8_t factors = 0)
{
    write_seed(directory, name, fuzz::make_input(switches, factors, gif));
}

// An argument of the command-line seeds: its kind and what follows it.
struct Argument {
    fuzz::Kind kind;
    Bytes more;  // a name's or a word's index, or a text's length and bytes
};

Argument text(fuzz::Kind kind, const std::string& t)
{
    Argument a{kind, {static_cast<uint8_t>(t.size())}};
    a.more.insert(a.more.end(), t.begin(), t.end());
    return a;
}

// The seeds of the command line: each an argument list on one picture.
void write_argument_seeds(const std::string& folder, const Bytes& gif)
{
    using namespace fuzz;
    const uint8_t in_gif = 0, hard = 2, link = 3, loop = 4, out = 8, long_name = 11, null = 14, full = 15, out_std = 16;
    const struct {
        const char* name;
        std::vector<Argument> args;
    } seeds[] = {
        {"shot", {{screenshot, {out}}, {picture, {in_gif}}}},
        {"all_outputs", {{screenshot, {out}}, {vram, {long_name}}, {port_log, {null}}, {picture, {link}}}},
        {"the_picture", {{vram, {hard}}, {picture, {in_gif}}}},
        {"a_loop", {{port_log, {loop}}, {picture, {in_gif}}}},
        {"standard_output", {{colour_listing, {}}, {vram, {out_std}}, {picture, {in_gif}}}},
        {"full", {{print_mode, {}}, {screenshot, {full}}, {picture, {in_gif}}}},
        {"fit", {{fit, {}}, text(x_switch, ":1.5"), {picture, {in_gif}}, {gif89a, {}}}},
        {"monitor", {text(monitor, "terminal"), text(monitor_format, "sixel"), text(monitor_colors, "16"),
                     {picture, {in_gif}}}},
        {"help", {{word, {0}}}},
        {"unknown", {text(long_option, "bogus"), {picture, {in_gif}}}},
    };
    for (const auto& s : seeds) {
        Bytes data = {static_cast<uint8_t>(s.args.size())};
        for (const Argument& a : s.args) {
            data.push_back(a.kind);
            data.insert(data.end(), a.more.begin(), a.more.end());
        }
        data.insert(data.end(), gif.begin(), gif.end());
        write_seed(folder, s.name, data);
    }
}

// A w x h picture of diagonal bands in n colours.
std::vector<uint16_t> bands(unsigned w, unsigned h, unsigned n)
{
    std::vector<uint16_t> p(w * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            p[y * w + x] = static_cast<uint16_t>(((x + 2 * y) / 3) % n);
    return p;
}

// Pseudo-random indices: nearly every pair is new, so the table fills fast.
std::vector<uint16_t> noise(size_t count, unsigned n, uint32_t seed)
{
    std::vector<uint16_t> p(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = static_cast<uint16_t>((seed >> 16) % n);
    }
    return p;
}

gifw::Image image(unsigned w, unsigned h, int code_size, unsigned colours)
{
    gifw::Image im;
    im.width = w;
    im.height = h;
    im.minimum_code_size = code_size;
    im.pixels = bands(w, h, colours);
    return im;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY [ARGUMENT_DIRECTORY]\n");
        return 2;
    }
    directory = argv[1];
    const auto grey4 = gifw::grey_map(4);
    const auto grey16 = gifw::grey_map(16);
    const auto grey256 = gifw::grey_map(256);

    // One plain image: the simplest complete file.
    write("plain", gifw::file(16, 8, grey4, {image(16, 8, 2, 4)}));
    if (argc == 3)
        write_argument_seeds(argv[2], gifw::file(16, 8, grey4, {image(16, 8, 2, 4)}));

    // Interlaced rows.
    {
        gifw::Image im = image(12, 21, 2, 4);
        im.interlaced = true;
        write("interlace", gifw::file(12, 21, grey4, {im}));
    }

    // Local maps of two sizes, and an image with neither map.
    {
        gifw::Image a = image(8, 8, 3, 8);
        a.local_map = gifw::grey_map(8);
        gifw::Image b = image(8, 8, 2, 2);
        b.left = 8;
        b.local_map = {{255, 0, 0}, {0, 255, 255}};
        write("local_maps", gifw::file(16, 8, {}, {a, b}));
    }

    // Several images at different places, one of them off the screen's end.
    {
        gifw::Image a = image(10, 6, 2, 4);
        gifw::Image b = image(6, 10, 4, 16);
        b.left = 12;
        b.top = 3;
        gifw::Image c = image(5, 5, 2, 3);
        c.left = 700;
        c.top = 340;
        write("several_images", gifw::file(32, 16, grey16, {a, b, c}));
    }

    // Every minimum code size the encoder's width rule serves (2 to 11);
    // colour indices of 256 and more are decoded but not drawn.
    for (int size = 2; size <= 11; ++size) {
        unsigned colours = size <= 8 ? (1u << size) : 300u;
        gifw::Image im;
        im.width = 24;
        im.height = 12;
        im.minimum_code_size = size;
        im.pixels = noise(24 * 12, colours, static_cast<uint32_t>(size));
        char name[32];
        snprintf(name, sizeof name, "code_size_%02d", size);
        write(name, gifw::file(24, 12, size <= 8 ? gifw::grey_map(static_cast<int>(colours)) : grey256, {im}));
    }
    // Code size 1: the codes stay 2 bits wide, so only single characters
    // can be sent, each string after a clear code.
    {
        gifw::Image im = image(10, 4, 1, 2);
        im.encode.clear_every = 1;
        write("code_size_01", gifw::file(10, 4, gifw::grey_map(2), {im}));
    }
    // Code size 0: clear code 1, codes 1 bit wide, only colour 0.
    {
        std::vector<gifw::Code> codes{{1, 1}};
        for (int i = 0; i < 40; ++i)
            codes.push_back({0, 1});
        Bytes out = gifw::header(8, 5, grey4);
        gifw::Image im;
        im.width = 8;
        im.height = 5;
        Bytes block{0x2C, 0, 0, 0, 0, 8, 0, 5, 0, 0, 0};
        Bytes data = gifw::sub_blocks(gifw::pack_codes(codes));
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), data.begin(), data.end());
        out.push_back(0x3B);
        write("code_size_00", out);
    }
    // A code size above 11 is refused.
    {
        Bytes out = gifw::file(4, 4, grey4, {image(4, 4, 2, 4)});
        out[13 + 12 + 10] = 12;
        write("code_size_12", out);
    }

    // Sub-blocks of 1 byte, and of mixed lengths, so codes span many of them.
    {
        gifw::Image im = image(20, 10, 4, 16);
        im.sub_block_lengths = {1};
        write("sub_blocks_1", gifw::file(20, 10, grey16, {im}));
        im.sub_block_lengths = {1, 2, 3, 255, 7};
        im.minimum_code_size = 8;
        im.pixels = noise(20 * 10, 256, 7);
        write("sub_blocks_mixed", gifw::file(20, 10, grey256, {im}));
    }

    // A full table, cleared when full; and a deferred clear: the encoder goes
    // on at a full table without clearing it.
    {
        gifw::Image im;
        im.width = 100;
        im.height = 60;
        im.minimum_code_size = 4;
        im.pixels = noise(100 * 60, 16, 99);
        write("full_table", gifw::file(100, 60, grey16, {im}));
        im.encode.clear_when_full = false;
        write("deferred_clear", gifw::file(100, 60, grey16, {im}));
    }

    // No clear code at the start: of the first image (a table at its start
    // values), and of a second image that relies on the table the first left.
    {
        gifw::Image a = image(8, 4, 2, 4);
        a.encode.clear_first = false;
        write("no_clear_first_image", gifw::file(8, 4, grey4, {a}));
        gifw::Image b = image(8, 4, 2, 4);
        gifw::Image c = image(8, 4, 2, 4);
        c.top = 4;
        c.encode.clear_first = false;
        write("no_clear_second_image", gifw::file(8, 8, grey4, {b, c}));
    }

    // Tables of two code sizes mixed: the second image keeps the first's
    // entries under other clear and end codes.
    {
        gifw::Image a;
        a.width = 30;
        a.height = 30;
        a.minimum_code_size = 8;
        a.pixels = noise(900, 256, 5);
        a.encode.end_code = true;
        gifw::Image b = image(8, 8, 2, 4);
        b.encode.clear_first = false;
        write("mixed_code_sizes", gifw::file(30, 30, grey256, {a, b}));
    }

    // A prefix chain that runs in a circle: image 1 (code size 2) makes entry
    // 2000 = (6, 0) and clears; image 2 (code size 11) begins with 2000, 0,
    // so entry 6 = (2000, 0); image 3 (code size 2) sends code 6.
    {
        std::vector<gifw::Code> first{{4, 3}, {0, 3}};
        int width = 3;
        for (int next = 6; next <= 2000; ++next) {
            first.push_back({static_cast<uint16_t>(next == 1999 ? 6 : 0), width});
            if (next == (1 << width) - 1 && width < 12)
                ++width;
        }
        first.push_back({4, width});
        first.push_back({5, 3});
        const std::vector<gifw::Code> second{{2000, 12}, {0, 12}, {2049, 12}};
        const std::vector<gifw::Code> third{{6, 3}, {5, 3}};
        Bytes out = gifw::header(8, 8, grey4);
        for (const auto& [size, codes] : {std::pair{2, first}, std::pair{11, second}, std::pair{2, third}}) {
            Bytes block{0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0, static_cast<uint8_t>(size)};
            Bytes data = gifw::sub_blocks(gifw::pack_codes(codes));
            out.insert(out.end(), block.begin(), block.end());
            out.insert(out.end(), data.begin(), data.end());
        }
        out.push_back(0x3B);
        write("circular_chain", out);
    }

    // An extension block after an image.
    {
        Bytes out = gifw::file(8, 8, grey4, {image(8, 8, 2, 4)}, false);
        Bytes ext{0x21, 0xF9, 4, 0, 0, 0, 0, 0};
        out.insert(out.end(), ext.begin(), ext.end());
        out.push_back(0x3B);
        write("extension", out);
    }

    // Stray bytes between and after the blocks, and no terminator.
    {
        Bytes out = gifw::header(8, 8, grey4);
        Bytes stray{0x00, 0x0A, 0xFF};
        out.insert(out.end(), stray.begin(), stray.end());
        Bytes im = gifw::image_block(image(8, 8, 2, 4));
        out.insert(out.end(), im.begin(), im.end());
        out.insert(out.end(), stray.begin(), stray.end());
        write("stray_bytes", out);
    }

    // A file cut in the middle of its image data.
    {
        Bytes out = gifw::file(40, 20, grey16, {image(40, 20, 4, 16)});
        out.resize(out.size() / 2);
        write("truncated", out);
    }

    // A width-0 image (rows of 65536 pixels) on a huge screen.
    {
        gifw::Image im = image(0, 3, 2, 4);
        im.pixels = noise(2000, 4, 3);
        write("zero_width", gifw::file(65535, 65535, grey4, {im}));
    }

    // The same picture with switches: print mode with the colour listing,
    // and scaling by 2 across and 0.5 down.
    {
        gifw::Image im = image(16, 8, 2, 4);
        im.local_map = gifw::grey_map(4);
        Bytes f = gifw::file(16, 8, grey4, {im});
        write("print_colors", f, 0x01 | 0x02);
        write("scaled", f, 0x04 | 0x08, 0x83);
    }

    // Not a GIF87a file.
    {
        Bytes f = gifw::file(4, 4, grey4, {image(4, 4, 2, 4)});
        f[4] = '9';
        write("gif89a", f);
    }
    return failures ? 1 : 0;
}
