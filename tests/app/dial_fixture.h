// The program on the stepped machine with a scripted Hayes modem on COM1:
// it answers each dial command with the responses the test gives for that
// number, goes online on CONNECT and back to commands on "+++", while the
// test plays its steps, each when the screen or the line is ready for it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "runtime/work_areas.h"

namespace testsupport {

class DialTest : public AppTest {
  protected:
    struct Entry {
        std::string name;
        std::string phone;
        std::string macros;
        bool tagged = false;
    };

    // The settings and a directory of `entries` erased entries; then the
    // given ones from record 1 on.
    void make_directory(
        int entries, const std::vector<Entry>& given,
        const std::function<void(std::vector<std::pair<runtime::DbfField, std::string>>&)>&
            settings = {}) {
        make_tables(settings);
        runtime::dbf_create(directory_path(), directory_table(entries));
        runtime::WorkAreas areas;
        runtime::Table& t = areas.use(1, directory_path(), "PXDial");
        for (size_t i = 0; i < given.size(); ++i) {
            t.go_to(uint32_t(i + 1));
            t.put("FCNAME", runtime::Value::string(given[i].name));
            t.put("FCPHONE", runtime::Value::string(given[i].phone));
            t.put("FCMACROS", runtime::Value::string(given[i].macros));
            t.put("FCTAG", runtime::Value::string(given[i].tagged ? "\x10" : " "));
        }
    }

    // A step: `act` runs at the first look (every 50 ms of virtual time)
    // at which `ready` holds, and no sooner than a look after the step
    // before it.
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // Runs the program through the steps and leaves it with Alt-X.
    app::RunResult play(std::vector<Step> steps) {
        steps.push_back({"leave", in_terminal(), [this] { press({0x2D00, 'y'}); }});
        size_t next = 0;
        watch(0.05, [this, &steps, &next] {
            modem();
            if (next < steps.size() && steps[next].ready()) steps[next++].act();
        });
        at_seconds(900, [this, &steps, &next] {
            ADD_FAILURE() << "waited in vain for: "
                          << (next < steps.size() ? steps[next].what : "the end") << "\n"
                          << screen_text() << "sent: " << testing::PrintToString(sent)
                          << " dialled " << dialled.size();
            force_exit();
        });
        app::RunResult r = app::run();
        stop_watching();
        EXPECT_EQ(next, steps.size()) << "the program ended before its steps";
        return r;
    }

    void press(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) m().keyboard().press(k);
    }
    static std::vector<uint16_t> typed(const std::string& text) {
        return {text.begin(), text.end()};
    }

    bool shows(const std::string& text) const {
        return screen_text().find(text) != std::string::npos;
    }
    std::string screen_text() const {
        std::string s;
        for (int r = 0; r < 25; ++r) s += text_at(r, 0, 80) + "\n";
        return s;
    }
    std::function<bool()> showing(const std::string& text) const {
        return [this, text] { return shows(text); };
    }
    // The terminal is up with no screen of the program over it.
    std::function<bool()> in_terminal() const {
        return [this] {
            return shows("Alt-Z FOR HELP") && !shows("Dialing Directory") &&
                   !shows("Press Any Key") && !shows("Re-Dial") && !shows(" Error ");
        };
    }
    static std::function<bool()> now() {
        return [] { return true; };
    }
    // The title screens, then the terminal.
    std::vector<Step> start() {
        return {{"title", showing("Press Any Key To Continue"), [this] { press({0x3920}); }}};
    }

    // A field of a directory entry as stored, read while the program holds
    // the table (its record pointer does not move).
    std::string stored(uint32_t record, const std::string& field) const {
        const runtime::DbfFile& f = runtime::tables().alias("PXDial").file();
        const runtime::DbfField* d = f.field(field);
        return f.read_record(record).substr(d->offset, d->width);
    }

    // What the scripted modem answers to "ATDT" + number, one response per
    // dial (the last one again for further dials); no answer at all when
    // the number is not here.
    std::map<std::string, std::vector<std::string>> answers;
    // Every byte the program sent, and the numbers dialled in order.
    std::string sent;
    std::vector<std::string> dialled;
    bool online = false;

  private:
    void modem() {
        const std::string fresh = line->take_sent();
        sent += fresh;
        for (char c : fresh) {
            if (online) {
                escape_ = c == '+' ? escape_ + 1 : 0;
                if (escape_ == 3) online = false;
                continue;
            }
            if (c != '\r') {
                command_ += c;
                continue;
            }
            const std::string command = std::exchange(command_, {});
            if (command.rfind("ATDT", 0) != 0) continue;
            const std::string number = command.substr(4);
            dialled.push_back(number);
            auto it = answers.find(number);
            if (it == answers.end() || it->second.empty()) continue;
            const size_t n = size_t(std::count(dialled.begin(), dialled.end(), number)) - 1;
            const std::string& response = it->second[std::min(n, it->second.size() - 1)];
            line->send("\r\n" + response + "\r\n");
            online = response.rfind("CONNECT", 0) == 0;
            escape_ = 0;
        }
    }

    std::string command_;
    int escape_ = 0;
};

}  // namespace testsupport
