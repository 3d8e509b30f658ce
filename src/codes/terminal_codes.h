// What a terminal call ends with when the far end, not a key, ended it: a
// ZMODEM program there has started a session. No key has these codes.
#pragma once

#include <cstdint>

namespace codes {

// Its sender's ZRQINIT: the far end sends, we receive.
constexpr uint16_t kTermZmodemReceive = 0xFF01;
// Its receiver's ZRINIT: the far end waits for our files.
constexpr uint16_t kTermZmodemSend = 0xFF02;

}  // namespace codes
