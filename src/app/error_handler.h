// The handler every runtime error reaches: it closes the port and deletes
// the timers, so that no interrupt vector is left pointing into a program
// that has ended, and ends the program with the error's report.
#pragma once

#include "app/session.h"
#include "runtime/errors.h"

namespace app {

// Makes CRITERROR the handler of every runtime error of the session, until
// the returned guard goes.
class ERRORSYS {
  public:
    explicit ERRORSYS(Session& session);
    ~ERRORSYS();
    ERRORSYS(const ERRORSYS&) = delete;
    ERRORSYS& operator=(const ERRORSYS&) = delete;
};

// True to let a sharing failure that allows it take its default (the
// program goes on with the port closed and the timers deleted); otherwise
// it ends the program with status 1 and the report (EndProgram).
bool CRITERROR(Session& session, const runtime::RuntimeError& error);

}  // namespace app
