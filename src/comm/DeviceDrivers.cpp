/*
 * Keeps one driver per device object, keyed by its pointer, and hands it out only while the
 * identifier and address it was made for still match. Both public lookups go through findLocked
 * with m_lock held, and only For adds or replaces entries.
 */
#include "comm/DeviceDrivers.h"

#include "comm/DevKLT47.h"
#include "model/UnitV4.h"

TDeviceDrivers::TDeviceDrivers() = default;

TDeviceDrivers::~TDeviceDrivers() = default;

const TDeviceDrivers::Entry* TDeviceDrivers::findLocked(const TUnitV4& device) const {
    const auto it = m_drivers.find(&device);
    if (it == m_drivers.end() || it->second.IDPhDev != device.IDPhDev ||
        it->second.Address != device.Address)
        return nullptr;
    return &it->second;
}

Tklt47& TDeviceDrivers::For(const TUnitV4& device) {
    std::lock_guard lock(m_lock);
    if (const Entry* entry = findLocked(device))
        return *entry->Driver;
    // The archive record carries the device identifier; the slave address is
    // the device's.
    auto driver = std::make_unique<Tklt47>();
    // Only the low 16 bits are kept: identifier 65537 is archived as 1.
    driver->HistoryRecord().DeviceId = static_cast<std::int16_t>(device.IDPhDev & 0xFFFF);
    driver->Address = device.Address;
    Entry& entry = m_drivers[&device];
    // Overwriting a stale entry destroys its driver, so references handed out earlier for this
    // device end here.
    entry = Entry{device.IDPhDev, device.Address, std::move(driver)};
    return *entry.Driver;
}

TDateTime TDeviceDrivers::ShownRecordTime(const TUnitV4* device) const {
    if (device == nullptr)
        return 0.0;
    std::lock_guard lock(m_lock);
    const Entry* entry = findLocked(*device);
    return entry ? entry->Driver->Channels.ShownRecordTime() : 0.0;
}
