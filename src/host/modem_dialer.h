// Outgoing calls of the built-in modem: the name lookup and the TCP connect
// run on a thread of their own, so the event loop never blocks on them; the
// outcome is signalled on a descriptor the loop watches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class DialAttempt {
  public:
    enum class Outcome : uint8_t {
        Pending,
        Connected,
        Refused,      // the far end is there and takes no calls
        Unreachable,  // no route to the network
        NotFound,     // the name does not resolve
        NoAnswer,     // the far end did not respond
        Failed,
    };

    // Starts calling HOST:PORT.
    static std::shared_ptr<DialAttempt> start(const std::string& host, uint16_t port);
    ~DialAttempt();
    DialAttempt(const DialAttempt&) = delete;
    DialAttempt& operator=(const DialAttempt&) = delete;

    // Readable once the outcome is known.
    int ready_fd() const;
    Outcome outcome() const;
    // The connected socket, non-blocking; the caller owns it from now on.
    int take_socket();
    // Stops the attempt; a socket it connects later is closed.
    void cancel();

    struct State;

  private:
    explicit DialAttempt(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// A listening TCP socket for incoming calls. `address` is HOST:PORT, :PORT or
// PORT; without a host it listens on the loopback address only. Throws
// std::runtime_error with a message for the user when it cannot listen.
int listen_for_calls(const std::string& address);
// The port a listening socket is bound to.
uint16_t bound_port(int fd);

}  // namespace host
