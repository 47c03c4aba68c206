// The machine's default settings files in /etc/vintra-soft/ are used only
// where an installation has none of its own, and only when they hold a
// setting.
#include "platform/SystemConfig.h"
#include "platform/PortTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(SystemConfig, ownFileFirstThenASharedOneWithASetting) {
    // An own file wins by existing, even when empty, while a shared one needs a line that is
    // neither blank nor a comment. The row with "  # more" shows that an indented comment is still
    // a comment.
    const struct {
        const char* name;
        const char* own;    // nullptr: no file
        const char* shared; // nullptr: no file
        // Also false when neither file exists: the result is then the own file's path, although
        // nothing is there.
        bool sharedChosen;
    } cases[] = {
        {"own file wins", "COM1=/dev/a\n", "COM1=/dev/b\n", false},
        {"an empty own file wins too", "", "COM1=/dev/b\n", false},
        {"shared with a setting", nullptr, "# defaults\nCOM2=/dev/b\n", true},
        {"shared with comments only", nullptr, "# COM1=/dev/ttyUSB0\n\n  # more\n", false},
        {"neither", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        TempDir etc;
        // Tests the pointer and not the text, so "" still creates the empty file the second row
        // needs.
        if (c.own)
            std::ofstream(work.file("ports.conf")) << c.own;
        if (c.shared)
            std::ofstream(etc.file("ports.conf")) << c.shared;
        const auto chosen = ConfigFileFor(work.path(), "ports.conf", etc.path());
        EXPECT_EQ(chosen, std::filesystem::path(c.sharedChosen ? etc.file("ports.conf")
                                                               : work.file("ports.conf")));
    }
}

// Nothing is written to the work directory, so Load has to take the shared file, where COM3
// becomes port number 3.
TEST(SystemConfig, portTableReadsTheSharedDefaults) {
    TempDir work;
    TempDir etc;
    TempDir dev;
    std::ofstream(etc.file("ports.conf")) << "COM3=/dev/ttyUSB7\n";
    TPortTable::Options options;
    options.workDir = work.path();
    // An empty directory, so that no device of the machine running the test comes in through this
    // option.
    options.devDir = dev.path();
    options.systemDir = etc.path();
    const TPortTable table = TPortTable::Load(options);
    EXPECT_TRUE(table.FromFile());
    EXPECT_EQ(table.DevicePath(3), "/dev/ttyUSB7");
}
