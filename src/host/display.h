// The user's terminal as the PC's screen.
//
// A thread of its own sleeps until the screen signal says that video memory
// or the adapter state changed; then it takes a picture of both, compares it
// with the last picture drawn, and redraws through ncursesw only what
// changed: cells, the cursor's place and look, the whole screen after a mode
// or size change. A change on a quiet screen is drawn within a millisecond,
// once the burst it starts is over; a stream of them at most 60 times a
// second; and nothing changing wakes nothing. A
// terminal smaller than the screen shows what fits (see screen_fit.h). CP437 bytes show as
// their Unicode glyphs (ASCII and the line-drawing set where the locale is not
// UTF-8), attributes as the 16 PC colours with blink, or as the monochrome
// adapter's underline, bright and reverse in mode 7. The bell sounds the
// terminal's bell. The terminal is given back on every way out (see
// terminal_restore.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "host/screen_fit.h"
#include "pc/video.h"

namespace pc {
class ChangeSignal;
class Machine;
}  // namespace pc

namespace host {

// One picture of what the adapter shows.
struct ScreenImage {
    pc::VideoView view;
    std::vector<uint16_t> cells;  // rows x cols words: character, attribute << 8

    static ScreenImage capture(pc::Machine& m);
};

// What to redraw to go from one picture to the next.
struct ScreenChanges {
    bool full = false;       // mode or geometry changed: everything
    std::vector<int> cells;  // indexes of the cells that changed otherwise
    bool cursor = false;     // the cursor moved or changed its look

    bool empty() const { return !full && cells.empty() && !cursor; }
};

// `before` is null for the first picture.
ScreenChanges compare(const ScreenImage* before, const ScreenImage& after);

// How an attribute byte looks; colours are PC colour numbers (0-15).
struct CellStyle {
    int fg = 7;
    int bg = 0;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool hidden = false;

    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};
CellStyle cell_style(uint8_t attr, bool mono, bool blink_enabled);

enum class CursorLook { Hidden, Underline, Block };
CursorLook cursor_look(const pc::VideoView& v);

class Display {
  public:
    static constexpr int kFramesPerSecond = 60;
    // A change on a quiet screen is drawn once no other came for kSettle,
    // or kSettleLimit after it at the latest.
    static constexpr std::chrono::microseconds kSettle{60};
    static constexpr std::chrono::microseconds kSettleLimit{500};

    Display(pc::Machine& m, int in_fd, int out_fd);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Takes over the terminal; throws std::runtime_error when out_fd is not
    // a terminal curses can drive.
    void start();
    // Gives the terminal back as it was.
    void stop();

  private:
    struct Curses;

    void run();
    void settle(pc::ChangeSignal& changes);
    void frame();
    void resize();

    pc::Machine& m_;
    int in_fd_, out_fd_;
    int wake_fd_ = -1;
    Curses* curses_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::optional<ScreenImage> last_;
    std::optional<ScreenFit> fit_;
    uint64_t bells_seen_ = 0;
};

}  // namespace host
