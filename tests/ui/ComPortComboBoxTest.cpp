/*
 * Drives the port picker and the speed picker with no serial ports present: the port list, and for
 * gateways the address behind a port number, come from lambdas. Fill turns the numbers into
 * entries; SelectPort and GetPort then work with port numbers, not with positions in the list. The
 * pickers do not know each other here, so the last test itself carries GatewaySelected over to the
 * speed picker.
 */
#include "ui/ComPortComboBox.h"

#include <gtest/gtest.h>

#include <map>

TEST(ComPortComboBox, listsThePresentPortsInOrderOrBrak) {
    struct Case {
        std::vector<int> ports;
        QStringList entries;
        int port; // GetPort right after Fill
    };
    // GetPort is -1 in all three cases: filling selects no port, even when just one exists.
    // Without ports the list still has one entry, "Brak".
    const Case cases[] = {
        {{1, 3}, {"COM1", "COM3"}, -1},
        {{}, {"Brak"}, -1},
        {{16}, {"COM16"}, -1},
    };
    for (const auto& c : cases) {
        TComPortComboBox box(nullptr, [&] { return c.ports; });
        box.Fill();
        QStringList entries;
        for (int i = 0; i < box.count(); ++i)
            entries << box.itemText(i);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(box.GetPort(), c.port);
    }
}

TEST(ComPortComboBox, selectPortKeepsTheSelectionForUnknownPorts) {
    TComPortComboBox box(nullptr, [] { return std::vector<int>{1, 3}; });
    box.Fill();
    EXPECT_TRUE(box.SelectPort(3));
    EXPECT_EQ(box.GetPort(), 3);
    // Neither 17 nor 2 is in {1, 3}; the refused calls must leave 3 selected.
    EXPECT_FALSE(box.SelectPort(17));
    EXPECT_FALSE(box.SelectPort(2));
    EXPECT_EQ(box.GetPort(), 3);
}

TEST(BaudRateCB, fillSelects115200AndSelectSpeedOnlyListedOnes) {
    TbaudRateCB box;
    box.Fill();
    EXPECT_EQ(box.count(), 8);
    EXPECT_EQ(box.GetSpeed(), 115200);
    EXPECT_TRUE(box.SelectSpeed(9600));
    EXPECT_EQ(box.GetSpeed(), 9600);
    EXPECT_FALSE(box.SelectSpeed(230400));
    EXPECT_EQ(box.GetSpeed(), 9600);
}

// A gateway port shows its address; its number is the value, and the speed
// picker says the speed does not apply, keeping the stored one.
TEST(ComPortComboBox, gatewayPortsShowTheirAddressAndTheSpeedDoesNotApply) {
    const std::map<int, std::string> table = {
        {1, "/dev/ttyUSB0"}, {2, "rtu+tcp://10.0.4.21:4001"}, {3, "modbus+tcp://[fd00::7]:502"}};
    TComPortComboBox box(
        nullptr,
        [] {
            return std::vector<int>{1, 2, 3};
        },
        [&](int port) { return table.at(port); });
    box.Fill();
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    EXPECT_EQ(entries, (QStringList{"COM1", "COM2 (10.0.4.21:4001)", "COM3 ([fd00::7]:502)"}));
    TbaudRateCB speed;
    speed.Fill();
    ASSERT_TRUE(speed.SelectSpeed(19200));
    // The serial port comes last, so its pass shows the speed enabled again and both hints gone
    // after two gateways.
    for (const auto& [port, gateway] :
         {std::pair{2, true}, std::pair{3, true}, std::pair{1, false}}) {
        ASSERT_TRUE(box.SelectPort(port));
        EXPECT_EQ(box.GetPort(), port);
        EXPECT_EQ(box.GatewaySelected(), gateway);
        speed.SetGatewayPort(box.GatewaySelected());
        EXPECT_EQ(speed.isEnabled(), !gateway);
        EXPECT_EQ(speed.GetSpeed(), 19200);
        EXPECT_EQ(speed.toolTip().contains("Nie dotyczy portu sieciowego"), gateway);
        EXPECT_EQ(speed.accessibleDescription().contains("ustawia się w bramce"), gateway);
    }
    // Not in advanced mode the speed stays disabled, for every port.
    speed.SetEditable(false);
    // Port 1 is still selected, so it is SetEditable that disables the picker here.
    EXPECT_FALSE(speed.isEnabled());
}
