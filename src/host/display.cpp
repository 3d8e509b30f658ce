/*
 * Shows the machine's text screen on a terminal through curses. Each frame captures the adapter
 * state and the cells, compares them with the last picture, fits them to the terminal and sends
 * the differences. The first frame is drawn by the caller of start(), later ones by the display's
 * own thread, and stop() joins that thread before it touches curses, so the two do not use curses
 * at once. The resize signal and stop() both wake the thread through one eventfd. Dropping last_
 * is how a full redraw is forced.
 */
#include "host/display.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef NCURSES_WIDECHAR
// Has to be defined before the curses header, which otherwise leaves out the wide-character calls
// used in draw().
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "host/cp437.h"
#include "host/screen_fit.h"
#include "host/terminal_restore.h"
#include "pc/cpu_relax.h"
#include "pc/machine.h"

namespace host {

namespace {

// Cells outside what one text page can hold are never read.
constexpr int kMaxCells = 0x8000 / 2;

// PC colour numbers to the terminal's: the PC counts blue as bit 0, ANSI red.
constexpr short kAnsi16[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// The same colours from the 256-colour cube, close to the CGA's own shades
// (brown rather than dark yellow).
constexpr short kCga256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};

// Chooses how pair_for() numbers its colour pairs and which colour map it reads; with None it uses
// no pairs at all.
enum class Palette { None, Eight, Sixteen, Cga };

// The resize signal reaches the display thread through its wake-up eventfd.
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_resized{false};

// Runs in signal context, so it only touches atomics and calls write(). The flag is set before the
// wake-up, so the woken thread finds it and can tell a resize from a stop.
void on_winch(int) {
    g_resized.store(true);
    int fd = g_wake_fd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(fd, &one, sizeof one);
        (void)n;
    }
}

// A write may take only part of the text, so the loop goes on from where it ended; an error or a
// zero return drops the rest.
void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// tigetstr answers null for a capability the terminal lacks and -1 for a name that is no string
// capability. Both become an empty string, so results can be joined without checks. The terminal
// description must be loaded first, by newterm.
std::string cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

// Line-drawing and block glyphs for terminals without UTF-8.
chtype ascii_glyph(uint8_t b) {
    // The ACS names read a table that curses fills when the terminal is set up, so this works only
    // after newterm. Single, double and mixed line pieces share one glyph: C4h and CDh both become
    // ACS_HLINE.
    switch (b) {
        case 0xB3:
        case 0xBA:
            return ACS_VLINE;
        case 0xC4:
        case 0xCD:
            return ACS_HLINE;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6:
            return ACS_ULCORNER;
        case 0xBF:
        case 0xBB:
        case 0xB7:
        case 0xB8:
            return ACS_URCORNER;
        case 0xC0:
        case 0xC8:
        case 0xD3:
        case 0xD4:
            return ACS_LLCORNER;
        case 0xD9:
        case 0xBC:
        case 0xBD:
        case 0xBE:
            return ACS_LRCORNER;
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7:
            return ACS_LTEE;
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6:
            return ACS_RTEE;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2:
            return ACS_TTEE;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0:
            return ACS_BTEE;
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8:
            return ACS_PLUS;
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return ACS_CKBOARD;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xFE:
            return ACS_BLOCK;
        case 0xF8:
            return ACS_DEGREE;
        case 0xF1:
            return ACS_PLMINUS;
        case 0x07:
        case 0xF9:
        case 0xFA:
            return ACS_BULLET;
        case 0x18:
        case 0x1E:
            return ACS_UARROW;
        case 0x19:
        case 0x1F:
            return ACS_DARROW;
        case 0x1A:
        case 0x10:
            return ACS_RARROW;
        case 0x1B:
        case 0x11:
            return ACS_LARROW;
        case 0xF3:
            return ACS_LEQUAL;
        case 0xF2:
            return ACS_GEQUAL;
        case 0xE3:
            return ACS_PI;
        case 0x9C:
            return ACS_STERLING;
        default:
            break;
    }
    if (b > 0x20 && b < 0x7F) return b;
    return b == 0 || b == 0x20 || b == 0xFF ? ' ' : '?';
}

}  // namespace

ScreenImage ScreenImage::capture(pc::Machine& m) {
    ScreenImage img;
    img.view = m.video().view();
    int count = std::min(img.view.rows * img.view.cols, kMaxCells);
    img.cells.resize(size_t(count));
    const pc::Memory& mem = m.memory();
    uint32_t base = img.view.base();
    // A cell takes two bytes: on an 80-column screen the first cell of row 1 is i = 80, read at
    // base + 160.
    for (int i = 0; i < count; ++i) img.cells[size_t(i)] = mem.peek16(base + uint32_t(i) * 2);
    return img;
}

ScreenChanges compare(const ScreenImage* before, const ScreenImage& after) {
    ScreenChanges ch;
    const pc::VideoView& a = after.view;
    // A change of mono or blink counts as a new mode because the same attribute byte then looks
    // different. Equal sizes also keep the loop below within both pictures. The page's base
    // address is not compared, so a page flip redraws only the cells that differ.
    if (!before || before->view.rows != a.rows || before->view.cols != a.cols ||
        before->view.mono != a.mono || before->view.blink != a.blink ||
        before->cells.size() != after.cells.size()) {
        ch.full = true;
        ch.cursor = true;
        return ch;
    }
    for (size_t i = 0; i < after.cells.size(); ++i)
        if (before->cells[i] != after.cells[i]) ch.cells.push_back(int(i));
    const pc::VideoView& b = before->view;
    // The look is compared and not the raw scan lines, so a shape change that gives the same look
    // causes no redraw.
    ch.cursor = b.cursor_row != a.cursor_row || b.cursor_col != a.cursor_col ||
                cursor_look(b) != cursor_look(a);
    return ch;
}

CellStyle cell_style(uint8_t attr, bool mono, bool blink_enabled) {
    CellStyle s;
    bool blink = blink_enabled && (attr & 0x80);
    if (mono) {
        // The monochrome adapter knows underline, bright, reverse and blank.
        s.blink = blink;
        s.fg = (attr & 0x08) ? 15 : 7;
        // The mask leaves out the bright and blink bits, so 08h and 80h are hidden just as 00h is.
        if ((attr & 0x77) == 0x00) {
            s.hidden = true;
        } else if ((attr & 0x77) == 0x70) {
            s.reverse = true;
            // Undoes the bright choice made above, so 78h is drawn reversed but not bold.
            s.fg = 7;
        } else {
            s.underline = (attr & 0x07) == 0x01;
        }
        return s;
    }
    s.fg = attr & 0x0F;
    // Bit 7 is either blink or the fourth background bit. With blink enabled, 9Eh is colour 14 on
    // 1, blinking; without it, 14 on 9, steady.
    s.bg = (attr >> 4) & (blink_enabled ? 0x07 : 0x0F);
    s.blink = blink;
    return s;
}

CursorLook cursor_look(const pc::VideoView& v) {
    if (v.cursor_hidden() || v.cursor_row >= v.rows || v.cursor_col >= v.cols)
        return CursorLook::Hidden;
    int height = (v.cursor_end & 0x1F) - (v.cursor_start & 0x1F) + 1;
    return height * 2 >= v.cursor_cell() ? CursorLook::Block : CursorLook::Underline;
}

// Holds the curses state behind a pointer, so the header needs no curses types. look stays empty
// until a cursor is first shown, which makes the first show_cursor() call take effect.
struct Display::Curses {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    bool utf8 = false;
    Palette palette = Palette::None;
    std::bitset<256> pairs;
    std::string set_cursor_style;  // DECSCUSR where the terminal has it
    std::optional<CursorLook> look;

    short pair_for(const CellStyle& s, attr_t& attrs) {
        if (palette == Palette::None) return 0;
        // The background's bright bit is dropped, so the highest pair number is 1 + 7 * 16 + 15 =
        // 128, which fits the bitset. Numbering starts at 1 because curses reserves pair 0 for the
        // default colours.
        int fg = s.fg, bg = s.bg & 0x07;
        short pair;
        if (palette == Palette::Eight) {
            // Eight colours have no bright half, so bold stands in for it: colour 12 on 1 becomes
            // bold 4 in pair 1 + 8 + 4 = 13.
            if (fg & 8) attrs |= A_BOLD;
            fg &= 7;
            pair = short(1 + bg * 8 + fg);
        } else {
            pair = short(1 + bg * 16 + fg);
        }
        // The number encodes both colours, so a pair is defined once, on first use, and never
        // needs redefining.
        if (!pairs.test(size_t(pair))) {
            const short* map = palette == Palette::Cga ? kCga256 : kAnsi16;
            init_pair(pair, map[fg], map[bg]);
            pairs.set(size_t(pair));
        }
        return pair;
    }

    void draw(int row, int col, uint16_t cell, const pc::VideoView& v) {
        if (row >= LINES || col >= COLS) return;
        uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
        CellStyle s = cell_style(attr, v.mono, v.blink);
        attr_t attrs = A_NORMAL;
        if (s.blink) attrs |= A_BLINK;
        if (s.underline) attrs |= A_UNDERLINE;
        if (s.reverse) attrs |= A_REVERSE;
        if (v.mono && s.fg == 15) attrs |= A_BOLD;
        // This may add bold to attrs, so it has to come before the cell is put together.
        short pair = pair_for(s, attrs);
        // Without colours, black text on a coloured background would look like ordinary text, so
        // reverse marks it; 70h is the common case.
        if (palette == Palette::None && !v.mono && s.bg != 0 && (s.fg & 7) == 0) attrs |= A_REVERSE;
        if (s.hidden) ch = ' ';
        if (utf8) {
            wchar_t text[2] = {wchar_t(cp437_to_unicode(ch)), 0};
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, row, col, &cc);
        } else {
            mvwaddch(stdscr, row, col, ascii_glyph(ch) | attrs | COLOR_PAIR(pair));
        }
    }

    // Returns the cursor-style text to send once curses has drawn.
    std::string show_cursor(CursorLook l) {
        // An unchanged look sends nothing to the terminal.
        if (look == l) return {};
        look = l;
        curs_set(l == CursorLook::Hidden ? 0 : l == CursorLook::Block ? 2 : 1);
        if (l == CursorLook::Hidden || set_cursor_style.empty()) return {};
        // In DECSCUSR, 2 is a steady block and 4 a steady underline.
        return tiparm(set_cursor_style.c_str(), l == CursorLook::Block ? 2 : 4);
    }
};

Display::Display(pc::Machine& m, int in_fd, int out_fd) : m_(m), in_fd_(in_fd), out_fd_(out_fd) {}

Display::~Display() {
    stop();
}

void Display::start() {
    if (running_) return;
    if (!isatty(out_fd_)) throw std::runtime_error("the display needs a terminal");
    // Curses takes its character encoding from the locale, so this has to come before newterm; the
    // UTF-8 test below depends on it too.
    std::setlocale(LC_ALL, "");
    terminal_restore::arm(out_fd_, {});

    // Our own resize handler, so curses does not install one that acts
    // behind this thread's back.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_wake_fd.store(wake_fd_);
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Curses leaves an existing SIGWINCH handler alone, so this one must be in place before
    // newterm.
    sigaction(SIGWINCH, &sa, nullptr);

    auto* c = new Curses;
    // The streams own duplicates, so closing them later leaves the caller's descriptors open.
    c->out = fdopen(dup(out_fd_), "w");
    c->in = fdopen(dup(in_fd_), "r");
    c->screen = c->out && c->in ? newterm(nullptr, c->out, c->in) : nullptr;
    if (!c->screen) {
        if (c->out) fclose(c->out);
        if (c->in) fclose(c->in);
        delete c;
        terminal_restore::disarm();
        // Withdrawn before the close, so that a late signal does not write to a descriptor number
        // that has been reused.
        g_wake_fd.store(-1);
        close(wake_fd_);
        wake_fd_ = -1;
        throw std::runtime_error("the terminal type is unknown to curses (TERM)");
    }
    curses_ = c;
    set_term(c->screen);
    // Raw mode delivers Ctrl-C, Ctrl-Z and Ctrl-S as plain bytes instead of acting on them, and
    // nonl() keeps Enter a carriage return.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    // With scrolling on, writing the bottom right cell would move the whole screen up.
    scrollok(stdscr, FALSE);
    c->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (has_colors() && start_color() == OK) {
        // The limits follow the highest pair number pair_for() can produce: 128 with sixteen
        // foregrounds, 64 with eight.
        if (COLORS >= 256 && COLOR_PAIRS > 128)
            c->palette = Palette::Cga;
        else if (COLORS >= 16 && COLOR_PAIRS > 128)
            c->palette = Palette::Sixteen;
        else if (COLORS >= 8 && COLOR_PAIRS > 64)
            c->palette = Palette::Eight;
    }
    c->set_cursor_style = cap("Ss");
    // Keypad transmit mode, so the keypad is told apart from the main keys.
    keypad(stdscr, TRUE);
    // These strings can be looked up only now that newterm has loaded the terminal description.
    terminal_restore::set_undo(cap("rmkx") + cap("sgr0") + cap("Se") + cap("cnorm") + cap("rmcup"));
    // Bells from before the start are counted as already heard.
    bells_seen_ = m_.video().bells();
    last_.reset();
    fit_.reset();
    // Cleared before the first picture is taken, so a change during the capture raises it again
    // and gets its own frame.
    m_.memory().screen_signal().take();
    frame();
    // Set before the thread exists, because run() ends as soon as it finds this false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void Display::stop() {
    // The exchange makes a second call, such as the destructor's, do nothing.
    if (!running_.exchange(false)) return;
    uint64_t one = 1;
    // The thread may be in a wait without a timeout, so clearing running_ alone would not end it.
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
    thread_.join();
    keypad(stdscr, FALSE);
    // Sent while the terminal description is still loaded, as cap() needs it.
    if (!curses_->set_cursor_style.empty()) write_all(out_fd_, cap("Se"));
    endwin();
    // The screen writes through the two streams, so it goes before they are closed.
    delscreen(curses_->screen);
    fclose(curses_->out);
    fclose(curses_->in);
    delete curses_;
    curses_ = nullptr;
    terminal_restore::disarm();
    signal(SIGWINCH, SIG_DFL);
    g_wake_fd.store(-1);
    close(wake_fd_);
    wake_fd_ = -1;
}

void Display::run() {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kFramesPerSecond);
    pc::ChangeSignal& changes = m_.memory().screen_signal();
    auto last = clock::now();
    // A change is waiting to be drawn once the frame period since the last
    // frame is over; until then the change signal is not watched, so a
    // stream of changes wakes this thread once per frame.
    bool due = false;
    while (running_) {
        pollfd p[2] = {{wake_fd_, POLLIN, 0}, {changes.fd(), short(due ? 0 : POLLIN), 0}};
        timespec wait{};
        if (due) {
            // Once the period has passed the difference is negative, which is no valid timeout, so
            // it is held at zero.
            auto left = std::max(last + period - clock::now(), clock::duration::zero());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        }
        // With nothing due there is no timeout, and the thread sleeps until a descriptor wakes it.
        ppoll(p, 2, due ? &wait : nullptr, nullptr);
        if (p[0].revents & POLLIN) {
            uint64_t v;
            // Reading resets the eventfd's count; left standing, it would make each later wait
            // return at once.
            ssize_t n = read(wake_fd_, &v, sizeof v);
            (void)n;
        }
        if (!running_) break;
        if (g_resized.exchange(false)) {
            resize();
            due = true;
        }
        if (p[1].revents & POLLIN) {
            // A change on a quiet screen: let the burst it starts (a box
            // drawn, a line scrolled, a character and its cursor) finish
            // before the picture is taken, within the limit.
            if (!due && clock::now() >= last + period) settle(changes);
            due = true;
        }
        // At 60 frames a second the period is about 16.7 ms, so a change 4 ms after a frame waits
        // about 12.7 ms more.
        if (!due || clock::now() < last + period) continue;
        // Taken before the capture: a change that arrives while the frame is drawn raises the
        // signal again and is not lost.
        changes.take();
        frame();
        last = clock::now();
        due = false;
    }
}

void Display::settle(pc::ChangeSignal& changes) {
    // The pauses are far shorter than a sleep and its wake-up in the
    // kernel cost, so the flag is watched rather than slept on; this runs
    // only after a change on a quiet screen, and for kSettleLimit at most.
    using clock = std::chrono::steady_clock;
    auto quiet_from = clock::now();
    const auto limit = quiet_from + kSettleLimit;
    // Clears the change that led here, so raised() reports only later ones.
    changes.take();
    for (;;) {
        const auto now = clock::now();
        if (now >= limit || !running_ || g_resized.load(std::memory_order_relaxed)) return;
        if (changes.raised()) {
            changes.take();
            // Each new change restarts the quiet time: with changes 40 and 90 microseconds in, the
            // wait ends at about 150.
            quiet_from = now;
        } else if (now - quiet_from >= kSettle) {
            return;
        } else {
            pc::cpu_relax();
        }
    }
}

void Display::resize() {
    winsize ws{};
    // A terminal that does not know its size reports zeros, and then the old size stays.
    // resizeterm also updates LINES and COLS, which the next frame() fits the screen to.
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    last_.reset();
}

void Display::frame() {
    Curses& c = *curses_;
    ScreenImage img = ScreenImage::capture(m_);
    ScreenChanges ch = compare(last_ ? &*last_ : nullptr, img);
    const pc::VideoView& v = img.view;
    ScreenFit fit = fit_screen(LINES, COLS, v, fit_ ? &*fit_ : nullptr);
    // A new fit can move cells that did not change, so redrawing the changed ones is not enough.
    // An empty fit_ differs from any fit, which covers the first frame.
    if (fit != fit_) ch.full = ch.cursor = true;
    auto draw = [&](int i) {
        // Cells that fall outside the fit have no place and are skipped. With 80 columns, index
        // 165 is row 2, column 5.
        if (auto at = fit.place(i / v.cols, i % v.cols))
            c.draw(at->first, at->second, img.cells[size_t(i)], v);
    };
    if (ch.full) {
        werase(stdscr);
        for (size_t i = 0; i < img.cells.size(); ++i) draw(int(i));
        // Drawn after the cells so that it ends up on top; a negative row means there is no
        // notice.
        if (fit.notice_row >= 0) {
            wattrset(stdscr, A_REVERSE);
            mvwaddnstr(stdscr, fit.notice_row, 0, fit.notice().c_str(), COLS);
            wattrset(stdscr, A_NORMAL);
        }
        // Makes the next refresh clear the terminal and repaint it all, whatever curses believes
        // is already there.
        clearok(stdscr, TRUE);
    } else {
        for (int i : ch.cells) draw(i);
    }
    uint64_t bells = m_.video().bells();
    // Only a difference in the count matters, so several bells between two frames sound once.
    bool ring = bells != bells_seen_;
    bells_seen_ = bells;
    if (!ch.empty() || ring) {
        CursorLook look = cursor_look(v);
        auto at = fit.place(v.cursor_row, v.cursor_col);
        // A cursor that is hidden or outside the fit is parked at the top left.
        if (look == CursorLook::Hidden || !at)
            wmove(stdscr, 0, 0);
        else
            wmove(stdscr, at->first, at->second);
        std::string style = c.show_cursor(at ? look : CursorLook::Hidden);
        if (ring) beep();
        wnoutrefresh(stdscr);
        doupdate();
        // Curses has flushed its output, so this lands after it.
        write_all(out_fd_, style);
    }
    // Moved only at the end, because v refers to the view inside img.
    last_ = std::move(img);
    fit_ = fit;
}

}  // namespace host
