#include "monitor.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include <chafa.h>

#include "output.h"
#include "png_writer.h"
#include "terminal_guard.h"
#include "terminal_images.h"
#include "utf8_locale.h"

namespace monitor {

namespace {

// Never more than about 20 pictures a second, and the drawing thread busy
// at most about a tenth of the time.
const double shortest_interval_ms = 50.0;
const double interval_per_cost = 9.0;

// A terminal that does not tell its cell size: the usual cell, twice as
// high as wide.
const int default_cell_width = 10;
const int default_cell_height = 20;

// The largest picture drawn, whatever size the terminal claims: in pixels
// for a sixel image, in cells for symbols.
const int largest_frame_pixels = 4096;
const int largest_frame_cells = 1024;

// The monitor's phosphor: lit pixels white, the rest black.
const uint32_t lit_rgba = 0xFFFFFFFFu;
const uint32_t dark_rgba = 0xFF000000u;  // alpha in the top byte: bytes R, G, B, A in memory

void write_all(const std::string& s)
{
    output::write_now(s.data(), s.size());
}

// A picture for the alternate screen, from either thread: in pieces, each
// one let through by the terminal guard, so that nothing of it comes after
// the guard has closed the screen.
void write_picture(const std::string& s)
{
    const size_t piece = 4096;
    int screen = guard::screen_number();
    for (size_t at = 0; at < s.size(); at += piece) {
        if (!guard::begin_picture_write(screen))
            return;
        output::write_now(s.data() + at, s.size() - at < piece ? s.size() - at : piece, guard::screen_still_up,
                          screen);
        guard::end_picture_write();
    }
}

void append_cursor_to(std::string& s, int row, int column)
{
    char seq[32];
    snprintf(seq, sizeof seq, "\x1b[%d;%dH", row + 1, column + 1);
    s += seq;
}

void append_cursor_right(std::string& s, int n)
{
    if (n <= 0)
        return;
    char seq[32];
    snprintf(seq, sizeof seq, "\x1b[%dC", n);
    s += seq;
}

}  // namespace

TerminalMonitor::~TerminalMonitor()
{
    stop();
}

double TerminalMonitor::clock_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

bool TerminalMonitor::start(MonitorChoice choice, MonitorFormat format, MonitorColors colors)
{
    stop();
    if (choice == MonitorChoice::none)
        return false;
    const char* term = getenv("TERM");
    if (!isatty(1) || !term || term[0] == '\0' || strcmp(term, "dumb") == 0) {
        if (choice == MonitorChoice::terminal)
            fprintf(stderr, "tavik: no terminal to show the picture on (standard output is %s)\n",
                    isatty(1) ? "a dumb terminal" : "not a terminal");
        return false;
    }

    // What the terminal can do, from its environment. The graphics
    // protocols are looked for before the fallback fills the gaps, since the
    // fallback claims them all.
    ChafaTermDb* db = chafa_term_db_get_default();
    gchar** environment = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(db, environment);
    g_strfreev(environment);
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        mode_ = Mode::kitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
        mode_ = Mode::iterm2;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        mode_ = Mode::sixel;
    else
        mode_ = Mode::symbols;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_240;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_16;
    else
        canvas_mode_ = CHAFA_CANVAS_MODE_FGBG_BGFG;
    // What the user says wins over the guess.
    switch (format) {
    case MonitorFormat::automatic: break;
    case MonitorFormat::symbols: mode_ = Mode::symbols; break;
    case MonitorFormat::sixel: mode_ = Mode::sixel; break;
    case MonitorFormat::kitty: mode_ = Mode::kitty; break;
    case MonitorFormat::iterm: mode_ = Mode::iterm2; break;
    case MonitorFormat::ascii: mode_ = Mode::symbols; break;
    }
    switch (colors) {
    case MonitorColors::automatic:
        // The convention of terminal programs: NO_COLOR set and not empty
        // asks for no colour.
        if (const char* no_color = getenv("NO_COLOR"); no_color && no_color[0] != '\0')
            canvas_mode_ = CHAFA_CANVAS_MODE_FGBG;
        break;
    case MonitorColors::none: canvas_mode_ = CHAFA_CANVAS_MODE_FGBG; break;
    case MonitorColors::colors_16: canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_16; break;
    case MonitorColors::colors_256: canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_240; break;
    case MonitorColors::full: canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR; break;
    }
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(info, fallback);
    chafa_term_info_unref(fallback);
    term_info_ = info;

    // Block and line symbols are UTF-8; a terminal of another character
    // set gets ASCII ones.
    ChafaSymbolMap* map = chafa_symbol_map_new();
    if (format == MonitorFormat::ascii || !host::locale_is_utf8())
        chafa_symbol_map_add_by_tags(map, CHAFA_SYMBOL_TAG_ASCII);
    else
        chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                       CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(map, CHAFA_SYMBOL_TAG_WIDE);
    symbol_map_ = map;

    enabled_ = true;
    return true;
}

void TerminalMonitor::stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    quit_ = job_ = busy_ = false;
    if (canvas_)
        chafa_canvas_unref(static_cast<ChafaCanvas*>(canvas_));
    if (symbol_map_)
        chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(symbol_map_));
    if (term_info_)
        chafa_term_info_unref(static_cast<ChafaTermInfo*>(term_info_));
    canvas_ = symbol_map_ = term_info_ = nullptr;
    canvas_columns_ = canvas_rows_ = 0;
    rendered_ = Layout{};
    enabled_ = false;
    showing_ = false;
}

TerminalMonitor::Layout TerminalMonitor::fit(int spare_rows) const
{
    Layout l;
    struct winsize ws = {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0)
        ws = winsize{};
    l.term_columns = ws.ws_col > 0 ? ws.ws_col : 80;
    l.term_rows = ws.ws_row > 0 ? ws.ws_row : 24;
    if (ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
        l.cell_width = ws.ws_xpixel / ws.ws_col;
        l.cell_height = ws.ws_ypixel / ws.ws_row;
    } else {
        l.cell_width = default_cell_width;
        l.cell_height = default_cell_height;
    }
    int usable_rows = l.term_rows - spare_rows > 0 ? l.term_rows - spare_rows : 1;

    // The Hercules monitor shows its displayed raster, whatever its columns
    // and lines, at 4:3: the largest such area that fits, in pixels, then
    // in whole cells.
    double area_width = static_cast<double>(l.term_columns) * l.cell_width;
    double area_height = static_cast<double>(usable_rows) * l.cell_height;
    double width = area_width, height = area_width * 3.0 / 4.0;
    if (height > area_height) {
        height = area_height;
        width = area_height * 4.0 / 3.0;
    }
    l.columns = static_cast<int>(width / l.cell_width + 0.5);
    l.rows = static_cast<int>(height / l.cell_height + 0.5);
    if (l.columns < 1)
        l.columns = 1;
    if (l.columns > l.term_columns)
        l.columns = l.term_columns;
    if (l.rows < 1)
        l.rows = 1;
    if (l.rows > usable_rows)
        l.rows = usable_rows;
    if (l.columns > largest_frame_cells)
        l.columns = largest_frame_cells;
    if (l.rows > largest_frame_cells)
        l.rows = largest_frame_cells;
    l.left = (l.term_columns - l.columns) / 2;
    l.top = (usable_rows - l.rows) / 2;
    return l;
}

void TerminalMonitor::prepare_canvas(const Layout& layout)
{
    if (canvas_ && canvas_columns_ == layout.columns && canvas_rows_ == layout.rows)
        return;
    if (canvas_)
        chafa_canvas_unref(static_cast<ChafaCanvas*>(canvas_));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, layout.columns, layout.rows);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_canvas_mode(config, static_cast<ChafaCanvasMode>(canvas_mode_));
    chafa_canvas_config_set_symbol_map(config, static_cast<ChafaSymbolMap*>(symbol_map_));
    chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
    chafa_canvas_config_set_bg_color(config, 0x000000);
    canvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    canvas_columns_ = layout.columns;
    canvas_rows_ = layout.rows;
}

bool TerminalMonitor::render(const card::HerculesCard& card, const Layout& layout, std::string& text)
{
    card::Picture picture = card::capture_graphics(card);
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    if (!drawn_text_.empty() && picture.bits == drawn_bits_ && layout.columns == rendered_.columns &&
        layout.rows == rendered_.rows && layout.cell_width == rendered_.cell_width &&
        layout.cell_height == rendered_.cell_height) {
        text = drawn_text_;  // drawn before at this size: the same again
        return true;
    }
    if (mode_ == Mode::symbols) {
        pixels_.resize(static_cast<size_t>(picture.width) * picture.height * 4);
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels_.data());
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t* row = &picture.bits[static_cast<size_t>(y) * picture.row_bytes];
            for (int x = 0; x < picture.width; ++x)
                *out++ = (row[x >> 3] & (0x80 >> (x & 7))) ? lit_rgba : dark_rgba;
        }
        prepare_canvas(layout);
        ChafaCanvas* canvas = static_cast<ChafaCanvas*>(canvas_);
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels_.data(), picture.width,
                                     picture.height, picture.width * 4);
        GString* printed = chafa_canvas_print(canvas, static_cast<ChafaTermInfo*>(term_info_));
        text.assign(printed->str, printed->len);
        g_string_free(printed, TRUE);
    } else if (mode_ == Mode::sixel) {
        // A terminal may claim cells of any size: the image is made no
        // larger than the bound, in the same shape.
        double width = static_cast<double>(layout.columns) * layout.cell_width;
        double height = static_cast<double>(layout.rows) * layout.cell_height;
        double larger = width > height ? width : height;
        if (larger > largest_frame_pixels) {
            width = width * largest_frame_pixels / larger;
            height = height * largest_frame_pixels / larger;
        }
        text = sixel_image(picture, static_cast<int>(width), static_cast<int>(height));
    } else {
        // kitty and iTerm2 take the page as it is, as a PNG, and scale it
        // to the cells themselves.
        std::string png;
        if (!encode_png(picture, png, true))
            return false;
        text = mode_ == Mode::kitty ? kitty_image(png, layout.columns, layout.rows)
                                    : iterm_image(png, layout.columns, layout.rows);
    }
    drawn_bits_ = picture.bits;
    rendered_ = layout;
    drawn_text_ = text;
    return true;
}

void TerminalMonitor::draw(const card::HerculesCard& card, const Layout& layout, bool normal_screen)
{
    // Without the memory for a picture, the picture is left out: the run
    // goes on, and the next one may fit.
    try {
        draw_now(card, layout, normal_screen);
    } catch (const std::bad_alloc&) {
        drawn_bits_.clear();
        drawn_text_.clear();
    }
}

void TerminalMonitor::draw_now(const card::HerculesCard& card, const Layout& layout, bool normal_screen)
{
    std::string picture;
    if (!render(card, layout, picture))
        return;
    std::string out;
    if (mode_ == Mode::symbols) {
        // One line of cells per text line, each placed where it belongs.
        size_t start = 0;
        int row = 0;
        while (start < picture.size()) {
            size_t end = picture.find('\n', start);
            if (end == std::string::npos)
                end = picture.size();
            if (normal_screen) {
                out += '\r';
                append_cursor_right(out, layout.left);
            } else {
                append_cursor_to(out, layout.top + row, layout.left);
            }
            out.append(picture, start, end - start);
            out += "\x1b[0m";
            if (normal_screen)
                out += "\r\n";
            start = end + 1;
            ++row;
        }
    } else {
        if (mode_ == Mode::kitty && !normal_screen)
            out += kitty_delete_all;  // the last picture goes; the terminal keeps no pile of them
        if (normal_screen) {
            out += '\r';
            append_cursor_right(out, layout.left);
        } else {
            append_cursor_to(out, layout.top, layout.left);
        }
        out += picture;
        if (normal_screen)
            out += "\r\n";
    }
    if (normal_screen) {
        write_all(out);
    } else {
        append_cursor_to(out, layout.term_rows - 1, 0);  // keys typed now echo below the picture
        write_picture(out);
    }
    drawn_layout_ = layout;
}

void TerminalMonitor::open()
{
    if (!enabled_ || showing_)
        return;
    guard::open_screen(mode_ == Mode::kitty);
    showing_ = true;
    drawn_bits_.clear();
    drawn_text_.clear();
    drawn_layout_ = Layout{};
    next_refresh_ms_ = clock_ms() + shortest_interval_ms;
    guard::take_redraw();
    if (!thread_.joinable())
        thread_ = std::thread(&TerminalMonitor::drawing_thread, this);
}

void TerminalMonitor::close()
{
    if (!showing_)
        return;
    wait_idle();
    guard::close_screen();
    showing_ = false;
}

void TerminalMonitor::redraw_if_asked(const card::HerculesCard& card)
{
    if (!showing_ || !guard::take_redraw())
        return;
    // The screen was given back and taken again (a stop and a continue) or
    // changed size: everything is drawn afresh.
    wait_idle();
    write_picture("\x18\x1b[H\x1b[2J");
    drawn_bits_.clear();
    drawn_text_.clear();
    drawn_layout_ = Layout{};
    refresh_now(card);
}

void TerminalMonitor::refresh(const card::HerculesCard& card)
{
    if (!showing_)
        return;
    wait_idle();
    refresh_now(card);
}

void TerminalMonitor::request(const card::HerculesCard& card)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (job_ || busy_)
            return;
        job_card_ = card;
        job_ = true;
        // Nothing more is due until the thread has drawn this one.
        next_refresh_ms_.store(1.0e300, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

void TerminalMonitor::wait_idle()
{
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return !job_ && !busy_; });
}

void TerminalMonitor::drawing_thread()
{
    // Signals are for the viewer's thread, whose handler closes the screen.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return job_ || quit_; });
        if (quit_)
            return;
        job_ = false;
        busy_ = true;
        hold.unlock();
        refresh_now(job_card_);
        hold.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

void TerminalMonitor::refresh_now(const card::HerculesCard& card)
{
    double started = clock_ms();
    Layout layout = fit(1);
    bool same_place = layout.term_columns == drawn_layout_.term_columns &&
                      layout.term_rows == drawn_layout_.term_rows && layout.columns == drawn_layout_.columns &&
                      layout.rows == drawn_layout_.rows;
    if (same_place) {
        bool unchanged = true;  // also when there is no memory to look
        try {
            unchanged = card::capture_graphics(card).bits == drawn_bits_;
        } catch (const std::bad_alloc&) {
        }
        if (unchanged) {
            next_refresh_ms_ = clock_ms() + shortest_interval_ms;
            return;
        }
    } else if (drawn_layout_.columns != 0) {
        write_picture("\x1b[H\x1b[2J");  // the terminal changed size: the old picture goes
    }
    draw(card, layout, false);
    double finished = clock_ms();
    double interval = (finished - started) * interval_per_cost;
    next_refresh_ms_ = finished + (interval > shortest_interval_ms ? interval : shortest_interval_ms);
}

void TerminalMonitor::draw_on_normal_screen(const card::HerculesCard& card)
{
    if (!enabled_ || showing_ || !guard::owns_terminal(1))
        return;
    wait_idle();
    draw(card, fit(1), true);
}

}  // namespace monitor
