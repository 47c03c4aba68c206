/*
 * Checks how a port table is built, either by scanning a device directory or from a ports.conf
 * file in the work directory. The fixture puts both directories in temporary folders and replaces
 * the UART check with a name test, so the results don't depend on the machine's own ports. A
 * fixture test creates its files first and then calls Load, which finds them through the shared
 * options.
 */
#include "platform/PortTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PortTableTest : public ::testing::Test {
protected:
    PortTableTest() {
        std::filesystem::create_directory(dev.path() + "/dev");
        options.devDir = dev.path() + "/dev";
        options.workDir = work.path();
        // Only ttyS1 and ttyS10 pass, so a scan must leave out ttyS0 and ttyS2 although their
        // files exist.
        options.isRealUart = [](const std::filesystem::path& p) {
            return p.filename() == "ttyS1" || p.filename() == "ttyS10";
        };
    }

    void makeDevices(std::initializer_list<const char*> names) {
        for (const char* name : names)
            writeFile(dev.path() + "/dev/" + name, "");
    }
    std::string devPath(const char* name) const { return dev.path() + "/dev/" + name; }

    TempDir dev;
    TempDir work;
    TPortTable::Options options;
};

TEST_F(PortTableTest, listsUsbThenAcmThenRealUartsInNaturalOrder) {
    // Numbers compare by value, so ttyUSB2 precedes ttyUSB10. ttyUSB, ttyUSBx and ttyACM1a have no
    // purely numeric ending and get no port.
    makeDevices({"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSBx",
                 "ttyUSB", "tty0", "ttyACM1a"});
    const TPortTable table = TPortTable::Load(options);
    EXPECT_FALSE(table.FromFile());
    const std::map<int, std::string> expected = {
        {1, devPath("ttyUSB2")}, {2, devPath("ttyUSB10")}, {3, devPath("ttyACM0")},
        {4, devPath("ttyS1")},   {5, devPath("ttyS10")},
    };
    EXPECT_EQ(table.Entries(), expected);
    EXPECT_EQ(table.DevicePath(2), devPath("ttyUSB10"));
    EXPECT_EQ(table.DevicePath(6), "");
}

TEST_F(PortTableTest, numbersNoMoreThanSixteenPorts) {
    for (int i = 0; i < 20; ++i)
        writeFile(devPath("ttyUSB") + std::to_string(i), "");
    const TPortTable table = TPortTable::Load(options);
    ASSERT_EQ(table.Entries().size(), 16U);
    // Ports count from 1, so port 16 is the device numbered 15.
    EXPECT_EQ(table.DevicePath(16), devPath("ttyUSB15"));
}

TEST_F(PortTableTest, portsConfReplacesTheScan) {
    makeDevices({"ttyUSB0"});
    // Port numbers outside 1 to 16 and empty paths are dropped, and the later COM3 line wins.
    writeFile(work.file("ports.conf"),
              "# test line\nCOM3=/tmp/pty-a\n\n  com12 = /dev/pts/7  \n"
              "COM0=/x\nCOM17=/y\nCOMx=/z\nCOM4=\nnonsense\nCOM3=/tmp/pty-b\n");
    const TPortTable table = TPortTable::Load(options);
    EXPECT_TRUE(table.FromFile());
    const std::map<int, std::string> expected = {{3, "/tmp/pty-b"}, {12, "/dev/pts/7"}};
    EXPECT_EQ(table.Entries(), expected);
}

TEST_F(PortTableTest, presentPortsAreThoseWhoseDeviceExists) {
    makeDevices({"ttyUSB0", "ttyUSB1"});
    writeFile(work.file("ports.conf"), "COM1=" + devPath("ttyUSB0") + "\nCOM2=" + devPath("gone") +
                                           "\nCOM3=" + devPath("ttyUSB1") + "\n");
    EXPECT_EQ(TPortTable::Load(options).PresentPorts(), (std::vector<int>{1, 3}));
}

TEST(PortTablePresence, existingDevicesCountEvenWithoutRights) {
    TempDir dir;
    writeFile(dir.file("locked"), "");
    ::chmod(dir.file("locked").c_str(), 0);
    EXPECT_TRUE(TPortTable::IsPresent(dir.file("locked")));
    EXPECT_FALSE(TPortTable::IsPresent(dir.file("missing")));
    // /dev/null is no directory, so this lookup fails differently from a missing name, yet still
    // means absent.
    EXPECT_FALSE(TPortTable::IsPresent("/dev/null/x"));
}

TEST(PortTableUart, plainFileIsNoUart) {
    TempDir dir;
    writeFile(dir.file("ttyS77"), "");
    EXPECT_FALSE(TPortTable::IsRealUart(dir.file("ttyS77")));
}

} // namespace
