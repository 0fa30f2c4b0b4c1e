// The emulated card behind the port and video-memory functions: every port
// write is logged and handed to the card, every read counted and answered
// by the adapter the run has, the screenshot is kept when graphics end, and
// the terminal's monitor opens and closes as the card starts and stops
// displaying graphics.
#include <stdint.h>

#include "console.h"
#include "host_state.h"
#include "output.h"
#include "output_files.h"
#include "platform.h"
#include "terminal_guard.h"

using host::capture_screenshot;
using host::state;
using host::the_card;

void platform_port_out(uint16_t port, uint8_t value)
{
    state->port_writes.emplace_back(port, value);
    // The write that clears the graphics bit ends the picture: keep it as
    // the card displayed it, before the page is cleared.
    if (port == mode_control_port && card::in_graphics_mode(the_card) && state->graphics_shown &&
        !(value & mode_graphics))
        capture_screenshot();
    card::write_port(the_card, port, value);
    bool displayed = card::in_graphics_mode(the_card) && card::video_on(the_card);
    if (displayed)
        state->graphics_shown = true;
    // The terminal follows the card: the alternate screen holds the picture
    // while graphics are displayed (once the process is in the terminal's
    // foreground). Text written before goes out first; text held while the
    // picture was up follows it when it closes, and keys typed at the
    // picture go with it.
    if (displayed && !state->monitor.showing() && state->monitor.enabled() && monitor::guard::claim(1)) {
        output::hold(true);
        state->monitor.open();
    } else if (!displayed && state->monitor.showing()) {
        state->monitor.close();
        host::end_key_modes();
        output::hold(false);
    }
}

uint8_t platform_port_in(uint16_t port)
{
    ++state->port_reads.count;
    if (!state->port_writes.empty())
        ++state->port_reads.after_a_write;
    switch (state->input.adapter) {
    case Adapter::hercules:
        return card::read_port(the_card, port);
    case Adapter::monochrome:
        // The card's horizontal sync, and no vertical one.
        return static_cast<uint8_t>(card::read_port(the_card, port) | status_vertical_retrace);
    case Adapter::none:
        break;
    }
    return 0xFF;
}

void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t at = static_cast<uint16_t>(offset + 2 * i);
        the_card.memory[at] = static_cast<uint8_t>(value);
        the_card.memory[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value >> 8);
    }
}

void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        the_card.memory[static_cast<uint16_t>(offset + i)] |= bytes[i];
}
