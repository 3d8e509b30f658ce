/*
 * Finds the user's settings directory and the shipped defaults, and fills the first from the
 * second. seed_settings_dir() creates the directory, then copies each shipped file that is not
 * there yet, so files the user already has are kept. It can be run again at any time and returns
 * the names it copied; failures are thrown as std::runtime_error.
 */
#include "host/settings_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The build gives the installed layout's path from the program's directory
// to the shipped defaults; builds that install nothing use the usual one.
#ifndef CORVANA_SHIPPED_FROM_BINDIR
#define CORVANA_SHIPPED_FROM_BINDIR "../share/corvana"
#endif

namespace host {

namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string failure(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

void make_directories(const std::string& dir) {
    // Makes each parent in turn: /a/b tries /a, then /a/b. The search starts at index 1 so that a
    // leading slash does not produce an empty first part.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error(failure("cannot make " + part, errno));
        if (slash == std::string::npos) break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so the final path is checked to be
    // a directory.
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error(dir + " is not a directory");
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Copies into a temporary name first and links it into place, so that the
// file appears whole or not at all, and never over one that exists.
bool copy_new(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error(failure("cannot read " + from, errno));
    const std::string temp = to + ".new" + std::to_string(getpid());
    // O_EXCL refuses a temporary name that already exists instead of writing into it.
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int err = errno;
        close(in);
        throw std::runtime_error(failure("cannot write " + temp, err));
    }
    char buf[65536];
    bool ok = true;
    for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0 && write_all(out, buf, size_t(n));
    }
    int err = errno;
    // The data is flushed before the link, so the final name is not given to contents still
    // waiting to be written.
    ok = ok && fsync(out) == 0;
    close(out);
    close(in);
    // link() fails with EEXIST if the target exists, where rename() would replace it. That case
    // returns false below and is not an error.
    bool linked = ok && link(temp.c_str(), to.c_str()) == 0;
    if (ok && !linked) err = errno;
    unlink(temp.c_str());
    if (linked) return true;
    if (ok && err == EEXIST) return false;
    throw std::runtime_error(failure("cannot write " + to, err));
}

}  // namespace

std::string user_settings_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute paths count; a relative or empty value falls through to HOME, and without a
    // usable HOME the result is empty.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/corvana";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/corvana";
    return {};
}

std::string shipped_defaults_dir() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    // readlink() adds no terminating null, so the string is built from the returned length.
    std::string bin(exe, size_t(n));
    bin.erase(bin.rfind('/'));
    // The installed layout is tried before a data directory beside the program, and the first
    // shipped file's presence decides which one is used.
    for (const std::string& dir : {bin + "/" + CORVANA_SHIPPED_FROM_BINDIR, bin + "/data"})
        if (is_file(dir + "/" + shipped_files().front())) return dir;
    return {};
}

std::vector<std::string> seed_settings_dir(const std::string& dir, const std::string& shipped) {
    make_directories(dir);
    std::vector<std::string> copied;
    for (const std::string& name : shipped_files()) {
        const std::string from = shipped + "/" + name;
        // A default absent from the shipped directory is skipped, and the others are still copied.
        if (!is_file(from)) continue;
        if (copy_new(from, dir + "/" + name)) copied.push_back(name);
    }
    return copied;
}

}  // namespace host
