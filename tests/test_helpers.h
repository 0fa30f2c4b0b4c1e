// What the tests repeat. What a run must leave behind: the system's
// messages, the port writes of entering and leaving graphics mode and the
// video memory those leave, and the layout of graphics page 0 (where a scan
// line begins, whether a pixel is lit). And three small tools: a
// pseudo-random sequence, byte strings joined with +, a file read whole.
#ifndef TAVIK_TEST_HELPERS_H
#define TAVIK_TEST_HELPERS_H

#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

// The next number, 0 to 65535, of a linear congruential sequence: seed
// moves on by one step.
inline uint32_t next_random(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
}

// The bytes of a followed by those of b.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every byte of a file; none when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

namespace expect {

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

// The messages, each with the line end it is printed with.
const std::string notice =
    "\n"
    "\t     GIF and 'Graphics Interchange Format'\n"
    "\tare trademarks (tm) of CompuServe Incorporated,\n"
    "\t            an H&R Block Company.\n";
const std::string open_error = "TAVIK ABORT - file open error.\n";
const std::string not_gif87a = "TAVIK ABORT - Not a GIF87a file.\n";
const std::string extension = "TAVIK ABORT - unimplemented GIF extension found.\n";
const std::string bad_code = "TAVIK ABORT - bad code scanned, file may be corrupted.\n";
const std::string scale_error = "TAVIK ABORT - scaling factor out of range.\n";
const std::string terminator_note = "\nTAVIK - GIF TERMINATOR SCANNED\n";
const std::string local_map_note = "TAVIK - local color map found!\n";
const std::string prompt = "Input file name: ";

const uint8_t graphics_registers[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
const uint8_t text_registers[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};

inline PortWrites enter_graphics()
{
    PortWrites w = {{0x3BF, 0x01}, {0x3B8, 0x02}};
    for (uint8_t r = 0; r < 12; ++r) {
        w.push_back({0x3B4, r});
        w.push_back({0x3B5, graphics_registers[r]});
    }
    w.push_back({0x3B8, 0x0A});
    return w;
}

inline PortWrites leave_graphics()
{
    PortWrites w = {{0x3B8, 0x20}};
    for (uint8_t r = 0; r < 12; ++r) {
        w.push_back({0x3B4, r});
        w.push_back({0x3B5, text_registers[r]});
    }
    w.push_back({0x3B8, 0x28});
    return w;
}

inline PortWrites enter_and_leave()
{
    PortWrites w = enter_graphics();
    PortWrites l = leave_graphics();
    w.insert(w.end(), l.begin(), l.end());
    return w;
}

// The text screen that leaving graphics mode writes: 2000 cells of a blank
// (20h) with the normal attribute (07h) from the start of video memory.
const size_t text_screen_bytes = 4000;

// Video memory after leave_graphics_mode over what was there: the text
// screen blank, everything after it kept.
inline std::vector<uint8_t> under_text_screen(std::vector<uint8_t> m)
{
    for (size_t i = 0; i < text_screen_bytes; i += 2) {
        m[i] = 0x20;
        m[i + 1] = 0x07;
    }
    return m;
}

inline std::vector<uint8_t> zero_memory()
{
    return std::vector<uint8_t>(card::memory_size, 0);
}

// Video memory after leave_graphics_mode on a page with nothing drawn.
inline std::vector<uint8_t> blank_text_screen()
{
    return under_text_screen(zero_memory());
}

// Byte offset of scan line y of graphics page 0: four banks of 2000h bytes,
// y & 3 choosing the bank, and 90 bytes a line within a bank.
inline size_t line_offset(int y)
{
    return static_cast<size_t>(0x2000 * (y & 3) + 90 * (y >> 2));
}

// Pixel x of scan line y of graphics page 0: the leftmost of a byte's eight
// in its bit 7.
inline bool lit(const std::vector<uint8_t>& vram, int x, int y)
{
    return (vram[line_offset(y) + static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// Lit pixels of scan line y.
inline int lit_in_line(const std::vector<uint8_t>& vram, int y)
{
    int n = 0;
    for (size_t b = 0; b < 90; ++b)
        n += __builtin_popcount(vram[line_offset(y) + b]);
    return n;
}

// Lit pixels of the 720 x 348 page.
inline int lit_count(const std::vector<uint8_t>& vram)
{
    int n = 0;
    for (int y = 0; y < 348; ++y)
        n += lit_in_line(vram, y);
    return n;
}

}  // namespace expect

#endif
