/*
 * Checks how a failed port open is reported: first the message text alone, built from a path and
 * an errno value, then the same wording reached through real open attempts on paths in a temporary
 * directory. No serial hardware is needed, because each open here must fail. The tests match
 * fragments of the Polish messages, so rewording a message means updating them too.
 */
#include "comm/LibModbusRTU.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PortOpenErrorText, namesTheDeviceAndTheCause) {
    struct Case {
        int err;
        const char* part;
    };
    // Related errno values must lead to the same advice: EACCES and EPERM both name the dialout
    // group.
    const Case cases[] = {
        {EACCES, "dialout"},
        {EPERM, "dialout"},
        {EBUSY, "używany"},
        {EWOULDBLOCK, "używany"},
        {ENOENT, "nie istnieje"},
        {ENOTTY, "nie jest portem szeregowym"},
        {EISDIR, "w miejscu pliku jest katalog"},
        {EIO, "urządzenie odłączone lub uszkodzone"},
    };
    for (const Case& c : cases) {
        const std::string text = PortOpenErrorText("/dev/ttyUSB3", c.err);
        EXPECT_NE(text.find("/dev/ttyUSB3"), std::string::npos) << text;
        EXPECT_NE(text.find(c.part), std::string::npos) << text;
    }
}

TEST(LibModbusRTU, refusesMissingAndNonSerialDevices) {
    TempDir dir;
    TLibModbusRTU lib;
    std::int32_t handle = 0;
    EXPECT_NE(lib.OpenModBusRTUMaster(handle, dir.file("ttyUSB9")), TModbusLibrary::kOpenOk);
    EXPECT_NE(lib.LastErrorText().find("nie istnieje"), std::string::npos);
    writeFile(dir.file("plain"), "x");
    // The same object is reused after a failed open, so the text must now describe this attempt,
    // not the missing ttyUSB9.
    EXPECT_NE(lib.OpenModBusRTUMaster(handle, dir.file("plain")), TModbusLibrary::kOpenOk);
    EXPECT_NE(lib.LastErrorText().find(dir.file("plain")), std::string::npos);
    EXPECT_NE(lib.LastErrorText().find("nie jest portem szeregowym"), std::string::npos)
        << lib.LastErrorText();
}

TEST(LibModbusRTU, deviceWithoutRightsNamesTheDialoutGroup) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any device; the text itself is covered above";
    TempDir dir;
    // An ordinary file is no serial port either, but mode 0 must stop the open first, giving the
    // dialout text.
    writeFile(dir.file("ttyS5"), "");
    ::chmod(dir.file("ttyS5").c_str(), 0);
    TLibModbusRTU lib;
    std::int32_t handle = 0;
    EXPECT_NE(lib.OpenModBusRTUMaster(handle, dir.file("ttyS5")), TModbusLibrary::kOpenOk);
    EXPECT_NE(lib.LastErrorText().find("dialout"), std::string::npos);
}

TEST(LibModbusRTU, unknownHandleIsNotOpen) {
    // Nothing was opened on this object, so 99 matches no port.
    TLibModbusRTU lib;
    std::uint16_t v = 0;
    EXPECT_EQ(lib.AskForWaitHoldRegisters(99, 1, 33, 1, &v), TModbusLibrary::kNotOpen);
    std::int32_t handle = 99;
    EXPECT_NE(lib.CloseModBusRTUMaster(handle), TModbusLibrary::kOpenOk);
}

} // namespace
