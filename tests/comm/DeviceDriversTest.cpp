#include "comm/DeviceDrivers.h"
#include "comm/DevKLT47.h"
#include "model/UnitV4.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceDrivers, aDeviceKeepsItsDriverBetweenPasses) {
    TUnitV4 device(nullptr, 5, 0x10007, nullptr);
    TDeviceDrivers drivers;
    EXPECT_EQ(drivers.ShownRecordTime(&device), 0.0); // not polled yet
    EXPECT_EQ(drivers.ShownRecordTime(nullptr), 0.0);
    Tklt47& driver = drivers.For(device);
    EXPECT_EQ(driver.Address, 5);
    EXPECT_EQ(driver.HistoryRecord().DeviceId, 7); // the low 16 bits of the identifier
    EXPECT_EQ(&drivers.For(device), &driver);
    EXPECT_EQ(drivers.ShownRecordTime(&device), 0.0); // no record read yet
}

TEST(DeviceDrivers, anotherDeviceInTheSamePlaceGetsAFreshDriver) {
    TUnitV4 device(nullptr, 5, 7, nullptr);
    TDeviceDrivers drivers;
    drivers.For(device);
    // What a device added in place of another looks like from the driver
    // table: the same object, another identity.
    device.IDPhDev = 8;
    EXPECT_EQ(drivers.ShownRecordTime(&device), 0.0);
    EXPECT_EQ(drivers.For(device).HistoryRecord().DeviceId, 8);
    device.Address = 6;
    EXPECT_EQ(drivers.For(device).Address, 6);
}

} // namespace
