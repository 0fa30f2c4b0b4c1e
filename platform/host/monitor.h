// The emulated card's monitor in the terminal. While the card displays
// graphics, the terminal's alternate screen holds the picture, drawn from the
// card's registers and video memory: in Unicode symbols by libchafa (ASCII
// ones where the locale's character set is not UTF-8), as a sixel image of
// a few grey levels (at most 4096 x 4096 pixels, whatever the terminal
// claims), or as a PNG that kitty and iTerm2 terminals scale themselves. It is scaled to fit and shown at the Hercules
// monitor's 4:3; libchafa judges what the terminal has unless told. It
// follows the drawing live at a bounded rate, drawn on a thread of its own
// from a copy of the card, so that the terminal never slows a picture down;
// once the drawing stops the picture is drawn on the viewer's thread, to be
// complete before it goes on. What it changes in the terminal it asks of the
// terminal guard (terminal_guard.h), which makes the change only while the
// process is in the terminal's foreground.
#ifndef TAVIK_MONITOR_H
#define TAVIK_MONITOR_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hercules_card.h"
#include "host.h"

namespace monitor {

class TerminalMonitor {
public:
    TerminalMonitor() = default;
    ~TerminalMonitor();
    TerminalMonitor(const TerminalMonitor&) = delete;
    TerminalMonitor& operator=(const TerminalMonitor&) = delete;

    // Decides at the start of a run whether the terminal shows the card's
    // screen: only when standard output is a terminal, TERM names one (not
    // "dumb") and the choice is not none. Returns that decision. The format
    // and the colours (for symbols) are libchafa's guess where automatic.
    bool start(MonitorChoice choice, MonitorFormat format = MonitorFormat::automatic,
               MonitorColors colors = MonitorColors::automatic);

    // The terminal shows the card's screen during this run.
    bool enabled() const { return enabled_; }

    // The picture is up on the alternate screen; text for standard output
    // waits until it closes.
    bool showing() const { return showing_; }

    // Opens the alternate screen for the picture (the card began to display
    // graphics) and closes it again (the card left graphics).
    void open();
    void close();

    // At the end of every image row: when the next refresh is due, hands a
    // copy of the card to the drawing thread, which draws while the viewer
    // goes on. Costs one clock read otherwise.
    void row_end(const card::HerculesCard& card)
    {
        if (showing_ && clock_ms() >= next_refresh_ms_.load(std::memory_order_relaxed))
            request(card);
        redraw_if_asked(card);
    }

    // After a signal broke a wait (the process was stopped and continued,
    // or the terminal changed size): the picture is drawn afresh.
    void redraw_if_asked(const card::HerculesCard& card);

    // Redraws now if the picture changed since it was last drawn (drawing
    // stopped: the viewer waits for a key, or the run ends).
    void refresh(const card::HerculesCard& card);

    // Draws the picture on the normal screen at the cursor, to stay there
    // after the process ends.
    void draw_on_normal_screen(const card::HerculesCard& card);

    // The run is over: chafa's objects are let go.
    void stop();

    static double clock_ms();

private:
    enum class Mode { symbols, sixel, kitty, iterm2 };
    struct Layout {
        int term_columns = 0, term_rows = 0;
        int cell_width = 0, cell_height = 0;  // pixels
        int columns = 0, rows = 0;            // cells the picture takes
        int left = 0, top = 0;                // first cell, from 0
    };
    Layout fit(int spare_rows) const;
    // Renders the card's picture into the layout's cells; false when the card
    // shows nothing to draw.
    bool render(const card::HerculesCard& card, const Layout& layout, std::string& text);
    void prepare_canvas(const Layout& layout);
    void draw(const card::HerculesCard& card, const Layout& layout, bool normal_screen);
    void draw_now(const card::HerculesCard& card, const Layout& layout, bool normal_screen);
    void refresh_now(const card::HerculesCard& card);
    void request(const card::HerculesCard& card);
    void wait_idle();
    void drawing_thread();

    bool enabled_ = false;
    bool showing_ = false;
    Mode mode_ = Mode::symbols;
    int canvas_mode_ = 0;  // ChafaCanvasMode for symbols
    void* term_info_ = nullptr;   // ChafaTermInfo
    void* symbol_map_ = nullptr;  // ChafaSymbolMap
    void* canvas_ = nullptr;      // ChafaCanvas
    int canvas_columns_ = 0, canvas_rows_ = 0;
    std::vector<uint8_t> pixels_;       // RGBA of the card's picture, for chafa
    std::vector<uint8_t> drawn_bits_;   // the picture as last rendered
    std::string drawn_text_;            // and what it was rendered into
    Layout rendered_;                   // at this size
    Layout drawn_layout_;
    std::atomic<double> next_refresh_ms_{0};

    // The drawing thread and the one picture it is given at a time.
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool job_ = false;   // job_card_ waits to be drawn
    bool busy_ = false;  // the thread is drawing
    bool quit_ = false;
    card::HerculesCard job_card_;
};

}  // namespace monitor

#endif
