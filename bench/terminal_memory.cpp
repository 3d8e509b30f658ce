// Resident memory of the whole program while a stream goes through its
// terminal, against picocom on a pty pair (socat) in the same run: each in a
// tmux pane of 80x25, with a far end that waits for a key and then writes
// the stream (plain text lines) and an end mark.
//
//   bench_terminal_memory [--size MiB] [--runs N] [--anchor BINARY]
//
// --anchor runs another build of the program (its tables beside it in
// data/, as in a build directory) as a third side.
//
// Reports VmRSS after start-up (the terminal showing, nothing received yet),
// VmRSS once the end mark shows and the high-water mark (VmHWM), for both,
// alternating runs and giving the medians.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/work_areas.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kEndMark = "END-OF-STREAM";

struct Figures {
    long start_kb = 0, end_kb = 0, peak_kb = 0;
    double seconds = 0;
    bool ok = false;
};

long status_kb(int pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

int pane_pid(const testsupport::TmuxServer& tmux) {
    return std::atoi(tmux.command("display-message -p -t t '#{pane_pid}'").c_str());
}

// What the far end runs: waits for a key (the pty is raw), then writes the
// stream.
std::string far_end(const fs::path& payload) {
    return "head -c 1 >/dev/null; cat '" + payload.string() + "'; echo " + kEndMark + "; exec cat";
}

// Waits for the program's pid to show `ready`, measures, presses Enter and
// waits for the end mark.
Figures measure(const testsupport::TmuxServer& tmux, const std::string& ready,
                const std::function<void()>& enter) {
    Figures f;
    if (!tmux.shows(ready, 30s)) return f;
    enter();
    int pid = pane_pid(tmux);
    // Start-up is over once the screen is up and the process has settled.
    std::this_thread::sleep_for(500ms);
    f.start_kb = status_kb(pid, "VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    tmux.keys("Enter");
    f.ok = tmux.shows(kEndMark, 600s);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.end_kb = status_kb(pid, "VmRSS:");
    f.peak_kb = status_kb(pid, "VmHWM:");
    return f;
}

Figures ours(const fs::path& dir, const fs::path& payload, const std::string& binary) {
    const fs::path build = fs::path(binary).parent_path();
    // A home of its own each time: the program of the run before may still
    // be closing its tables.
    static int homes = 0;
    fs::path home = dir / ("home-" + std::to_string(++homes));
    fs::create_directories(home);
    for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
        fs::copy_file(build / "data" / table, home / table, fs::copy_options::overwrite_existing);
    {
        runtime::WorkAreas areas;
        runtime::Table& t = areas.use(1, (home / "PXDeFalt.dbf").string(), "PXDeFalt");
        t.put("FNTERM", runtime::Value::integer(3));  // VT-100
        t.put("FCMODEM", runtime::Value::string(""));
    }
    testsupport::TmuxServer tmux("corvana-memory-ours-" + std::to_string(getpid()));
    tmux.start("exec env LANG=C.UTF-8 PXTERM=" + home.string() + " " + binary + " --com1 " +
                   testsupport::shell_quoted("exec:" + far_end(payload)),
               80, 25);
    Figures f = measure(tmux, "Press Any Key To Continue", [&] {
        tmux.keys("Space");
        tmux.shows("Alt-Z FOR HELP");
    });
    tmux.command("kill-server");
    return f;
}

Figures picocom(const fs::path& dir, const fs::path& payload) {
    fs::path link = dir / "tty";
    fs::remove(link);
    std::string socat = "socat PTY,link=" + link.string() + ",raw,echo=0 " +
                        testsupport::shell_quoted("SYSTEM:" + far_end(payload)) + ",pty,raw,echo=0";
    testsupport::TmuxServer peer("corvana-memory-socat-" + std::to_string(getpid()));
    peer.start(socat, 80, 25);
    for (int i = 0; i < 100 && !fs::exists(link); ++i) std::this_thread::sleep_for(20ms);
    testsupport::TmuxServer tmux("corvana-memory-picocom-" + std::to_string(getpid()));
    tmux.start("exec picocom -b 115200 " + link.string(), 80, 25);
    Figures f = measure(tmux, "Terminal ready", [] {});
    tmux.command("kill-server");
    peer.command("kill-server");
    return f;
}

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    size_t size = 64u << 20;
    int runs = 1;
    std::string anchor;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            size = size_t(std::atof(argv[++i]) * (1 << 20));
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--anchor" && i + 1 < argc) {
            anchor = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--size MiB] [--runs N] [--anchor BINARY]\n", argv[0]);
            return 2;
        }
    }
    if (!testsupport::have_tmux()) {
        std::fprintf(stderr, "tmux is not installed\n");
        return 2;
    }
    fs::path dir = fs::temp_directory_path() / ("terminal-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path payload = dir / "stream.txt";
    {
        std::ofstream out(payload, std::ios::binary);
        std::string line;
        for (size_t written = 0, n = 0; written < size; written += line.size(), ++n) {
            line =
                "line " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog\r\n";
            out << line;
        }
    }
    std::printf("%.0f MiB of text lines through the terminal, 80x25 tmux panes\n",
                double(size) / (1 << 20));
    struct Side {
        const char* name;
        std::function<Figures()> run;
        std::vector<Figures> figures;
    };
    std::vector<Side> sides = {{"ours", [&] { return ours(dir, payload, CORVANA_BINARY); }, {}},
                               {"picocom", [&] { return picocom(dir, payload); }, {}}};
    if (!anchor.empty())
        sides.push_back({"anchor", [&] { return ours(dir, payload, anchor); }, {}});
    for (int run = 0; run < runs; ++run) {
        for (Side& side : sides) {
            Figures f = side.run();
            std::printf("  %-8s start %6ld kB  end %6ld kB  (%+ld kB)  peak %6ld kB  %6.1f s%s\n",
                        side.name, f.start_kb, f.end_kb, f.end_kb - f.start_kb, f.peak_kb,
                        f.seconds, f.ok ? "" : "  FAILED");
            std::fflush(stdout);
            side.figures.push_back(f);
        }
    }
    bool ok = true;
    std::printf("\nmedians of %d run%s:\n", runs, runs == 1 ? "" : "s");
    for (const Side& s : sides) {
        const std::vector<Figures>* side = &s.figures;
        std::vector<long> start, end, peak;
        for (const Figures& f : *side) {
            start.push_back(f.start_kb);
            end.push_back(f.end_kb);
            peak.push_back(f.peak_kb);
            ok = ok && f.ok;
        }
        std::printf("%-8s start %6ld kB  end %6ld kB  (%+ld kB)  peak %6ld kB\n", s.name,
                    median(start), median(end), median(end) - median(start), median(peak));
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
