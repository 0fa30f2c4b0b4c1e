// The emulated Hercules Graphics Card: what the card holds (the 6845 CRT
// controller's registers and its index, the display mode control and
// configuration switch ports, 64 KiB of video memory at segment B000h) and
// what its monitor shows, derived from that state as the real card derives
// it; and the display status, whose horizontal and vertical syncs follow
// the frame those registers give. Port writes, status reads and memory accesses come in from
// the viewer's adapter driver; the displayed picture goes out to the
// screenshot and the monitor.
// The web page's build is freestanding: it has the card and its scan lines,
// and keeps its pictures in fixed buffers of its own instead of a Picture.
#ifndef TAVIK_HERCULES_CARD_H
#define TAVIK_HERCULES_CARD_H

#include <stddef.h>
#include <stdint.h>

#if __STDC_HOSTED__
#include <vector>
#endif

#include "hercules.h"

namespace card {

// The card's ports and bits are those of the driver's header (hercules.h):
// one statement of the hardware, which the tests check against the values
// written out in their expectations.

// 6845 registers the display depends on.
const int crtc_horizontal_total = 0;
const int crtc_horizontal_displayed = 1;
const int crtc_horizontal_sync_position = 2;
const int crtc_sync_width = 3;
const int crtc_vertical_total = 4;
const int crtc_vertical_total_adjust = 5;
const int crtc_vertical_displayed = 6;
const int crtc_vertical_sync_position = 7;
const int crtc_max_scan_line = 9;
const int crtc_start_address_high = 12;
const int crtc_start_address_low = 13;

const uint32_t memory_size = 0x10000;
const uint16_t page_1_base = 0x8000;

// The card's dot clock is 16.257 MHz; a character is 9 dots wide in text
// mode and 16 in graphics, and the 6845's vertical sync lasts 16 scan lines.
// The card keeps no time of its own: each read of the display status moves
// its beam on by 16 dots, about the 1 us a read takes on the PC's bus. So
// the reads of a run see the same frame every time, and a detection loop
// sees the sync after as many reads as on a PC of bus-bound speed.
const uint32_t dots_per_status_read = 16;
const int text_character_dots = 9;
const int graphics_character_dots = 16;
const uint32_t vertical_sync_lines = 16;
// The scan line the beam starts on: the last before the vertical sync of the
// text mode the card starts in (row R7 = 25 of 14-line rows). A run starts
// wherever a real card's beam happens to be; this one starts where the look
// for the card sees the sync soonest (about 940 reads), so that the look
// costs an emulated run almost nothing.
const uint32_t start_beam_line = 25 * 14 - 1;

struct HerculesCard {
    // R0 to R17 as last written; R0 to R11 start as the PC's start-up left
    // them (the 80 x 25 text mode), the rest zero.
    uint8_t crtc[18] = {TAVIK_TEXT_MODE_CRTC};
    uint8_t crtc_index = 0;       // register selected through port 3B4h (0 to 31)
    uint8_t mode_control = 0;     // last value written to port 3B8h
    uint8_t config_switch = 0;    // last value written to port 3BFh
    uint8_t memory[memory_size] = {};  // segment B000h, offsets 0000h to FFFFh
    // Where the beam is, moved on by status reads: dots into the scan line
    // (below its length but after a change of the registers) and scan lines
    // into the frame (the same).
    uint32_t beam_dot = 0;
    uint32_t beam_line = start_beam_line;
};

// One port write, as the card decodes it; other ports are ignored.
void write_port(HerculesCard& card, uint16_t port, uint8_t value);

// One port read: the display status (bit 0 set during the horizontal sync,
// bit 7 clear during the vertical sync, the other bits 0: the light pen and
// the video dots are not modelled), after which the beam moves on; FFh from
// any other port, which the card does not drive.
uint8_t read_port(HerculesCard& card, uint16_t port);

// True when the card is in graphics mode: mode control bit 1 set and the
// configuration switch allowing graphics.
bool in_graphics_mode(const HerculesCard& card);

// True when the video signal is on (mode control bit 3).
bool video_on(const HerculesCard& card);

// The size of the displayed graphics picture, from the CRTC registers: 16
// pixels per character position (register 1) and register 9 + 1 scan lines
// per character row (register 6 rows).
struct Geometry {
    int columns;
    int lines;
};
Geometry graphics_geometry(const HerculesCard& card);

// Byte offset in video memory of the first byte of displayed scan line y:
// the page chosen by mode control bit 7, the bank by the row address within
// the character row (four banks of 2000h bytes), and the character row by the
// 6845's memory address, two bytes per character position.
uint16_t scan_line_offset(const HerculesCard& card, int y);

// Copies the first row_bytes bytes of displayed scan line y into row: eight
// pixels a byte, the leftmost at bit 7, 1 lit.
void copy_displayed_line(const HerculesCard& card, int y, uint8_t* row, int row_bytes);

#if __STDC_HOSTED__

// The displayed graphics picture: one bit per pixel, rows packed most
// significant bit first (leftmost pixel), 1 lit.
struct Picture {
    int width = 0;
    int height = 0;
    int row_bytes = 0;
    std::vector<uint8_t> bits;
};
Picture capture_graphics(const HerculesCard& card);
#endif

}  // namespace card

#endif
