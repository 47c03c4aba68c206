/*
 * Checks the port and baud-rate boxes without hardware: a callback supplies the port numbers, Fill
 * turns them into entries, and the Select and Get methods translate between numbers and the
 * current choice.
 */
#include "ui/ComPortComboBox.h"

#include <gtest/gtest.h>

TEST(ComPortComboBox, listsThePresentPortsInOrderOrBrak) {
    struct Case {
        std::vector<int> ports;
        QStringList entries;
        int port; // GetPort right after Fill
    };
    // Fill chooses no port, so GetPort gives -1 even when ports are listed; an empty list shows
    // the single entry "Brak".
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
    // A refused port, 17 or the gap at 2, leaves COM3 selected.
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
    // Not among the eight listed speeds, so 9600 stays.
    EXPECT_FALSE(box.SelectSpeed(230400));
    EXPECT_EQ(box.GetSpeed(), 9600);
}
