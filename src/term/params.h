// The text of one control sequence (the bytes between ESC [ and the final
// byte) and the reader of its numeric parameters.
#pragma once

#include <cstdint>

namespace term {

class ParamBuffer {
  public:
    static constexpr int kSize = 50;

    void clear() {
        len_ = 0;
        text_[0] = '\0';
    }
    // Bytes beyond the 49th are dropped.
    void append(uint8_t byte) {
        if (len_ < kSize - 1) text_[len_++] = char(byte);
    }
    // The text so far, NUL-terminated.
    const char* text() {
        text_[len_] = '\0';
        return text_;
    }

  private:
    char text_[kSize] = {};
    int len_ = 0;
};

// Reads the next parameter of a control sequence text into *result and
// returns the rest after its semicolon, or null when nothing follows. An
// absent or empty text stores nothing and returns null. The number is
// decimal after optional blanks, tabs and sign; an empty field reads as 0;
// values beyond the 16-bit range stop at its ends.
const char* ansi_next_param(const char* text, int16_t* result);

// The first parameter, or `fallback` when there is none.
int16_t first_param(const char* text, int16_t fallback);

// The first two parameters into *first and *second; each that is absent
// keeps the value it had.
void first_two_params(const char* text, int16_t* first, int16_t* second);

}  // namespace term
