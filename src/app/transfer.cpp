#include "app/transfer.h"

#include <string_view>
#include <vector>

#include "api/registry.h"
#include "app/file_dir.h"
#include "app/screens.h"
#include "codes/result_codes.h"
#include "codes/terminal_codes.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/file_search.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/screen.h"

namespace app {

using runtime::screen;
using runtime::Value;

namespace {

constexpr std::string_view kNamePrompt = "Enter File Name : ";
constexpr std::string_view kOverwritePrompt = "File Exists, Overwrite (Y/N) ";
constexpr std::string_view kNoSuchFile = "File Does Not Exists";
constexpr int kNoSuchFileTicks = 36;
constexpr int kNameBoxWidth = 67;
// Eight CANs end a ZMODEM session at the far end; the backspaces take them
// off a command line that was there instead.
const std::string kZmodemCancel = std::string(8, '\x18') + std::string(10, '\b');

void set_trans(int option, int value) {
    api::call("PXSETTRANS", {Value::integer(int16_t(option)), Value::integer(int16_t(value))});
}

// A specification for a batch send names files when any matches; any other
// name must be a file itself.
bool can_send(const std::string& path, bool batch) {
    if (batch && path.find_first_of("*?") != std::string::npos)
        return !runtime::find_files(path).empty();
    return runtime::file_exists(path);
}

// The file-name box until there is a file to transfer (true), or Esc or a
// blank name (false).
bool ask_file_name(AppState& s, const Protocol& p, int top, int left, bool sending) {
    runtime::Screen& scr = screen();
    const uint8_t emphasis = standard_attr(s.cEmphColour);
    std::string overwrite = "N";
    for (;;) {
        BOX(s, top, left, top + 3, left + kNameBoxWidth, p.title);
        scr.put(top + 3, left + 49, " Alt-F Directory ", emphasis);
        scr.say(top + 1, left + 1, kNamePrompt);
        std::vector<runtime::EditField> fields{
            file_name_field(s, top + 1, left + 1 + int(kNamePrompt.size()))};
        scr.set_cursor(s.nCursorStyle);
        if (runtime::edit_fields(fields) == runtime::EditEnd::Escaped) return false;
        const std::string path = host_path(runtime::trim(s.cFileName));
        if (path.empty()) return false;
        if (sending) {
            if (can_send(path, p.batch)) return true;
            scr.put(top + 2, left + 1, kNoSuchFile, emphasis);
            api::call("PXWAIT", {Value::integer(kNoSuchFileTicks)});
            scr.say(top + 2, left + 1, std::string(kNoSuchFile.size(), ' '));
            s.cFileName = std::string(kFileNameWidth, ' ');
            continue;
        }
        if (!runtime::file_exists(path)) return true;
        scr.put(top + 2, left + 1, kOverwritePrompt, emphasis);
        overwrite = ask_yes_no(s, top + 2, left + 1 + int(kOverwritePrompt.size()), overwrite);
        // The answer is for the name it was asked about; Alt-F in the
        // answer's field may have put another one in meanwhile.
        if (overwrite == "Y" && host_path(runtime::trim(s.cFileName)) == path) return true;
    }
}

// The status display that nXferDisplay chooses: 1 the box, 2 the line on
// the status row, 3 none but a word on the status row, 0 the box as it is.
void choose_display(const AppState& s, bool sending) {
    switch (s.nXferDisplay) {
        case 1:
            set_trans(3, 1);
            set_trans(4, s.nNormAttr);
            set_trans(5, s.nNormAttr);
            set_trans(7, 8);
            break;
        case 2:
            set_trans(3, 2);
            set_trans(4, s.nStatAttr);
            set_trans(5, s.nStatAttr);
            set_trans(7, s.nMaxRow);
            break;
        case 3:
            set_trans(3, 0);
            screen().put(s.nMaxRow, 1, sending ? "Sending       " : "Receiving     ", s.nStatAttr);
            screen().set_cursor(runtime::kCursorNone);
            break;
        default:
            set_trans(3, 1);
            break;
    }
}

int run_transfer(AppState& s, const Protocol& p, bool sending) {
    choose_display(s, sending);
    if (p.ascii) {
        api::call("PXSETTERM", {Value::integer(0), Value::integer(int16_t(runtime::key::kEsc))});
        DISPLAYBAR(s, 2);
    }
    screen().set_cursor(runtime::kCursorNone);
    const Value result = s.evaluate(sending ? p.send_call : p.receive_call);
    screen().set_cursor(s.nCursorStyle);
    // A port that is not open gives no result: nothing went over the line,
    // which must not read as success.
    return result.is_nil() ? int(codes::PXCINVALIDPORT) : result.as_integer();
}

}  // namespace

int TRANSFEROP(const AppState& s, int top, int left) {
    runtime::Routine routine("TRANSFEROP");
    runtime::Screen& scr = screen();
    const int bottom = top + int(kProtocols.size()) + 1, right = left + 15;
    auto saved = scr.save(top, left, bottom, right);
    BOX(s, top, left, bottom, right, " Protocols ");
    std::vector<runtime::MenuPrompt> prompts;
    for (size_t i = 0; i < kProtocols.size(); ++i)
        prompts.push_back({top + 1 + int(i), left + 1, kProtocols[i].prompt, {}});
    const int choice = runtime::menu_to(prompts);
    scr.restore(saved);
    return choice;
}

int FILETRANSF(AppState& s, int top, int left, uint16_t direction, int protocol) {
    runtime::Routine routine("FILETRANSF");
    if (protocol < 1 || protocol > int(kProtocols.size())) return kNoTransfer;
    const Protocol& p = kProtocols[size_t(protocol - 1)];
    const bool sending = direction == runtime::key::kPgUp;
    runtime::Screen& scr = screen();

    s.cFileName = std::string(kFileNameWidth, ' ');
    auto saved = scr.save(top, left, top + 3, left + kNameBoxWidth);
    const bool proceed = (!sending && p.batch) || ask_file_name(s, p, top, left, sending);
    scr.restore(saved);
    s.cFileName = host_path(runtime::trim(s.cFileName));

    const int result = proceed ? run_transfer(s, p, sending) : kNoTransfer;
    runtime::key_clear();
    if (result != kNoTransfer) {
        const Value text =
            api::call("PXERRTOTXT", {Value::integer(int16_t(result)), Value::integer(0)});
        ERRORTONEO(s, "Last Message -> " + text.as_string(), 3, " Transfer Status ");
    }
    DISPLAYBAR(s, 1);
    return result;
}

void transfer_from_terminal(AppState& s, uint16_t direction) {
    const int protocol = TRANSFEROP(s, 10, 10);
    if (protocol != 0) FILETRANSF(s, 0, 5, direction, protocol);
}

bool zmodem_from_terminal(AppState& s, uint16_t code) {
    if (code == codes::kTermZmodemReceive) {
        FILETRANSF(s, 0, 5, runtime::key::kPgDn, kZmodem);
        return true;
    }
    if (code != codes::kTermZmodemSend) return false;
    // An rz that gets no files asks again every few seconds for a minute or
    // more; declined, it is told so with ZMODEM's cancel.
    if (FILETRANSF(s, 0, 5, runtime::key::kPgUp, kZmodem) == kNoTransfer)
        api::call("PXTXSTRING", {Value::integer(int16_t(s.nPort)), Value::string(kZmodemCancel)});
    return true;
}

void set_transfer_colours(const AppState& s) {
    set_trans(4, s.nNormAttr);
    set_trans(5, s.nNormAttr);
    const Value graph = api::call("PXBLDATRIB", {Value::integer(1), Value::integer(3)});
    set_trans(6, graph.as_integer());
}

}  // namespace app
