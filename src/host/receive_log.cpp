#include "host/receive_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host {

LogFile::LogFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

LogFile::~LogFile() {
    ::close(fd_);
}

void LogFile::append(const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) continue;
        // A full disk must not stop the line: the log is a copy.
        if (w <= 0) return;
        data += w;
        n -= size_t(w);
    }
}

}  // namespace host
