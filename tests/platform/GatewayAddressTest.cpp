#include "platform/GatewayAddress.h"
#include "platform/PortTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Kind = TGatewayAddress::Kind;

struct AddressCase {
    const char* text;
    bool valid;
    Kind kind;
    const char* host;
    int port;
    const char* shown;
};

TEST(GatewayAddress, parsesWhatPortsConfNames) {
    const AddressCase cases[] = {
        {"rtu+tcp://192.168.10.21:4001", true, Kind::RtuOverTcp, "192.168.10.21", 4001,
         "192.168.10.21:4001"},
        {"modbus+tcp://bramka-linia2:502", true, Kind::ModbusTcp, "bramka-linia2", 502,
         "bramka-linia2:502"},
        {"modbus+tcp://[fd00::7]:502", true, Kind::ModbusTcp, "fd00::7", 502, "[fd00::7]:502"},
        {"rtu+tcp://127.0.0.1:65535", true, Kind::RtuOverTcp, "127.0.0.1", 65535,
         "127.0.0.1:65535"},
        {"/dev/ttyUSB0", false, {}, "", 0, ""},
        {"tcp://127.0.0.1:502", false, {}, "", 0, ""},
        {"rtu+tcp://127.0.0.1", false, {}, "", 0, ""},
        {"rtu+tcp://:502", false, {}, "", 0, ""},
        {"rtu+tcp://127.0.0.1:0", false, {}, "", 0, ""},
        {"rtu+tcp://127.0.0.1:65536", false, {}, "", 0, ""},
        {"rtu+tcp://127.0.0.1:50x", false, {}, "", 0, ""},
        {"modbus+tcp://fd00::7:502", false, {}, "", 0, ""},
        {"modbus+tcp://[fd00::7]502", false, {}, "", 0, ""},
        {"rtu+tcp://host/path:502", false, {}, "", 0, ""},
    };
    for (const AddressCase& c : cases) {
        const auto parsed = ParseGatewayAddress(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.text;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->HostPort(), c.shown) << c.text;
    }
}

// Gateways stand in ports.conf beside devices and are listed without being
// connected to.
TEST(GatewayAddress, portTableListsGatewaysAsPresent) {
    TempDir work;
    writeFile(work.file("ports.conf"), "COM1=rtu+tcp://192.0.2.1:4001\n"
                                       "COM2=" +
                                           work.file("missing-tty") +
                                           "\n"
                                           "COM3=modbus+tcp://192.0.2.2:502\n");
    TPortTable::Options options;
    options.workDir = work.path();
    const TPortTable table = TPortTable::Load(options);
    EXPECT_EQ(table.DevicePath(1), "rtu+tcp://192.0.2.1:4001");
    EXPECT_EQ(table.DevicePath(3), "modbus+tcp://192.0.2.2:502");
    EXPECT_EQ(table.PresentPorts(), (std::vector<int>{1, 3}));
}

} // namespace
