#include "runtime/menu.h"

#include <cctype>

#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace runtime {

namespace {

// Blanks the previous message, then writes the current prompt's one.
class MessageRow {
  public:
    void show(const MenuPrompt& p) {
        const MenuSettings& s = menu_settings();
        if (s.message_row < 0) return;
        std::string text = p.message ? p.message() : std::string();
        erase();
        int col = s.message_centre ? std::max(0, (Screen::kColumns - int(text.size())) / 2) : 0;
        screen().put(s.message_row, col, text, screen().colours().standard);
        row_ = s.message_row;
        col_ = col;
        len_ = int(text.size());
    }
    void erase() {
        if (len_ > 0)
            screen().put(row_, col_, std::string(size_t(len_), ' '), screen().colours().standard);
        len_ = 0;
    }

  private:
    int row_ = 0, col_ = 0, len_ = 0;
};

int first_letter_match(const std::vector<MenuPrompt>& prompts, uint8_t ch) {
    if (!std::isalnum(ch)) return 0;
    for (size_t i = 0; i < prompts.size(); ++i) {
        const std::string& t = prompts[i].text;
        if (!t.empty() && std::toupper((unsigned char)t[0]) == std::toupper(ch)) return int(i) + 1;
    }
    return 0;
}

}  // namespace

MenuSettings& menu_settings() {
    static MenuSettings s;
    return s;
}

int menu_to(const std::vector<MenuPrompt>& prompts, int initial) {
    if (prompts.empty()) return 0;
    const int n = int(prompts.size());
    int current = initial >= 1 && initial <= n ? initial : 1;
    Screen& scr = screen();
    for (const MenuPrompt& p : prompts) scr.put(p.row, p.col, p.text, scr.colours().standard);
    MessageRow message;
    for (;;) {
        const MenuPrompt& p = prompts[size_t(current - 1)];
        scr.put(p.row, p.col, p.text, scr.colours().enhanced);
        message.show(p);
        scr.set_pos(p.row, p.col);
        uint16_t k = key_wait_bound();
        int next = current;
        int chosen = 0;
        switch (k) {
            case key::kUp:
            case key::kLeft:
                next = current > 1 ? current - 1 : (menu_settings().wrap ? n : 1);
                break;
            case key::kDown:
            case key::kRight:
                next = current < n ? current + 1 : (menu_settings().wrap ? 1 : n);
                break;
            case key::kHome:
                next = 1;
                break;
            case key::kEnd:
                next = n;
                break;
            case key::kEnter:
            case key::kPgUp:
            case key::kPgDn:
                chosen = current;
                break;
            case key::kEsc:
                chosen = -1;
                break;
            default:
                chosen = first_letter_match(prompts, key::character(k));
                if (chosen) next = chosen;
                break;
        }
        if (next != current) {
            scr.put(p.row, p.col, p.text, scr.colours().standard);
            current = next;
        }
        if (chosen != 0) {
            message.erase();
            if (chosen > 0) {
                const MenuPrompt& c = prompts[size_t(chosen - 1)];
                scr.put(c.row, c.col, c.text, scr.colours().enhanced);
            }
            return chosen < 0 ? 0 : chosen;
        }
    }
}

}  // namespace runtime
