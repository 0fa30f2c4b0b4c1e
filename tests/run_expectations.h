// What a run must leave behind, shared by the end-to-end tests: the trademark
// notice that closes every finished run, the port writes of entering and
// leaving graphics mode, and the video memory those leave.
#ifndef TAVIK_TEST_RUN_EXPECTATIONS_H
#define TAVIK_TEST_RUN_EXPECTATIONS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace expect {

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

const char notice[] =
    "\n"
    "\t     GIF and 'Graphics Interchange Format'\n"
    "\tare trademarks (tm) of CompuServe Incorporated,\n"
    "\t            an H&R Block Company.\n";

const uint8_t graphics_registers[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
const uint8_t text_registers[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};

inline PortWrites enter_graphics()
{
    PortWrites w = {{0x3BF, 0x03}, {0x3B8, 0x02}};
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

// Video memory after leave_graphics_mode on a page with nothing drawn: the
// 2000 text cells blank (20h, 07h), everything else zero.
inline std::vector<uint8_t> blank_text_screen()
{
    std::vector<uint8_t> m(card::memory_size, 0);
    for (size_t i = 0; i < 4000; i += 2) {
        m[i] = 0x20;
        m[i + 1] = 0x07;
    }
    return m;
}

inline std::vector<uint8_t> zero_memory()
{
    return std::vector<uint8_t>(card::memory_size, 0);
}

// Byte offset of scan line y of graphics page 0.
inline size_t line_offset(int y)
{
    return static_cast<size_t>(0x2000 * (y & 3) + 90 * (y >> 2));
}

inline bool lit(const std::vector<uint8_t>& vram, int x, int y)
{
    return (vram[line_offset(y) + static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// Number of lit pixels in the 720 x 348 page.
inline int lit_count(const std::vector<uint8_t>& vram)
{
    int n = 0;
    for (int y = 0; y < 348; ++y)
        for (int b = 0; b < 90; ++b)
            n += __builtin_popcount(vram[line_offset(y) + static_cast<size_t>(b)]);
    return n;
}

}  // namespace expect

#endif
