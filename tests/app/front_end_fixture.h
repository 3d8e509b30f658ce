// The transfer and file-directory screens on a stepped machine: the shared
// state as start-up leaves it on a colour adapter, COM1 open on a scripted
// line, Alt-F bound to the file directory, and a scratch directory as the
// current one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "api/registry.h"
#include "app/app_fixture.h"
#include "app/file_dir.h"
#include "app/state.h"
#include "app/transfer.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace testsupport {

class FrontEndTest : public AppTest {
  protected:
    // F1: bound by the tests to look at a screen while it waits for a key.
    static constexpr uint16_t kPeek = 0x3B00;

    void SetUp() override {
        AppTest::SetUp();
        s.set_colours(true);
        s.set_board_calls();
        runtime::screen().set_colour(s.cStdColour);
        set_transfer_colours(s);
        using runtime::Value;
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000),
                                          Value::long_(0)}),
                  Value::integer(0));
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        file_key_.emplace(s);
    }
    void TearDown() override {
        file_key_.reset();
        runtime::set_key(kPeek, {});
        api::call("PXCLOSECOM", {runtime::Value::integer(0), runtime::Value::integer(0)});
        std::filesystem::current_path(old_cwd_);
        AppTest::TearDown();
    }

    // Runs `look` each time a screen reads kPeek.
    void peek(std::function<void()> look) { runtime::set_key(kPeek, std::move(look)); }

    // The keys of a text, as typed.
    static std::vector<uint16_t> keys_of(const std::string& text) {
        std::vector<uint16_t> keys;
        for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
        return keys;
    }

    app::AppState s;

  private:
    std::filesystem::path old_cwd_;
    std::optional<app::FileDirectoryKey> file_key_;
};

}  // namespace testsupport
