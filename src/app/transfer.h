// File transfers from the terminal: PgUp sends, PgDn receives. The user
// picks a protocol, names a file (Alt-F lists them), confirms an overwrite,
// and the library's transfer call runs with the status display that
// nXferDisplay chooses; its result is shown when it ends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/state.h"

namespace app {

// One protocol of the menu, in menu order. The calls are call texts over
// the shared state, with cFileName holding the host path of the file.
struct Protocol {
    const char* prompt;  // in the protocol menu, all of one width
    const char* title;   // of the file-name box
    const char* send_call;
    const char* receive_call;
    // A batch: the sender names the files, so receiving asks for no name,
    // and sending takes a specification with wildcards.
    bool batch;
    bool ascii;  // no protocol: Esc ends it, with status line kind 2 meanwhile
};

inline constexpr std::array kProtocols = {
    Protocol{"XMODEM        ", " XMODEM ", "PXTXMODEM(nPort,cFileName)",
             "PXRXMODEM(nPort,cFileName)", false, false},
    Protocol{"YMODEM        ", " YMODEM ", "PXTYMODEM(nPort,cFileName)",
             "PXRYMODEM(nPort,cFileName)", false, false},
    Protocol{"YMODEM Batch  ", " YMODEM Batch ", "PXTYMODEMB(nPort,cFileName)", "PXRYMODEMB(nPort)",
             true, false},
    Protocol{"ASCII         ", " ASCII ", "PXTXASCII(nPort,cFileName,.T.)",
             "PXRXASCII(nPort,cFileName,.T.,-1)", false, true},
    Protocol{"1K-XMODEM     ", " 1K-XMODEM ", "PXTXMOD1K(nPort,cFileName)",
             "PXRXMOD1K(nPort,cFileName)", false, false},
    Protocol{"1K-XMODEM-G   ", " 1K-XMODEM-G ", "PXTXMOD1KG(nPort,cFileName)",
             "PXRXMOD1KG(nPort,cFileName)", false, false},
    Protocol{"YMODEM-G Batch", " YMODEM-G Batch ", "PXTYMODGB(nPort,cFileName)",
             "PXRYMODGB(nPort,\"\")", true, false},
    Protocol{"ZMODEM        ", " ZMODEM ", "PXTZMODEM(nPort,cFileName)", "PXRZMODEM(nPort)", true,
             false},
};

// ZMODEM's number in the menu: the far end can start it by itself.
constexpr int kZmodem = 8;
static_assert(std::string_view(kProtocols[kZmodem - 1].title) == " ZMODEM ");

// The result of a transfer screen that started no transfer.
constexpr int kNoTransfer = 1;

// The protocol menu in a box from (top, left): the protocol's number, 0 for Esc.
int TRANSFEROP(const AppState& s, int top, int left);

// One transfer in the direction that the key gives (PgUp sends, PgDn
// receives) with protocol 1 to kProtocols.size(), its name box from
// (top, left). The transfer's result code, or kNoTransfer.
int FILETRANSF(AppState& s, int top, int left, uint16_t direction, int protocol);

// PgUp and PgDn in the terminal: the protocol menu, then the transfer.
void transfer_from_terminal(AppState& s, uint16_t direction);

// The far end started a ZMODEM session in the terminal (the terminal
// call's code, codes/terminal_codes.h): its sender's start begins our
// receive at once, its receiver's asks for the files to send, and cancels
// the far end's receive when none are given. False for any other code.
bool zmodem_from_terminal(AppState& s, uint16_t code);

// The status displays' frame, text and graph colours on a colour adapter.
void set_transfer_colours(const AppState& s);

}  // namespace app
