// Tones: a frequency held for a number of clock ticks. The sound itself goes
// to a hook (the host's bell); without one the tone is silent, but it still
// lasts its time, so that pauses made of tones keep their length.
#pragma once

#include <cstdint>
#include <functional>

namespace runtime {

using ToneHook = std::function<void(int hz, uint32_t ticks)>;
void set_tone_hook(ToneHook hook);

void tone(int hz, uint32_t ticks);

}  // namespace runtime
