#include "runtime/tone.h"

#include <mutex>

#include "runtime/keyboard.h"

namespace runtime {

namespace {
std::mutex g_mutex;
ToneHook g_hook;
}  // namespace

void set_tone_hook(ToneHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

void tone(int hz, uint32_t ticks) {
    ToneHook hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_hook;
    }
    if (hook) hook(hz, ticks);
    wait_ticks(ticks);
}

}  // namespace runtime
