// A stepped machine with one port whose far end is a scripted peer (the
// port is a QueuePort), run in a directory of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "pc/machine.h"
#include "serial/driver.h"
#include "serial/port_block.h"
#include "support/machine_fixture.h"
#include "support/queue_port.h"
#include "term/screen.h"
#include "term/state.h"
#include "xfer/crc.h"
#include "xfer/record.h"
#include "xfer/settings.h"

namespace xfertest {

using Bytes = std::vector<uint8_t>;

class XferTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        boot();
        xfer::reset_transfer_defaults();
        xfer::transfer_defaults().display = nullptr;
        term::term_reset();
        line_ = std::make_unique<testsupport::QueuePort>(m());
        line_->sink = [this](uint8_t b) {
            sent_.push_back(b);
            if (on_byte) on_byte(b);
        };
        dir_ = std::filesystem::temp_directory_path() /
               ("xfer-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
        api::port_table().clear();
        line_.reset();
        MachineTest::TearDown();
    }

    void open_port(uint16_t rx_size, uint16_t tx_size = 4000) { line_->open(rx_size, tx_size); }
    serial::PortControlBlock& port() { return line_->port(); }
    testsupport::UartStub& uart() { return line_->uart; }

    // Queues bytes from the peer, now or after a delay.
    void reply(const Bytes& bytes) { line_->give(bytes); }
    void reply(uint8_t b) { line_->give(b); }
    void reply_after(int64_t ns, Bytes bytes) {
        m().loop().schedule_after(ns, [this, bytes] { reply(bytes); });
    }
    void press_after(int64_t ns, uint16_t key) {
        m().loop().schedule_after(ns, [this, key] { m().keyboard().press(key); });
    }

    // Lets the line go quiet between two transfers of one test and forgets
    // what was on it.
    void settle() {
        on_byte = nullptr;
        m().advance_ticks(80);
        line_->to_port.clear();
        serial::com_flush_rx(port());
        sent_.clear();
    }

    // What a protocol function does with the port: set-up, the defaults,
    // the engine, tear-down.
    int16_t transfer(uint16_t protocol, uint16_t direction,
                     int16_t (*engine)(xfer::TransferRecord&), const std::string& name = "") {
        int16_t status = 0;
        xfer::TransferRecord* r =
            xfer::xfer_open(port(), protocol, direction, name.c_str(), &status);
        if (!r) return status;
        xfer::apply_transfer_defaults(*r);
        if (inspect) inspect(*r);
        int16_t result = engine(*r);
        last_record = *r;
        xfer::xfer_close(r);
        return result;
    }

    // Files in the test's own directory, which is the current one.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write_file(const std::string& name, const Bytes& data) {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    Bytes read_file(const std::string& name) {
        std::ifstream f(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    std::unique_ptr<testsupport::QueuePort> line_;
    Bytes sent_;
    std::function<void(uint8_t)> on_byte;
    std::function<void(xfer::TransferRecord&)> inspect;
    xfer::TransferRecord last_record{};
    std::filesystem::path dir_, old_cwd_;
};

// Names under which a receive must not write: each kind of file that is not
// a plain file of its own, made in the current directory.
enum class Special { Fifo, Directory, Device, HardLink };
inline const char* special_name(Special k) {
    switch (k) {
        case Special::Fifo:
            return "fifo";
        case Special::Directory:
            return "directory";
        case Special::Device:
            return "device";
        case Special::HardLink:
            return "hard link";
    }
    return "";
}
inline constexpr Special kSpecials[] = {Special::Fifo, Special::Directory, Special::Device,
                                        Special::HardLink};
// Makes `name` as that kind; a hard link's other name is `outside`, which
// holds "keep". False when the kind cannot be made here (a device node
// needs the right to make one).
inline bool make_special(Special k, const std::string& name, const std::string& outside) {
    switch (k) {
        case Special::Fifo:
            return mkfifo(name.c_str(), 0600) == 0;
        case Special::Directory:
            return std::filesystem::create_directory(name);
        case Special::Device:
            return mknod(name.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // /dev/null
        case Special::HardLink:
            std::ofstream(outside) << "keep";
            return link(outside.c_str(), name.c_str()) == 0;
    }
    return false;
}

// While it lives, no file of this process grows past `bytes`: a write that
// would is refused (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// Data of a given size: a pattern that differs from block to block.
inline Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 16);
    }
    return b;
}

// One block frame as a sender puts it on the line.
inline Bytes frame(uint32_t block, Bytes data, bool crc, size_t size = 0) {
    if (size == 0) size = data.size() > 128 ? 1024 : 128;
    data.resize(size, 0);
    Bytes f{uint8_t(size == 1024 ? 0x02 : 0x01), uint8_t(block), uint8_t(~block)};
    f.insert(f.end(), data.begin(), data.end());
    if (crc) {
        uint16_t c = xfer::block_crc16(data.data(), size);
        f.push_back(uint8_t(c >> 8));
        f.push_back(uint8_t(c));
    } else {
        f.push_back(xfer::block_checksum(data.data(), size));
    }
    return f;
}

// The frames our sender put on the line, parsed, and the control bytes
// between them.
struct Parsed {
    struct Frame {
        uint8_t start;
        uint8_t block;
        Bytes data;
        bool check_ok;
    };
    std::vector<Frame> frames;
    Bytes controls;  // every byte outside a frame, in order
};

inline Parsed parse(const Bytes& line, bool crc) {
    Parsed p;
    size_t i = 0;
    const size_t check = crc ? 2 : 1;
    while (i < line.size()) {
        uint8_t c = line[i];
        size_t size = c == 0x01 ? 128 : c == 0x02 ? 1024 : 0;
        if (size && i + 3 + size + check <= line.size() &&
            uint8_t(line[i + 1] + line[i + 2]) == 0xFF) {
            Parsed::Frame f{c, line[i + 1],
                            Bytes(line.begin() + long(i + 3), line.begin() + long(i + 3 + size)),
                            false};
            if (crc) {
                uint16_t v = xfer::block_crc16(f.data.data(), size);
                f.check_ok =
                    line[i + 3 + size] == uint8_t(v >> 8) && line[i + 4 + size] == uint8_t(v);
            } else {
                f.check_ok = line[i + 3 + size] == xfer::block_checksum(f.data.data(), size);
            }
            p.frames.push_back(std::move(f));
            i += 3 + size + check;
        } else {
            p.controls.push_back(c);
            ++i;
        }
    }
    return p;
}

}  // namespace xfertest

namespace xfertest {

// The far end as a receiver: collects the frames our sender puts on the
// line and answers each with what `on_frame` says (ACK unless told), and
// each EOT with what `on_eot` says.
class ReceiverPeer {
  public:
    explicit ReceiverPeer(bool crc) : crc_(crc) {}
    std::function<Bytes(const Parsed::Frame&, int index)> on_frame;
    std::function<Bytes(int eot_number)> on_eot;

    // Feeds one byte from the port; returns the reply, if any.
    Bytes feed(uint8_t b) {
        if (want_ == 0) {
            if (b == 0x01 || b == 0x02) {
                cur_ = {b};
                want_ = (b == 0x02 ? 1024 : 128) + 2 + (crc_ ? 2 : 1);
                return {};
            }
            if (b == 0x04) {
                ++eots;
                return on_eot ? on_eot(eots) : Bytes{0x06};
            }
            controls.push_back(b);
            return {};
        }
        cur_.push_back(b);
        if (--want_ > 0) return {};
        Parsed p = parse(cur_, crc_);
        if (p.frames.empty()) return {};
        frames.push_back(p.frames[0]);
        int index = int(frames.size()) - 1;
        return on_frame ? on_frame(frames.back(), index) : Bytes{0x06};
    }

    // The data of the frames, in order, without repeats of a block number.
    Bytes data() const {
        Bytes out;
        int last = -1;
        for (const auto& f : frames) {
            if (f.block == last) continue;
            last = f.block;
            out.insert(out.end(), f.data.begin(), f.data.end());
        }
        return out;
    }

    std::vector<Parsed::Frame> frames;
    Bytes controls;
    int eots = 0;

  private:
    bool crc_;
    Bytes cur_;
    size_t want_ = 0;
};

// The far end as a sender: answers the first start request with frame 0,
// each ACK with the next frame and, after the last, with EOT; a NAK gets
// the current frame again. `streaming` sends everything at the request.
class SenderPeer {
  public:
    SenderPeer(std::vector<Bytes> frames, bool streaming = false)
        : frames_(std::move(frames)), streaming_(streaming) {}

    Bytes feed(uint8_t b) {
        requests.push_back(b);
        if (done_) return {};
        if (!started_) {
            if (b != 'C' && b != 0x15 && b != 'G') return {};
            if (start_delay_ > 0) {
                --start_delay_;
                return {};
            }
            started_ = true;
            if (streaming_) {
                Bytes all;
                for (auto& f : frames_) all.insert(all.end(), f.begin(), f.end());
                all.push_back(0x04);
                next_ = frames_.size();
                return all;
            }
            return current();
        }
        if (b == 0x06) {
            if (next_ == frames_.size()) {
                done_ = true;
                return {};
            }
            ++next_;
            return current();
        }
        if (b == 0x15) return current();
        return {};
    }
    // Requests to let pass before starting (a sender that waits for NAK).
    void ignore_requests(int n) { start_delay_ = n; }

    Bytes requests;

  private:
    Bytes current() { return next_ < frames_.size() ? frames_[next_] : Bytes{0x04}; }
    std::vector<Bytes> frames_;
    bool streaming_;
    bool started_ = false;
    bool done_ = false;
    int start_delay_ = 0;
    size_t next_ = 0;
};

// Frames for a file sent in blocks of `size` from block 1.
inline std::vector<Bytes> frames_of(const Bytes& data, size_t size, bool crc, uint32_t first = 1) {
    std::vector<Bytes> out;
    for (size_t at = 0, n = first; at < data.size(); at += size, ++n)
        out.push_back(frame(
            uint32_t(n),
            Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + size))),
            crc, size));
    return out;
}

}  // namespace xfertest

namespace xfertest {

// A far end that follows a script: each step waits for one byte from us and
// answers it; other bytes are let pass.
class Dialogue {
  public:
    struct Step {
        uint8_t expect;
        Bytes send;
    };
    explicit Dialogue(std::vector<Step> steps) : steps_(std::move(steps)) {}
    Bytes feed(uint8_t b) {
        seen.push_back(b);
        if (next_ < steps_.size() && steps_[next_].expect == b) return steps_[next_++].send;
        return {};
    }
    bool finished() const { return next_ == steps_.size(); }
    Bytes seen;

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

// The header block of a batch: name, NUL, size text, NUL, zeros.
inline Bytes header(const std::string& name, const std::string& size_text, bool crc) {
    Bytes data(name.begin(), name.end());
    data.push_back(0);
    data.insert(data.end(), size_text.begin(), size_text.end());
    return frame(0, data, crc, data.size() > 128 ? 1024 : 128);
}

struct BatchFile {
    std::string header_name;
    std::string size_text;
    Bytes data;
};

// What a YMODEM batch sender says, file by file, then the empty header.
inline std::vector<Dialogue::Step> ymodem_script(const std::vector<BatchFile>& files,
                                                 bool crc = true) {
    const uint8_t request = crc ? 'C' : 0x15;
    std::vector<Dialogue::Step> s;
    for (const auto& f : files) {
        s.push_back({request, header(f.header_name, f.size_text, crc)});
        s.push_back({0x06, {}});
        std::vector<Bytes> frames = frames_of(f.data, 1024, crc);
        for (size_t i = 0; i < frames.size(); ++i)
            s.push_back({i == 0 ? request : uint8_t(0x06), frames[i]});
        s.push_back({frames.empty() ? request : uint8_t(0x06), {0x04}});
        s.push_back({0x06, {}});
    }
    s.push_back({request, header("", "", crc)});
    return s;
}

// The same for YMODEM-G: nothing is acknowledged but the EOTs.
inline std::vector<Dialogue::Step> ymodem_g_script(const std::vector<BatchFile>& files) {
    std::vector<Dialogue::Step> s;
    for (const auto& f : files) {
        s.push_back({'G', header(f.header_name, f.size_text, true)});
        Bytes all;
        for (auto& fr : frames_of(f.data, 1024, true)) all.insert(all.end(), fr.begin(), fr.end());
        all.push_back(0x04);
        s.push_back({'G', all});
        s.push_back({0x06, {}});
    }
    s.push_back({'G', header("", "", true)});
    return s;
}

}  // namespace xfertest
