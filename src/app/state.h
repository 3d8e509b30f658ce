// The application's shared state, which lives for the whole run, and the
// constant tables that every screen uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/key_codes.h"
#include "runtime/screen.h"
#include "runtime/value.h"
#include "runtime/variables.h"

namespace app {

struct AppState {
    int nTermType = 2;
    int nPort = 0;
    int32_t nBaud = 2400;
    int nParity = 0;
    int nWordLen = 8;
    int nStopBits = 1;
    int nMaxRow = 24;
    int nBoard = 1;
    std::string cOpenCall;
    std::string cCloseCall;
    int nComOption = 0;
    bool lPortOpen = false;
    std::string cLastPhone = " ";
    std::string cLastName = " ";
    int nWaitSecs = 60;
    int nCallCount = 0;
    int nCursorStyle = 1;
    bool lXonXoff = false;
    bool lRtsCts = false;
    bool lDtrDsr = false;
    bool lCdFlow = false;
    std::string cFileName = std::string(46, ' ');
    int nXferDisplay = 0;
    uint8_t nNormAttr = 0x07;
    uint8_t nStatAttr = 0x70;
    std::string cStdColour;
    std::string cEmphColour;
    std::string cTitleColour;
    std::string cBrowseColour;
    char cRuleChar = char(205);
    // The screen under the auto-dialler, saved by the first call of a dial
    // series and put back at the series' end.
    std::optional<runtime::ScreenImage> dial_area;

    // The shared values under their names, as call texts name them.
    runtime::VariableTable variables() const;
    // Evaluates a call text with the state as it is now.
    runtime::Value evaluate(std::string_view call_text) const;
    // The open and close call texts of the current board.
    void set_board_calls();
    // Colours and attributes for a colour or a monochrome adapter.
    void set_colours(bool colour);
};

// Constant tables, 0-based here; the screens count them from 1.
inline constexpr std::array<std::string_view, 16> kPortNames = {
    "COM1 ", "COM2 ", "COM3 ", "COM4 ", "COM5 ", "COM6 ", "COM7 ", "COM8 ",
    "COM9 ", "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", "COM16"};
inline constexpr std::array<std::string_view, 18> kBaudTexts = {
    "    50", "    75", "   110", "   134", "   300", "   600", "  1200", "  1800", "  2000",
    "  2400", "  3600", "  4800", "  7200", "  9600", " 19200", " 38400", " 57600", "115200"};
// True for a speed of the table above.
bool is_listed_baud(int32_t baud);
inline constexpr std::array<std::string_view, 5> kParityNames = {"NONE ", "ODD  ", "EVEN ", "SPACE",
                                                                 "MARK "};
inline constexpr std::array<int, 5> kParityCodes = {0, 8, 24, 56, 40};
inline constexpr std::array<std::string_view, 3> kWordLengths = {"5", "7", "8"};
inline constexpr std::array<std::string_view, 2> kStopBits = {"1", "2"};
inline constexpr std::array<std::string_view, 4> kTermNames = {"TTY   ", "ANSI  ", "VT-100",
                                                               "VT-52 "};
inline constexpr std::array<std::string_view, 3> kBoardNames = {"Standard  ", "Ast 4 Port",
                                                                "Digi Board"};
inline constexpr std::array<int, 3> kPortsPerBoard = {8, 8, 16};
inline constexpr std::array<std::string_view, 3> kOpenCalls = {
    "PXOpenCom(nPort,4000,4000,nComOption)", "PXOpenAST(nPort,4000,4000,nComOption)",
    "PXOpenDig(nPort,4000,4000,nComOption)"};
inline constexpr std::array<std::string_view, 3> kCloseCalls = {
    "PXCloseCom(nPort,nComOption)", "PXCloseAST(nPort,nComOption)", "PXCloseDig(nPort,nComOption)"};

// The 32 exit keys handed to the terminal, in the order the main loop
// compares them.
inline constexpr std::array<uint16_t, 32> kExitKeys = {
    0x2E00, 0x4900, 0x5100, 0x1900, 0x2000, 0x3200, 0x8100, 0x7800, 0x7900, 0x7A00, 0x7B00,
    0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000, 0x1F00, 0x2300, 0x1500, 0x2960, 0x2C00, 0x1300,
    0x3000, 0x7100, 0x2100, 0x6B00, 0x2F00, 0x1200, 0x1700, 0x0001, 0x0001, 0x2D00};

namespace key = pc::key;

}  // namespace app
