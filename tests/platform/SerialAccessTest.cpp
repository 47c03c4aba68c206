// The hints about serial access: brltty holding CH340/CP210x adapters, and an
// account outside the dialout group.
#include "platform/SerialAccess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>

namespace {

// Imitates the way Linux sysfs shows a USB device: one directory per device, with each ID in a
// small text file that ends in a newline. It all lies below the temporary root, the same root that
// BrlttyHint is given.
void Adapter(const TempDir& root, const char* name, const char* vendor, const char* product) {
    const std::filesystem::path dir = root.file(std::string("sys/bus/usb/devices/") + name);
    // Creates the missing parents as well; an ofstream would not create them and would fail to
    // open.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "idVendor") << vendor << "\n";
    std::ofstream(dir / "idProduct") << product << "\n";
}

TEST(SerialAccess, brlttyIsNamedOnlyWhenInstalledAndAClaimedAdapterIsIn) {
    // The hint needs both halves: the third row lacks a matching adapter, the fourth lacks the
    // program.
    const struct {
        const char* name;
        bool brltty;
        const char* vendor;
        const char* product;
        bool hint;
    } cases[] = {
        {"CH340 with brltty", true, "1a86", "7523", true},
        {"CP210x with brltty", true, "10c4", "ea60", true},
        {"FTDI with brltty", true, "0403", "6001", false},
        {"CH340 without brltty", false, "1a86", "7523", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row, or the brltty file of an earlier row would still be there in
        // the last one, which expects no hint.
        TempDir root;
        Adapter(root, "1-1", "1d6b", "0002"); // a hub
        Adapter(root, "1-2", c.vendor, c.product);
        if (c.brltty) {
            std::filesystem::create_directories(root.file("usr/bin"));
            // An empty file is enough, as the hint is expected from its presence.
            std::ofstream(root.file("usr/bin/brltty")) << "";
        }
        const std::string hint = BrlttyHint(root.path());
        EXPECT_EQ(!hint.empty(), c.hint) << hint;
        if (c.hint) {
            EXPECT_NE(hint.find("sudo apt remove brltty"), std::string::npos) << hint;
        }
    }
}

TEST(SerialAccess, dialoutHintForAnAccountOutsideTheGroup) {
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "this system has no dialout group";
    // Just has to differ from the dialout group's own number: with 20 there, this gives 1020.
    const gid_t other = dialout->gr_gid + 1000;
    EXPECT_EQ(DialoutHint(1000, {other}, "jan"),
              "Twoje konto nie należy do grupy dialout, więc program może nie mieć dostępu do "
              "portów szeregowych. Dodaj je poleceniem: sudo usermod -aG dialout jan, a potem "
              "wyloguj się i zaloguj ponownie.");
    // Membership counts wherever it stands in the list, here second.
    EXPECT_EQ(DialoutHint(1000, {other, dialout->gr_gid}, "jan"), "");
    // User 0 is root, who gets no hint even with an empty group list.
    EXPECT_EQ(DialoutHint(0, {}, "root"), "");
}

} // namespace
