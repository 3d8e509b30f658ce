// Runtime errors: one exception type carrying everything the error handler
// shows, the chain of application routines that led to it, and the hook
// that routes each error to the application's handler.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace runtime {

// Kinds of failure, shared by every subsystem of the runtime.
enum class ErrorKind {
    Argument = 1,
    Syntax = 7,
    NoFunction = 12,
    NoVariable = 14,
    NoAlias = 15,
    Open = 21,
    Close = 22,
    Read = 23,
    Write = 24,
    Corruption = 32,
    DataType = 33,
    DataWidth = 34,
    NoTable = 35,
    Shared = 37,
    ReadOnly = 39,
    NoField = 41,
};

struct CallFrame {
    std::string routine;
    int line = 0;
};

class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(std::string subsystem, ErrorKind kind, std::string description,
                 std::string operation = {}, std::string file_name = {});

    const std::string& subsystem() const { return subsystem_; }
    ErrorKind kind() const { return kind_; }
    int number() const { return int(kind_); }
    const std::string& description() const { return description_; }
    const std::string& operation() const { return operation_; }
    const std::string& file_name() const { return file_name_; }
    // The DOS error number of a failed create or open, 0 otherwise.
    int dos_error() const { return dos_error_; }
    RuntimeError& with_dos_error(int code);
    // A sharing failure whose operation may go on with its default result.
    bool can_default() const { return can_default_; }
    RuntimeError& allowing_default();
    // Innermost routine first: the routine that failed, then its callers.
    const std::vector<CallFrame>& chain() const { return chain_; }

    // "Error DBF/21  Open error: USE: PXDial.dbf  (DOS error 2)".
    std::string headline() const;
    // The headline, then one "Called from NAME(line)  " per routine.
    std::vector<std::string> report() const;

  private:
    std::string subsystem_;
    ErrorKind kind_;
    std::string description_;
    std::string operation_;
    std::string file_name_;
    int dos_error_ = 0;
    bool can_default_ = false;
    std::vector<CallFrame> chain_;
};

// The DOS error number that stands for a host errno.
int dos_error_from_errno(int err);

// Marks one application routine on the call chain for as long as it runs.
class Routine {
  public:
    // The line is the caller's (a builtin rather than std::source_location,
    // which the fuzzing compiler's library lacks).
    explicit Routine(const char* name, int line = __builtin_LINE());
    ~Routine();
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
};

// The routines running on this thread, innermost first.
std::vector<CallFrame> call_chain();

// Receives every runtime error before it unwinds. Returns true to let an
// error that allows it take its default; anything else makes raise() throw.
using ErrorHandler = std::function<bool(const RuntimeError&)>;
void set_error_handler(ErrorHandler handler);

// Routes an error to the handler. Returns when the handler chose the
// default and the error allows one; throws the error otherwise.
void raise(const RuntimeError& error);

}  // namespace runtime
