// The Hercules display driver: the only code that programs the display.
// enter_graphics_mode switches the card to its 720 x 348 graphics page 0,
// cleared; leave_graphics_mode restores the blank 80 x 25 text screen;
// light_line_bytes lights the pixels of a stretch of one scan line, eight to
// a byte. Everything reaches the card through platform_port_out and the
// video-memory functions of platform.h.
#ifndef TAVIK_HERCULES_H
#define TAVIK_HERCULES_H

#include <stdint.h>

// The card's write-only ports.
const uint16_t crtc_index_port = 0x3B4;
const uint16_t crtc_data_port = 0x3B5;
const uint16_t mode_control_port = 0x3B8;
const uint16_t config_switch_port = 0x3BF;

// Mode control bits.
const uint8_t mode_graphics = 0x02;
const uint8_t mode_video_on = 0x08;
const uint8_t mode_blink = 0x20;
const uint8_t mode_page_1 = 0x80;

// Configuration switch bits.
const uint8_t config_allow_graphics = 0x01;
const uint8_t config_map_page_1 = 0x02;

// Graphics page 0 geometry: four banks of 2000h bytes; scan line y is line
// y >> 2 of bank y & 3, and every line is 90 bytes of 8 pixels.
const int16_t screen_columns = 720;
const int16_t screen_lines = 348;
const uint16_t bank_bytes = 0x2000;
const uint16_t line_bytes = 90;

// The words the mode changes fill video memory with: all of graphics page 0
// dark, and the 80 x 25 text screen blank (a space, 20h, with the normal
// attribute 07h, in each cell).
const uint16_t dark_word = 0x0000;
const uint16_t page_words = 0x4000;
const uint16_t blank_text_cell = 0x0720;
const uint16_t text_screen_cells = 80 * 25;

// Registers of the 6845 CRT controller the modes set: 0 to 11.
const uint8_t crtc_registers = 12;

// Values for 6845 registers 0 to 11, in register order.
struct CrtcTable {
    uint8_t value[crtc_registers];
};

extern const CrtcTable graphics_crtc_table;
extern const CrtcTable text_crtc_table;

// Byte offset of each scan line of page 0: bank_bytes x (y & 3) +
// line_bytes x (y >> 2).
struct RowAddressTable {
    uint16_t entry[screen_lines];
};

extern const RowAddressTable row_address_table;

void enter_graphics_mode();
void leave_graphics_mode();

// Lights the pixels of scan line y (0 to 347) whose bits are set in count
// bytes, from byte first_byte of the line on (pixel 8 x first_byte at bit 7
// of the first byte); pixels whose bits are clear keep what they hold.
void light_line_bytes(int16_t y, uint16_t first_byte, const uint8_t* bytes, uint16_t count);

#endif
