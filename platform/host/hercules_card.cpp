#include "hercules_card.h"

namespace card {

void write_port(HerculesCard& card, uint16_t port, uint8_t value)
{
    switch (port) {
    case crtc_index_port:
        card.crtc_index = value & 0x1F;
        break;
    case crtc_data_port:
        if (card.crtc_index < sizeof card.crtc)
            card.crtc[card.crtc_index] = value;
        break;
    case mode_control_port:
        card.mode_control = value;
        break;
    case config_switch_port:
        card.config_switch = value;
        break;
    default:
        break;
    }
}

namespace {

// Whether position lies in the stretch of width from start on, in a cycle
// of period (the stretch running on into the next cycle where it passes the
// end); never when start lies beyond the cycle.
bool within(uint32_t position, uint32_t start, uint32_t width, uint32_t period)
{
    if (start >= period)
        return false;
    return (position >= start && position < start + width) || position + period < start + width;
}

}  // namespace

uint8_t read_port(HerculesCard& card, uint16_t port)
{
    if (port != status_port)
        return 0xFF;
    // The frame the 6845's registers give: R0 + 1 characters a scan line,
    // the horizontal sync from character R2 on for the low 4 bits of R3;
    // R4 + 1 character rows of R9 + 1 scan lines and R5 lines more, the
    // vertical sync from the first line of row R7 on for 16 lines.
    uint32_t character = in_graphics_mode(card) ? graphics_character_dots : text_character_dots;
    uint32_t line_dots = (card.crtc[crtc_horizontal_total] + 1u) * character;
    uint32_t row_lines = (card.crtc[crtc_max_scan_line] & 0x1Fu) + 1;
    uint32_t frame_lines =
        ((card.crtc[crtc_vertical_total] & 0x7Fu) + 1) * row_lines + (card.crtc[crtc_vertical_total_adjust] & 0x1Fu);
    bool horizontal = within(card.beam_dot, card.crtc[crtc_horizontal_sync_position] * character,
                             (card.crtc[crtc_sync_width] & 0x0Fu) * character, line_dots);
    bool vertical = within(card.beam_line, (card.crtc[crtc_vertical_sync_position] & 0x7Fu) * row_lines,
                           vertical_sync_lines, frame_lines);
    card.beam_dot += dots_per_status_read;
    while (card.beam_dot >= line_dots) {
        card.beam_dot -= line_dots;
        if (++card.beam_line >= frame_lines)
            card.beam_line = 0;
    }
    return static_cast<uint8_t>((horizontal ? status_horizontal_retrace : 0) | (vertical ? 0 : status_vertical_retrace));
}

bool in_graphics_mode(const HerculesCard& card)
{
    return (card.mode_control & mode_graphics) && (card.config_switch & config_allow_graphics);
}

bool video_on(const HerculesCard& card)
{
    return (card.mode_control & mode_video_on) != 0;
}

Geometry graphics_geometry(const HerculesCard& card)
{
    // The 6845's registers are 7 or 8 bits wide; R1 and R6 count character
    // positions and rows, R9 (5 bits) the last scan line of a row.
    int rows_per_char = (card.crtc[crtc_max_scan_line] & 0x1F) + 1;
    return Geometry{card.crtc[crtc_horizontal_displayed] * 16,
                    (card.crtc[crtc_vertical_displayed] & 0x7F) * rows_per_char};
}

uint16_t scan_line_offset(const HerculesCard& card, int y)
{
    int rows_per_char = (card.crtc[crtc_max_scan_line] & 0x1F) + 1;
    int char_row = y / rows_per_char;
    int row_address = y % rows_per_char;
    uint32_t start = ((card.crtc[crtc_start_address_high] & 0x3F) << 8) | card.crtc[crtc_start_address_low];
    uint32_t memory_address = start + static_cast<uint32_t>(char_row) * card.crtc[crtc_horizontal_displayed];
    uint32_t base = (card.mode_control & mode_page_1) ? page_1_base : 0;
    // Row address bits 0 and 1 select the bank; the memory address counts
    // words within the bank's 8 KiB.
    uint32_t offset = base + ((row_address & 3) << 13) + ((memory_address * 2) & 0x1FFF);
    return static_cast<uint16_t>(offset);
}

void copy_displayed_line(const HerculesCard& card, int y, uint8_t* row, int row_bytes)
{
    uint16_t line = scan_line_offset(card, y);
    for (int b = 0; b < row_bytes; ++b) {
        // Within a bank the address wraps at its 8 KiB end.
        uint16_t bank = line & 0xE000;
        uint16_t within = static_cast<uint16_t>((line + b) & 0x1FFF);
        row[b] = card.memory[bank | within];
    }
}

#if __STDC_HOSTED__
Picture capture_graphics(const HerculesCard& card)
{
    Picture picture;
    Geometry g = graphics_geometry(card);
    picture.width = g.columns;
    picture.height = g.lines;
    picture.row_bytes = (g.columns + 7) / 8;
    picture.bits.assign(static_cast<size_t>(picture.row_bytes) * picture.height, 0);
    for (int y = 0; y < picture.height; ++y)
        copy_displayed_line(card, y, &picture.bits[static_cast<size_t>(y) * picture.row_bytes], picture.row_bytes);
    return picture;
}
#endif

}  // namespace card
