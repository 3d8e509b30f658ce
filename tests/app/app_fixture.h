// The program on a stepped machine with its two tables in a scratch
// directory that PXTERM names.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "runtime/dbf_file.h"
#include "runtime/runtime_fixture.h"
#include "runtime/table_test_support.h"
#include "support/scripted_line.h"
#include "term/state.h"

namespace testsupport {

// Settings record 1 as field, type, width and value, like the shipped table.
inline std::vector<std::pair<runtime::DbfField, std::string>> default_settings() {
    std::vector<std::pair<runtime::DbfField, std::string>> s = {
        {{"FNTERM", 'N', 1}, "2"},    {{"FNBOARD", 'N', 1}, "1"}, {{"FCMODEM", 'C', 40}, ""},
        {{"FNMAXROW", 'N', 2}, "24"}, {{"FNPORT", 'N', 2}, "0"},  {{"FNBAUD", 'N', 6}, "9600"},
        {{"FNPARITY", 'N', 2}, "24"}, {{"FNWORD", 'N', 1}, "7"},  {{"FNSTOP", 'N', 1}, "2"}};
    for (int i = 0; i <= 9; ++i) s.push_back({{"FNALT" + std::to_string(i), 'C', 50}, ""});
    const char* irq[] = {"4", "3", "5", "7", "5", "7", "5", "7"};
    const char* base[] = {"1016", "760", "1000", "744", "1000", "744", "1000", "744"};
    for (int i = 0; i < 8; ++i) s.push_back({{"FNIRQ" + std::to_string(i + 1), 'N', 2}, irq[i]});
    for (int i = 0; i < 8; ++i)
        s.push_back({{"FNBASEIO" + std::to_string(i + 1), 'N', 4}, base[i]});
    return s;
}

inline runtime::DbfDefinition directory_table(int entries = 3) {
    runtime::DbfDefinition d;
    d.fields = {{"FCTAG", 'C', 1},  {"FCNAME", 'C', 20},  {"FCPHONE", 'C', 22},
                {"FNBAUD", 'N', 6}, {"FNPARITY", 'N', 2}, {"FNWORD", 'N', 1},
                {"FNSTOP", 'N', 1}, {"FCMACROS", 'C', 10}};
    for (int i = 0; i < entries; ++i)
        d.rows.push_back(
            {" ", std::string(20, '.'), std::string(22, '.'), "2400", "0", "8", "1", ""});
    return d;
}

// COM1 carries a scripted line; COM3 and COM4 sit where the probe does not
// look, so it finds COM2 and COM1.
class AppTest : public RuntimeTest {
  protected:
    virtual pc::MachineConfig machine_config() {
        pc::MachineConfig c = stepped_config();
        c.com[0].line = line;
        return c;
    }
    void SetUp() override {
        boot(machine_config());
        runtime::key_clear();
        term::term_reset();
        setenv("PXTERM", dir.path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PXTERM");
        RuntimeTest::TearDown();
    }

    std::string settings_path() const { return dir.file("PXDeFalt.dbf"); }
    std::string directory_path() const { return dir.file("PXDial.dbf"); }

    // Writes both tables; `change` may edit or drop settings fields first.
    void make_tables(
        const std::function<void(std::vector<std::pair<runtime::DbfField, std::string>>&)>& change =
            {}) {
        auto fields = default_settings();
        if (change) change(fields);
        runtime::DbfDefinition d;
        d.rows.emplace_back();
        for (auto& [f, v] : fields) {
            d.fields.push_back(f);
            d.rows[0].push_back(v);
        }
        runtime::dbf_create(settings_path(), d);
        runtime::dbf_create(directory_path(), directory_table());
    }

    static void set(std::vector<std::pair<runtime::DbfField, std::string>>& fields,
                    const std::string& name, const std::string& value) {
        for (auto& [f, v] : fields)
            if (f.name == name) v = value;
    }

    // Runs fn at a moment of virtual time from now, while the program runs.
    void at_seconds(double seconds, std::function<void()> fn) {
        m().loop().schedule_after(int64_t(seconds * 1e9), std::move(fn));
    }

    // Runs fn every `seconds` of virtual time until stop_watching.
    void watch(double seconds, std::function<void()> fn) {
        watch_id_ = m().loop().schedule_after(int64_t(seconds * 1e9), [this, seconds, fn] {
            fn();
            watch(seconds, fn);
        });
    }
    void stop_watching() {
        if (watch_id_) m().loop().cancel(watch_id_);
        watch_id_ = 0;
    }

    // Keys pressed at moments of virtual time from now, each with what to
    // look at just before it (may be empty).
    struct Step {
        double at;
        std::function<void()> look;
        std::vector<uint16_t> keys;
    };
    void script(std::vector<Step> steps) {
        for (Step& s : steps)
            at_seconds(s.at, [this, look = std::move(s.look), keys = std::move(s.keys)] {
                if (look) look();
                for (uint16_t k : keys) m().keyboard().press(k);
            });
        // A program still running long after the script leaves anyway, so a
        // wrong screen fails the test instead of hanging it.
        at_seconds(steps.empty() ? 60 : steps.back().at + 60, [this] {
            ADD_FAILURE() << "the program outlived its script";
            force_exit();
        });
    }

    void force_exit() {
        for (uint16_t k : {uint16_t(0x011B), uint16_t(0x2D00), uint16_t(0x1559)})
            m().keyboard().press(k);
        at_seconds(1, [this] { force_exit(); });
    }

    ScratchDir dir;
    std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();

  private:
    uint64_t watch_id_ = 0;
};

}  // namespace testsupport
