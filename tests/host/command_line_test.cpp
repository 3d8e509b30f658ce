/*
 * Feeds argument lists to the parser and checks the outcome: either a filled set of options or an
 * error text. The successful cases read the options back as stored, with port numbers turned into
 * indexes from 0 and words turned into codes. The failing cases look for a telling part of the
 * message, including errors that arise only from two options together. The usage text is checked
 * separately, against a list of words it has to contain. No machine is started, so the tests share
 * no state.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

namespace {

using host::parse_command_line;

TEST(CommandLineTest, DefaultsAndEveryOption) {
    auto d = parse_command_line({});
    ASSERT_TRUE(d.options);
    // Index 0 is COM1. Without arguments it gets the modem and the other seven ports get nothing.
    EXPECT_EQ(d.options->com[0], "modem");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(d.options->com[i], "none");
    EXPECT_EQ(d.options->bus, pc::BusType::Isa);
    EXPECT_EQ(d.options->adapter, pc::Adapter::Vga);

    // Values come in both accepted forms, as the next argument and after an equals sign. The
    // socket spec has colons of its own and must arrive whole, and COM1 is given twice to settle
    // which one wins.
    auto p = parse_command_line({"--com1", "exec:cat -u", "--com8=socket:listen:/tmp/x", "--bus",
                                 "mca", "--adapter=mda", "--baud-emulation", "--clock-scale", "20",
                                 "--modem-listen", "127.0.0.1:2323", "--com1", "loopback"});
    ASSERT_TRUE(p.options) << p.error;
    const host::CommandLine& c = *p.options;
    EXPECT_EQ(c.com[0], "loopback");  // the last one given counts
    EXPECT_EQ(c.com[7], "socket:listen:/tmp/x");
    EXPECT_EQ(c.bus, pc::BusType::MicroChannel);
    EXPECT_EQ(c.adapter, pc::Adapter::Mda);
    EXPECT_TRUE(c.baud_emulation);
    EXPECT_DOUBLE_EQ(c.clock_scale, 20.0);
    EXPECT_EQ(c.modem_listen, "127.0.0.1:2323");
    // No run-time line option was given, so there is no port to start on and initialisation is
    // left on.
    EXPECT_FALSE(c.port);
    EXPECT_FALSE(c.no_init);
    // Asking for help or the version is a successful parse that sets a flag. The caller has to
    // look at the flag before it starts anything.
    EXPECT_TRUE(parse_command_line({"--help"}).options->help);
    EXPECT_TRUE(parse_command_line({"-h"}).options->help);
    EXPECT_TRUE(parse_command_line({"--version"}).options->version);
}

TEST(CommandLineTest, BoardPortsAndTheMicroChannelAdapter) {
    auto d = parse_command_line({});
    for (const std::string& spec : d.options->ast) EXPECT_EQ(spec, "");
    for (const std::string& spec : d.options->digi) EXPECT_EQ(spec, "");
    EXPECT_EQ(d.options->digi_adapter.id, 0x6FE5);
    EXPECT_EQ(d.options->digi_adapter.ports, 8);

    // Board ports count from 1 on the command line and from 0 in the arrays, so ast8 lands in
    // element 7, digi17 in 16 and digi32 in 31.
    auto p = parse_command_line(
        {"--ast1", "loopback", "--ast8=none", "--digi17", "exec:cat", "--digi32", "modem"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->ast[0], "loopback");
    EXPECT_EQ(p.options->ast[7], "none");
    EXPECT_EQ(p.options->digi[16], "exec:cat");
    EXPECT_EQ(p.options->digi[31], "modem");

    struct Adapter {
        const char* text;
        uint16_t id;
        int ports;
    };
    // The id is hexadecimal in either case. Without a port count 6fe4 means 16 ports and 6fe5
    // means 8, and a count may also be written out after a colon when it fits the adapter.
    for (const Adapter& a : {Adapter{"6fe4", 0x6FE4, 16}, Adapter{"6FE5", 0x6FE5, 8},
                             Adapter{"6fe6:4", 0x6FE6, 4}, Adapter{"6fe5:8", 0x6FE5, 8}}) {
        // Port 28 is the highest that seven adapters of 4 ports reach (7 x 4), so this line is
        // accepted for every adapter in the list. The error test takes port 29, one further. The
        // Micro Channel bus has to be named too, as the adapter option is refused without it.
        auto q = parse_command_line({"--bus", "mca", "--digi-adapter", a.text, "--digi28", "none"});
        ASSERT_TRUE(q.options) << a.text << ": " << q.error;
        EXPECT_EQ(q.options->digi_adapter.id, a.id) << a.text;
        EXPECT_EQ(q.options->digi_adapter.ports, a.ports) << a.text;
    }
}

TEST(CommandLineTest, RunTimeLineOptions) {
    auto p = parse_command_line({"--port", "com2", "--baud=9600", "--parity", "e", "--data-bits",
                                 "7", "--stop-bits", "2", "--emulation", "vt52", "--flow", "rtscts",
                                 "--no-init"});
    ASSERT_TRUE(p.options) << p.error;
    const host::CommandLine& c = *p.options;
    // COM2 is stored as 1, counted from 0, and the name is accepted in lower case.
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 9600);
    // The letter was given in lower case and is stored in upper case.
    EXPECT_EQ(c.parity, 'E');
    EXPECT_EQ(c.data_bits, 7);
    EXPECT_EQ(c.stop_bits, 2);
    EXPECT_EQ(c.emulation, 4);
    EXPECT_EQ(c.flow, host::CommandLine::Flow::RtsCts);
    EXPECT_TRUE(c.no_init);
    // The COM prefix may be left out. Number 16 is the last port and is stored as 15.
    EXPECT_EQ(parse_command_line({"--port", "16"}).options->port, 15);
    EXPECT_EQ(parse_command_line({"--flow", "none"}).options->flow, host::CommandLine::Flow::None);
}

// Every case must give no options at all, so a caller never sees a half-filled set, together with
// a message containing the text beside it.
TEST(CommandLineTest, BadArgumentsGiveAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // An equals sign with nothing after it counts as a missing value. The clock scale is tried
    // with nan because comparisons with it are false, so a plain test for zero or less would let
    // it through. The twenty-digit baud rate does not fit in 64 bits. Digi port numbers may not
    // have a leading zero. The adapter without a bus and port 29 on 4-port adapters are wrong only
    // in combination with other settings.
    for (const Case& c : std::vector<Case>{
             {{"--com9", "none"}, "unknown option --com9"},
             {{"--com1"}, "--com1 needs a line spec"},
             {{"--com2="}, "--com2 needs a line spec"},
             {{"--bus", "eisa"}, "--bus takes isa or mca"},
             {{"--adapter"}, "--adapter takes"},
             {{"--clock-scale", "0"}, "positive number"},
             {{"--clock-scale", "fast"}, "positive number"},
             {{"--clock-scale", "nan"}, "positive number"},
             {{"--modem-listen", "2323"}, "HOST:PORT"},
             {{"--modem-listen", "h:99999"}, "HOST:PORT"},
             {{"--help=yes"}, "unknown option"},
             {{"stray"}, "unknown option stray"},
             {{"--ast9", "none"}, "unknown option --ast9"},
             {{"--ast0", "none"}, "unknown option --ast0"},
             {{"--digi33", "none"}, "unknown option --digi33"},
             {{"--digi01", "none"}, "unknown option --digi01"},
             {{"--ast2"}, "--ast2 needs a line spec"},
             {{"--digi5="}, "--digi5 needs a line spec"},
             {{"--digi-adapter", "6fe7"}, "--digi-adapter takes"},
             {{"--digi-adapter", "6fe4:8"}, "--digi-adapter takes"},
             {{"--digi-adapter", "6fe5:16"}, "--digi-adapter takes"},
             {{"--digi-adapter", "6fe5"}, "--digi-adapter needs --bus mca"},
             {{"--bus", "mca", "--digi-adapter", "6fe6:4", "--digi29", "none"},
              "--digi29: seven adapters of 4 ports hold ports 1-28"},
             {{"--port", "COM0"}, "--port takes COM1 to COM16"},
             {{"--port", "COM17"}, "--port takes"},
             {{"--port", "LPT1"}, "--port takes"},
             {{"--baud", "fast"}, "--baud takes"},
             {{"--baud", "-9600"}, "--baud takes"},
             {{"--baud", "99999999999999999999"}, "--baud takes"},
             {{"--parity", "x"}, "--parity takes n, o, e, s or m"},
             {{"--data-bits", "6"}, "--data-bits takes 5, 7 or 8"},
             {{"--stop-bits", "3"}, "--stop-bits takes 1 or 2"},
             {{"--emulation", "vt220"}, "--emulation takes tty, ansi, vt100 or vt52"},
             {{"--flow", "dtrdsr"}, "--flow takes rtscts, xonxoff or none"},
             {{"--no-init=1"}, "unknown option"},
         }) {
        auto p = parse_command_line(c.args);
        EXPECT_FALSE(p.options) << c.args[0];
        // Only part of the message is compared, so the wording around it can change. The whole
        // message is printed on failure.
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionAndLineKind) {
    std::string help = host::usage_text();
    // The list is kept by hand: a new option or line kind is covered only when its word is added
    // here as well as to the usage text.
    for (const char* word : {"--com1",
                             "--com8",
                             "--ast1",
                             "--ast8",
                             "--digi1",
                             "--digi32",
                             "--digi-adapter",
                             "6fe4",
                             "6fe5",
                             "6fe6",
                             "--bus",
                             "--adapter",
                             "--baud-emulation",
                             "--clock-scale",
                             "--modem-listen",
                             "-h, --help",
                             "--version",
                             "none",
                             "loopback",
                             "modem",
                             "exec:CMD",
                             "tty:PATH",
                             "tcp:HOST:PORT",
                             "telnet:HOST:PORT",
                             "socket:PATH",
                             "socket:listen:PATH",
                             "--port",
                             "--baud",
                             "--parity",
                             "--data-bits",
                             "--stop-bits",
                             "--emulation",
                             "--flow",
                             "--no-init",
                             "Alt-Z",
                             "Alt-X",
                             "PXTERM",
                             "~/.config/corvana",
                             "Exit status"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
