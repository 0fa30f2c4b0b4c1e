// The Hercules display driver: the only code that programs the display.
// hercules_card_found watches the card's display status before anything is
// written to it; enter_graphics_mode switches the card to its 720 x 348
// graphics page 0, cleared; leave_graphics_mode restores the blank 80 x 25
// text screen; light_line_bytes lights the pixels of a stretch of one scan
// line, eight to a byte. Everything reaches the card through the port and
// video-memory functions of platform.h. The constants below are the card's
// own facts (its ports, bits and text-mode registers): the emulated card of
// the Linux and web builds (platform/host/hercules_card.h) decodes them too.
#ifndef TAVIK_HERCULES_H
#define TAVIK_HERCULES_H

#include <stdint.h>

// The card's ports: the display status is read, the others are written.
const uint16_t crtc_index_port = 0x3B4;
const uint16_t crtc_data_port = 0x3B5;
const uint16_t mode_control_port = 0x3B8;
const uint16_t status_port = 0x3BA;
const uint16_t config_switch_port = 0x3BF;

// Display status bits: bit 0 is set during each horizontal sync, on a
// Hercules card and a plain monochrome display adapter alike; bit 7 is
// clear while the 6845 gives the vertical sync and set the rest of the
// frame, on a Hercules card only: on the plain adapter it never changes.
// Where no card answers, the port reads FFh.
const uint8_t status_horizontal_retrace = 0x01;
const uint8_t status_vertical_retrace = 0x80;

// Mode control bits.
const uint8_t mode_graphics = 0x02;
const uint8_t mode_video_on = 0x08;
const uint8_t mode_blink = 0x20;
const uint8_t mode_page_1 = 0x80;

// Configuration switch bits. The driver sets only the first: page 1 left
// unmapped, where it would overlap a colour card's memory at B8000h.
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

// Their values in the monochrome 80 x 25 text mode, the one the PC's start-up
// leaves the card in: 80 columns by 25 rows of 14 scan lines, the cursor on
// lines 11 and 12 of the cell. (A list, so that the emulated card's start
// values can be constant data.)
#define TAVIK_TEXT_MODE_CRTC 0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C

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

// Whether a Hercules card is there: bit 7 of the display status read until
// it has changed twice (one whole vertical sync pulse, or one whole stretch
// between two, seen), or 131,072 times without that: more than two frames of
// the card's 50 Hz on any PC whose bus carries it. Writes no port.
bool hercules_card_found();

void enter_graphics_mode();
void leave_graphics_mode();

// Lights the pixels of scan line y (0 to 347) whose bits are set in count
// bytes, from byte first_byte of the line on (pixel 8 x first_byte at bit 7
// of the first byte); pixels whose bits are clear keep what they hold.
void light_line_bytes(int16_t y, uint16_t first_byte, const uint8_t* bytes, uint16_t count);

#endif
