#include "monitor.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chafa.h>

#include "output.h"
#include "png_writer.h"

namespace monitor {

namespace {

// Never more than about 20 pictures a second, and the drawing thread busy
// at most about a tenth of the time.
const double shortest_interval_ms = 50.0;
const double interval_per_cost = 9.0;

// The alternate screen, the cursor hidden while the picture is up, and the
// way back.
const char open_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
const char close_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
const char kitty_delete_all[] = "\x1b_Ga=d,d=A\x1b\\";  // every image, and its data

// A terminal that does not tell its cell size: the usual cell, twice as
// high as wide.
const int default_cell_width = 10;
const int default_cell_height = 20;

// The monitor's phosphor: lit pixels white, the rest black.
const uint32_t lit_rgba = 0xFFFFFFFFu;
const uint32_t dark_rgba = 0xFF000000u;  // alpha in the top byte: bytes R, G, B, A in memory

void write_all(const char* p, size_t size)
{
    output::write_now(p, size);
}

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
        write_all(s.data() + at, s.size() - at < piece ? s.size() - at : piece);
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

// The picture as a sixel image of width x height pixels. Each pixel is the
// share of lit page pixels under it, sampled 4 x 4 and put to one of five
// grey levels; the palette holds only the levels the picture uses. The
// height is cut to whole bands of six rows, so that nothing of the image
// falls into the row below.
std::string sixel_image(const card::Picture& picture, int width, int height)
{
    const int samples = 4;  // per pixel along each axis
    const int levels = 5;   // black, 25%, 50%, 75%, white
    height -= height % 6;
    if (width <= 0 || height <= 0)
        return std::string();
    std::vector<int> sample_x(static_cast<size_t>(width) * samples);
    std::vector<int> sample_y(static_cast<size_t>(height) * samples);
    for (size_t i = 0; i < sample_x.size(); ++i)
        sample_x[i] = static_cast<int>((2 * i + 1) * static_cast<size_t>(picture.width) / (2 * sample_x.size()));
    for (size_t i = 0; i < sample_y.size(); ++i)
        sample_y[i] = static_cast<int>((2 * i + 1) * static_cast<size_t>(picture.height) / (2 * sample_y.size()));
    std::vector<uint8_t> level(static_cast<size_t>(width) * height);
    bool used[levels] = {};
    const int all = samples * samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int lit = 0;
            for (int j = 0; j < samples; ++j) {
                size_t row_at = static_cast<size_t>(sample_y[static_cast<size_t>(y) * samples + j]) * picture.row_bytes;
                const uint8_t* row = &picture.bits[row_at];
                for (int i = 0; i < samples; ++i) {
                    int sx = sample_x[static_cast<size_t>(x) * samples + i];
                    lit += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                }
            }
            int l = (lit * (levels - 1) + all / 2) / all;
            level[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(l);
            used[l] = true;
        }
    }
    char number[64];
    // Pixel aspect 1:1, unset pixels left as they are, then the size.
    snprintf(number, sizeof number, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    std::string out = number;
    for (int l = 0; l < levels; ++l) {
        if (used[l]) {
            int percent = l * 100 / (levels - 1);
            snprintf(number, sizeof number, "#%d;2;%d;%d;%d", l, percent, percent, percent);
            out += number;
        }
    }
    std::string sixels(static_cast<size_t>(width), '?');
    for (int band = 0; band < height; band += 6) {
        bool first = true;
        for (int l = 0; l < levels; ++l) {
            if (!used[l])
                continue;
            // One sixel a column: bit r for the pixel of row band + r.
            size_t end = 0;
            for (int x = 0; x < width; ++x) {
                int bits = 0;
                for (int r = 0; r < 6; ++r)
                    bits |= (level[static_cast<size_t>(band + r) * width + x] == l) << r;
                sixels[static_cast<size_t>(x)] = static_cast<char>('?' + bits);
                if (bits)
                    end = static_cast<size_t>(x) + 1;
            }
            if (end == 0)
                continue;  // no pixel of this level in the band
            if (!first)
                out += '$';  // back to the band's start for the next level
            first = false;
            snprintf(number, sizeof number, "#%d", l);
            out += number;
            for (size_t i = 0; i < end;) {
                size_t j = i;
                while (j < end && sixels[j] == sixels[i])
                    ++j;
                if (j - i > 3) {
                    snprintf(number, sizeof number, "!%zu", j - i);
                    out += number;
                    out += sixels[i];
                } else {
                    out.append(j - i, sixels[i]);
                }
                i = j;
            }
        }
        out += '-';  // the next band
    }
    out += "\x1b\\";
    return out;
}

std::string base64(const std::string& bytes)
{
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

// A PNG for a kitty terminal, shown at the cursor over columns x rows
// cells, in pieces of at most 4096 bytes of base64 as the protocol asks; no
// answer wanted (it would arrive on standard input as keys).
std::string kitty_image(const std::string& png, int columns, int rows)
{
    const std::string data = base64(png);
    const size_t piece = 4096;
    char head[96];
    std::string out;
    for (size_t at = 0; at == 0 || at < data.size(); at += piece) {
        int more = data.size() - at > piece ? 1 : 0;
        if (at == 0)
            snprintf(head, sizeof head, "\x1b_Ga=T,f=100,t=d,c=%d,r=%d,q=2,m=%d;", columns, rows, more);
        else
            snprintf(head, sizeof head, "\x1b_Gm=%d;", more);
        out += head;
        out.append(data, at, piece);
        out += "\x1b\\";
    }
    return out;
}

// A PNG for iTerm2, shown at the cursor over columns x rows cells.
std::string iterm_image(const std::string& png, int columns, int rows)
{
    char head[128];
    snprintf(head, sizeof head, "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
             png.size(), columns, rows);
    return head + base64(png) + "\a";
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
    }
    switch (colors) {
    case MonitorColors::automatic: break;
    case MonitorColors::none: canvas_mode_ = CHAFA_CANVAS_MODE_FGBG; break;
    case MonitorColors::colors_16: canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_16; break;
    case MonitorColors::colors_256: canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_240; break;
    case MonitorColors::full: canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR; break;
    }
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(info, fallback);
    chafa_term_info_unref(fallback);
    term_info_ = info;

    ChafaSymbolMap* map = chafa_symbol_map_new();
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
        text = sixel_image(picture, layout.columns * layout.cell_width, layout.rows * layout.cell_height);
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
    guard::screen_open(true, mode_ == Mode::kitty);
    write_all(open_sequence, sizeof open_sequence - 1);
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
    std::string out;
    if (mode_ == Mode::kitty)
        out += kitty_delete_all;
    out += close_sequence;
    write_all(out);
    guard::screen_open(false, false);
    showing_ = false;
}

void TerminalMonitor::redraw_if_asked(const card::HerculesCard& card)
{
    if (!showing_ || !guard::take_redraw())
        return;
    // The screen was given back and taken again (a stop and a continue) or
    // changed size: everything is drawn afresh.
    wait_idle();
    write_all("\x18\x1b[H\x1b[2J", 8);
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
        card::Picture picture = card::capture_graphics(card);
        if (picture.bits == drawn_bits_) {
            next_refresh_ms_ = clock_ms() + shortest_interval_ms;
            return;
        }
    } else if (drawn_layout_.columns != 0) {
        write_all("\x1b[H\x1b[2J", 7);  // the terminal changed size: the old picture goes
    }
    draw(card, layout, false);
    double finished = clock_ms();
    double interval = (finished - started) * interval_per_cost;
    next_refresh_ms_ = finished + (interval > shortest_interval_ms ? interval : shortest_interval_ms);
}

void TerminalMonitor::draw_on_normal_screen(const card::HerculesCard& card)
{
    if (!enabled_ || showing_)
        return;
    wait_idle();
    draw(card, fit(1), true);
}

// ---- the terminal guard ----

namespace guard {

namespace {

// Signals whose default action ends the process (the real-time signals
// too, from SIGRTMIN on): the terminal is restored first. SIGTSTP (Ctrl-Z)
// gives the terminal back while the process is stopped and takes it again
// when it continues; a change of size, or a continue after any stop, has the
// picture drawn afresh.
const int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
const int other_signals[] = {SIGTSTP, SIGWINCH, SIGCONT};

// What each signal did before install(), and whether the guard handles it.
struct sigaction previous[NSIG];
bool handled[NSIG];
void (*ending_action)() = nullptr;
struct sigaction stop_action;
volatile sig_atomic_t installed = 0;
volatile sig_atomic_t keys_saved = 0;
struct termios saved_keys;
struct termios changed_keys;
std::atomic<int> screen_up{0};
std::atomic<int> screen_count{0};     // changes whenever the guard closes the screen
std::atomic<int> picture_writes{0};   // pieces of a picture being written now
std::atomic<int> redraw_wanted{0};
volatile sig_atomic_t screen_has_kitty_images = 0;

// CAN first ends whatever sequence the signal may have cut short.
const char restore_screen[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
const char restore_kitty_screen[] = "\x18\x1b_Ga=d,d=A\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// ending: the process is about to end, and keys typed at the terminal and
// not read go with it.
void restore_terminal(bool ending)
{
    if (screen_up.load()) {
        screen_up.store(0);
        screen_count.fetch_add(1);
        // Let a piece of picture that the drawing thread is writing finish
        // first (it writes no more once the screen is marked closed).
        for (int i = 0; i < 200 && picture_writes.load() != 0; ++i) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        ssize_t ignored = screen_has_kitty_images
                              ? write(1, restore_kitty_screen, sizeof restore_kitty_screen - 1)
                              : write(1, restore_screen, sizeof restore_screen - 1);
        (void)ignored;
    }
    if (keys_saved) {
        keys_saved = 0;
        if (ending)
            tcflush(0, TCIFLUSH);
        tcsetattr(0, TCSANOW, &saved_keys);
    }
}

void on_other_signal(int signal_number)
{
    int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        bool had_screen = screen_up.load() != 0;
        bool had_keys = keys_saved != 0;
        restore_terminal(false);
        // Stop as the default action would; the process goes on here when
        // it is continued.
        signal(SIGTSTP, SIG_DFL);
        sigset_t stop, old;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &stop, &old);
        raise(SIGTSTP);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        sigaction(SIGTSTP, &stop_action, nullptr);
        if (had_keys) {
            tcsetattr(0, TCSANOW, &changed_keys);
            keys_saved = 1;
        }
        if (had_screen) {
            ssize_t ignored = write(1, open_sequence, sizeof open_sequence - 1);
            (void)ignored;
            screen_up.store(1);
        }
    }
    redraw_wanted.store(1);
    errno = saved_errno;
}

void on_signal(int signal_number)
{
    // Only async-signal-safe calls: write, nanosleep, tcflush, tcsetattr,
    // what ending_action makes, signal, raise. The signal stays blocked
    // until the handler returns, so the one raised again is delivered then,
    // with the default action: the process ends as it would have without us.
    int saved_errno = errno;
    restore_terminal(true);
    if (ending_action)
        ending_action();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved_errno;
}

// Sets the action for the signal unless it was ignored when the process
// started (nohup, a background job, SIGPIPE ignored by the parent): that
// stays as it is.
void take(int signal_number, const struct sigaction& action)
{
    if (signal_number <= 0 || signal_number >= NSIG || handled[signal_number])
        return;
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
        return;
    if (sigaction(signal_number, &action, &previous[signal_number]) == 0)
        handled[signal_number] = true;
}

}  // namespace

void install(void (*at_ending_signal)())
{
    if (installed)
        return;
    ending_action = at_ending_signal;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int s : ending_signals)
        take(s, action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        take(s, action);
    // No SA_RESTART: a wait for a key or for the file returns, and the
    // host redraws before it waits again.
    stop_action = action;
    stop_action.sa_handler = on_other_signal;
    stop_action.sa_flags = 0;
    for (int s : other_signals)
        take(s, stop_action);
    installed = 1;
}

void remove()
{
    if (!installed)
        return;
    for (int s = 1; s < NSIG; ++s) {
        if (handled[s])
            sigaction(s, &previous[s], nullptr);
        handled[s] = false;
    }
    installed = 0;
    keys_saved = 0;
    screen_up.store(0);
    ending_action = nullptr;
}

void keys_switched(const struct termios* saved, const struct termios* now)
{
    keys_saved = 0;
    if (saved && now) {
        saved_keys = *saved;
        changed_keys = *now;
        keys_saved = 1;
    }
}

int screen_number()
{
    return screen_count.load();
}

bool begin_picture_write(int screen)
{
    picture_writes.fetch_add(1);
    if (screen_up.load() && screen_count.load() == screen)
        return true;
    picture_writes.fetch_sub(1);
    return false;
}

bool take_redraw()
{
    return redraw_wanted.exchange(0) != 0;
}

void end_picture_write()
{
    picture_writes.fetch_sub(1);
}

void screen_open(bool open, bool kitty_images)
{
    screen_has_kitty_images = kitty_images ? 1 : 0;
    screen_up.store(open ? 1 : 0);
}

}  // namespace guard

}  // namespace monitor
