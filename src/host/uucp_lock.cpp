#include "host/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/line_error.h"

namespace host {

namespace {

std::string default_dir() {
    struct stat st {};
    for (const char* d : {"/var/lock", "/run/lock"})
        if (stat(d, &st) == 0 && S_ISDIR(st.st_mode)) return d;
    return {};
}

// The lock's name for a device: its real path, so that a symbolic link and
// the device take the same lock, below /dev as other programs name it
// ("ttyS0"), with the slashes of deeper paths as underscores ("pts_3") so
// that two devices never share a name.
std::string lock_name(const std::string& device) {
    char real[PATH_MAX];
    std::string path = realpath(device.c_str(), real) ? real : device;
    if (path.rfind("/dev/", 0) == 0) path.erase(0, 5);
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    for (char& c : path)
        if (c == '/') c = '_';
    return path;
}

// The process id in a lock file, or 0 when it holds none.
long holder_of(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return in ? pid : 0;
}

bool alive(long pid) {
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

std::string process_name(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::unique_ptr<UucpLock> UucpLock::take(const std::string& name, const std::string& device,
                                         const std::string& dir_in) {
    std::string dir = dir_in.empty() ? default_dir() : dir_in;
    if (dir.empty()) return nullptr;
    const std::string name_of_lock = lock_name(device);
    std::string file = dir + "/LCK.." + name_of_lock;
    std::string temp = dir + "/LTMP." + std::to_string(getpid()) + "." + name_of_lock;
    char content[16];
    std::snprintf(content, sizeof content, "%10ld\n", long(getpid()));

    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw LineError(errno_text(name + ": cannot create a lock file in " + dir, errno));
        bool written = write(fd, content, 11) == 11;
        close(fd);
        int linked = written ? link(temp.c_str(), file.c_str()) : -1;
        int err = errno;
        unlink(temp.c_str());
        if (linked == 0) return std::unique_ptr<UucpLock>(new UucpLock(file));
        if (!written || err != EEXIST) throw LineError(errno_text(name + ": cannot lock", err));
        long pid = holder_of(file);
        if (alive(pid)) {
            std::ostringstream msg;
            msg << name << ": in use by process " << pid;
            if (std::string p = process_name(pid); !p.empty()) msg << " (" << p << ")";
            msg << ", lock file " << file;
            throw LineError(msg.str());
        }
        // Left behind by a process that has gone: take it over.
        unlink(file.c_str());
    }
    throw LineError(name + ": cannot take over the lock file " + file);
}

UucpLock::~UucpLock() {
    unlink(file_.c_str());
}

}  // namespace host
