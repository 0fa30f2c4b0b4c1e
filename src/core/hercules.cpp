#include "hercules.h"
#include "platform.h"

const CrtcTable graphics_crtc_table = {{
    0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00}};
const CrtcTable text_crtc_table = {{TAVIK_TEXT_MODE_CRTC}};

namespace {

// Programs the mode, the twelve CRTC registers and fills the start of video
// memory, with the video off until the card is set up.
void program_adapter(uint8_t mode, const CrtcTable& table, uint16_t fill, uint16_t count)
{
    platform_port_out(mode_control_port, mode);
    for (uint8_t r = 0; r < crtc_registers; ++r) {
        platform_port_out(crtc_index_port, r);
        platform_port_out(crtc_data_port, table.value[r]);
    }
    platform_video_fill_words(0x0000, fill, count);
    platform_port_out(mode_control_port, static_cast<uint8_t>(mode + mode_video_on));
}

}  // namespace

// The table is constant data, written out by the preprocessor four lines
// (one line of each bank) at a time.
#define TAVIK_ROW_OFFSET(y) static_cast<uint16_t>(bank_bytes * ((y) & 3) + line_bytes * ((y) >> 2))
#define TAVIK_ROWS_4(y) TAVIK_ROW_OFFSET(y), TAVIK_ROW_OFFSET((y) + 1), TAVIK_ROW_OFFSET((y) + 2), \
    TAVIK_ROW_OFFSET((y) + 3)
#define TAVIK_ROWS_16(y) TAVIK_ROWS_4(y), TAVIK_ROWS_4((y) + 4), TAVIK_ROWS_4((y) + 8), TAVIK_ROWS_4((y) + 12)
#define TAVIK_ROWS_64(y) TAVIK_ROWS_16(y), TAVIK_ROWS_16((y) + 16), TAVIK_ROWS_16((y) + 32), \
    TAVIK_ROWS_16((y) + 48)

const RowAddressTable row_address_table = {{
    TAVIK_ROWS_64(0), TAVIK_ROWS_64(64), TAVIK_ROWS_64(128), TAVIK_ROWS_64(192), TAVIK_ROWS_64(256),
    TAVIK_ROWS_16(320), TAVIK_ROWS_4(336), TAVIK_ROWS_4(340), TAVIK_ROWS_4(344)}};

bool hercules_card_found()
{
    // Two passes of a 16-bit count: 131,072 reads. On a fast PC the bus sets
    // their pace, not the processor: an 8-bit ISA read lasts about 1 us (0.36
    // us at the least, three cycles of an 8.33 MHz bus), so they take at
    // least 47 ms, over two frames of 20 ms, and about 130 ms at 1 us. On a
    // 4.77 MHz 8088 a read and its test cost about 62 clocks (13 us), the
    // whole count 8.1 million clocks, 1.8 s. Only a PC without the card
    // waits so long: on a Hercules card the sync is seen within a frame.
    uint8_t last = static_cast<uint8_t>(platform_port_in(status_port) & status_vertical_retrace);
    uint8_t changes = 0;
    for (uint8_t pass = 0; pass < 2; ++pass) {
        uint16_t n = 0;
        do {
            uint8_t now = static_cast<uint8_t>(platform_port_in(status_port) & status_vertical_retrace);
            if (now != last) {
                last = now;
                if (++changes == 2)
                    return true;
            }
        } while (++n != 0);
    }
    return false;
}

void enter_graphics_mode()
{
    platform_port_out(config_switch_port, config_allow_graphics);
    program_adapter(mode_graphics, graphics_crtc_table, dark_word, page_words);
}

void leave_graphics_mode()
{
    program_adapter(mode_blink, text_crtc_table, blank_text_cell, text_screen_cells);
}

void light_line_bytes(int16_t y, uint16_t first_byte, const uint8_t* bytes, uint16_t count)
{
    platform_video_or_bytes(static_cast<uint16_t>(row_address_table.entry[y] + first_byte), bytes, count);
}
