// The emulated card's monitor in the terminal. While the card displays
// graphics, the terminal's alternate screen holds the picture, drawn from the
// card's registers and video memory: in Unicode symbols by libchafa, as a
// sixel image of a few grey levels, or as a PNG that kitty and iTerm2
// terminals scale themselves. It is scaled to fit and shown at the Hercules
// monitor's 4:3; libchafa judges what the terminal has unless told. It
// follows the drawing live at a bounded rate, drawn on a thread of its own
// from a copy of the card, so that the terminal never slows a picture down;
// once the drawing stops the picture is drawn on the viewer's thread, to be
// complete before it goes on.
//
// The terminal guard belongs here too: whatever the run changed in the
// terminal (the alternate screen, the keyboard's settings) is put back when
// the process is ended by a signal, before it ends as that signal would end
// it, and while it is stopped by Ctrl-Z.
#ifndef TAVIK_MONITOR_H
#define TAVIK_MONITOR_H

#include <stdint.h>
#include <termios.h>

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

// The terminal guard. install() at the start of a run, remove() at its end;
// between the two, every signal whose default action ends the process (but
// those the process was started with ignored) restores the terminal, has
// at_ending_signal do what else must be done (it may only make
// async-signal-safe calls), and then ends the process as the signal would,
// so that its status tells the signal. SIGTSTP gives the terminal back while
// the process is stopped.
namespace guard {
void install(void (*at_ending_signal)());
void remove();
// The console's settings to put back, and the settings the run has now
// (taken again after a stop); nullptr, nullptr once they are back. A signal
// that ends the process while they are changed also discards the keys
// typed and not read, so that none reach the shell.
void keys_switched(const struct termios* saved, const struct termios* now);
// Whether the alternate screen is up, and whether kitty images on it are to
// be deleted when it closes.
void screen_open(bool open, bool kitty_images);
// Around each piece of a picture written to the alternate screen: false when
// the screen has been closed since screen_number() was taken at the start
// of the picture, and nothing more of it may be written.
int screen_number();
bool begin_picture_write(int screen);
void end_picture_write();
// True once after a stop and continue or a change of the terminal's size.
bool take_redraw();
}  // namespace guard

}  // namespace monitor

#endif
