/*
 * Builds runtime errors that remember which routines were running and passes them to the
 * application's handler. Routine objects push and pop frames on a per-thread stack, and a
 * RuntimeError copies that stack when constructed, so its report survives the unwinding that
 * follows. raise() then either returns or throws; the handler it consults is shared by all threads
 * behind a mutex.
 */
#include "runtime/errors.h"

#include <cerrno>
#include <mutex>

namespace runtime {

namespace {

thread_local std::vector<CallFrame> t_frames;

std::mutex g_handler_mutex;
ErrorHandler g_handler;

}  // namespace

RuntimeError::RuntimeError(std::string subsystem, ErrorKind kind, std::string description,
                           std::string operation, std::string file_name)
    : std::runtime_error(description),
      subsystem_(std::move(subsystem)),
      kind_(kind),
      description_(std::move(description)),
      operation_(std::move(operation)),
      file_name_(std::move(file_name)),
      chain_(call_chain()) {}

RuntimeError& RuntimeError::with_dos_error(int code) {
    dos_error_ = code;
    return *this;
}

RuntimeError& RuntimeError::allowing_default() {
    can_default_ = true;
    return *this;
}

std::string RuntimeError::headline() const {
    std::string s = "Error";
    if (!subsystem_.empty()) s += " " + subsystem_ + "/" + std::to_string(number());
    s += "  " + description_;
    if (!operation_.empty()) s += ": " + operation_;
    if (!file_name_.empty()) s += ": " + file_name_;
    if (dos_error_ != 0) s += "  (DOS error " + std::to_string(dos_error_) + ")";
    return s;
}

std::vector<std::string> RuntimeError::report() const {
    std::vector<std::string> lines{headline()};
    for (const CallFrame& f : chain_)
        lines.push_back("Called from " + f.routine + "(" + std::to_string(f.line) + ")  ");
    return lines;
}

int dos_error_from_errno(int err) {
    switch (err) {
        case ENOENT:
            return 2;  // file not found
        case ENOTDIR:
            return 3;  // path not found
        case EMFILE:
        case ENFILE:
            return 4;  // too many open files
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 5;  // access denied
        case EWOULDBLOCK:
            return 32;  // sharing violation
        default:
            return 31;  // general failure
    }
}

Routine::Routine(const char* name, int line) {
    t_frames.push_back({name, line});
}

// Pops whatever frame is on top, so Routine objects must end in the reverse order of their
// construction, as locals do.
Routine::~Routine() {
    t_frames.pop_back();
}

std::vector<CallFrame> call_chain() {
    return {t_frames.rbegin(), t_frames.rend()};
}

void set_error_handler(ErrorHandler handler) {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::move(handler);
}

void raise(const RuntimeError& error) {
    // The handler is copied and then called with the mutex released, so it may itself raise an
    // error or install another handler without deadlocking.
    ErrorHandler handler;
    {
        std::lock_guard lock(g_handler_mutex);
        handler = g_handler;
    }
    // A caller that allows the default must be ready to carry on after raise() returns. With no
    // handler installed the error is thrown.
    if (handler && handler(error) && error.can_default()) return;
    throw error;
}

}  // namespace runtime
