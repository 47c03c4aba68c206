#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class Tklt47;
class TUnitV4;

// The recorder driver of each installed device, owned by the operation
// thread. A driver is made when its device is first polled and carries what
// the recorder told in earlier passes (its configuration, the last record
// read). A driver is kept with the identifier and address it was made for and
// made anew when they no longer match, so that a device added in place of
// another never meets the other's driver.
//
// Only the operation thread makes drivers and talks through them; other
// threads may only ask for the time of the last record read, under the lock.
class TDeviceDrivers {
public:
    TDeviceDrivers();
    ~TDeviceDrivers();
    TDeviceDrivers(const TDeviceDrivers&) = delete;
    TDeviceDrivers& operator=(const TDeviceDrivers&) = delete;

    // The driver of `device`, made on first use (operation thread).
    Tklt47& For(const TUnitV4& device);
    // The time of the last record `device`'s driver handed out; 0 when it has
    // no driver yet (any thread).
    TDateTime ShownRecordTime(const TUnitV4* device) const;

private:
    struct Entry {
        std::int32_t IDPhDev = 0;
        std::uint8_t Address = 0;
        std::unique_ptr<Tklt47> Driver;
    };
    // The entry of `device` when it was made for this very device.
    const Entry* findLocked(const TUnitV4& device) const;

    mutable std::mutex m_lock;
    std::map<const TUnitV4*, Entry> m_drivers; // guarded by m_lock
};
