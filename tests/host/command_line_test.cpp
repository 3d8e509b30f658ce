#include "host/command_line.h"

#include <gtest/gtest.h>

namespace {

using host::parse_command_line;

TEST(CommandLineTest, DefaultsAndEveryOption) {
    auto d = parse_command_line({});
    ASSERT_TRUE(d.options);
    EXPECT_EQ(d.options->com[0], "modem");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(d.options->com[i], "none");
    EXPECT_EQ(d.options->bus, pc::BusType::Isa);
    EXPECT_EQ(d.options->adapter, pc::Adapter::Vga);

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
    EXPECT_TRUE(parse_command_line({"--help"}).options->help);
    EXPECT_TRUE(parse_command_line({"--version"}).options->version);
}

TEST(CommandLineTest, BadArgumentsGiveAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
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
         }) {
        auto p = parse_command_line(c.args);
        EXPECT_FALSE(p.options) << c.args[0];
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionAndLineKind) {
    std::string help = host::usage_text();
    for (const char* word :
         {"--com1", "--com8", "--bus", "--adapter", "--baud-emulation", "--clock-scale",
          "--modem-listen", "--help", "--version", "none", "loopback", "modem", "exec:CMD",
          "tty:PATH", "tcp:HOST:PORT", "telnet:HOST:PORT", "socket:PATH", "socket:listen:PATH"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
