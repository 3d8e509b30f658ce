/*
 * Keeps a copy of the terminal's state and puts it back once, whichever way the program ends. arm
 * saves the state and hooks fatal signals, std::terminate and exit; all three lead to restore_now.
 * The flag g_armed decides who acts: whoever switches it off first does the work, and later
 * callers return.
 */
#include "host/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace host::terminal_restore {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                            SIGBUS, SIGFPE,  SIGILL, SIGABRT};
constexpr size_t kUndoMax = 512;

// What a signal handler reads: written only while the handlers are not
// installed, or with `armed` off.
struct Saved {
    int fd = -1;
    termios modes{};
    // A fixed buffer, since a signal handler must not touch the heap.
    char undo[kUndoMax]{};
    size_t undo_len = 0;
};

Saved g_saved;
std::atomic<bool> g_armed{false};
// Entry i holds the earlier action of kSignals[i], for disarm to put back.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::terminate_handler g_previous_terminate = nullptr;
// Serialises arm, set_undo and disarm. restore_now must not take it: a signal could interrupt its
// holder and deadlock.
std::mutex g_mutex;

void on_fatal_signal(int sig) {
    restore_now();
    // SA_RESETHAND put the default action back; it takes effect when this
    // handler returns and the blocked signal is delivered again.
    raise(sig);
}

void on_terminate() {
    restore_now();
    // An earlier handler is not supposed to return; abort covers one that does. Its SIGABRT then
    // finds the terminal already restored.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_exit() {
    restore_now();
}

void store_undo(const std::string& undo) {
    // Text beyond 512 bytes is cut off, so the undo text has to fit.
    size_t n = undo.size() < kUndoMax ? undo.size() : kUndoMax;
    std::memcpy(g_saved.undo, undo.data(), n);
    g_saved.undo_len = n;
}

}  // namespace

void arm(int fd, std::string undo) {
    std::lock_guard lock(g_mutex);
    static bool exit_hook = false;
    // atexit hooks cannot be withdrawn, so one is registered for good and does nothing while
    // disarmed.
    if (!exit_hook) {
        std::atexit(on_exit);
        exit_hook = true;
    }
    // A second arm keeps the first saved modes; by then the terminal may already be in its changed
    // state.
    if (g_armed.load()) return;
    g_saved.fd = fd;
    tcgetattr(fd, &g_saved.modes);
    store_undo(undo);
    // Set before the handlers go in, so a signal arriving right after finds the saved state ready.
    g_armed.store(true);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);
    g_previous_terminate = std::set_terminate(on_terminate);
}

void set_undo(std::string undo) {
    std::lock_guard lock(g_mutex);
    // Off while the text is rewritten, so that a handler never writes out a half-copied buffer.
    if (!g_armed.exchange(false)) return;
    store_undo(undo);
    g_armed.store(true);
}

void disarm() {
    std::lock_guard lock(g_mutex);
    if (!g_armed.exchange(false)) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previous_terminate);
}

void restore_now() {
    if (!g_armed.exchange(false)) return;
    tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes);
    size_t done = 0;
    while (done < g_saved.undo_len) {
        // A write may be partial, so the rest is retried; an error ends the loop rather than
        // holding up the program's end.
        ssize_t n = write(g_saved.fd, g_saved.undo + done, g_saved.undo_len - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace host::terminal_restore
