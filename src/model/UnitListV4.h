#pragma once

#include "model/UnitV4.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TmainDBoper;
class TTypeListV4;
class TTypeV4;

// The installed devices, in the order they were added. Devices are only ever
// appended while the program runs; the installation thread appends while the
// bus thread may walk the list, so the list itself is guarded by a lock and
// every access goes through an index (elements never move in memory).
class TUnitListV4 {
public:
    TUnitListV4(TmainDBoper* db, const TTypeListV4* typeList) : DB(db), TypeList(typeList) {}
    TUnitListV4(const TUnitListV4&) = delete;
    TUnitListV4& operator=(const TUnitListV4&) = delete;

    TmainDBoper* DB = nullptr;
    const TTypeListV4* TypeList = nullptr;
    std::int32_t OutCounter = 0;  // last output channel number given
    std::int32_t NextIDPhDev = 1; // identifier of the next added device

    // Loads every stored device with its channel settings.
    void Load();
    TUnitV4* AddUnit(const TTypeV4* type, std::uint8_t address, std::int32_t idPhDev);
    // Adds a new device of the type reporting `code`; nullptr when the
    // catalogue has no type for it (not even the unsupported one).
    TUnitV4* AddUnitByCode(std::uint16_t code, std::uint8_t address);
    void SaveAll();
    // Marks the devices that were added and never stored (New) deleted: they
    // stay in memory (other threads may hold them) but are never listed,
    // polled or stored.
    void WithdrawUnsaved();

    // Why the devices cannot be downloaded, in Polish, when two of them
    // (deleted ones too) share the identifier the month files keep (IDPhDev,
    // its low 16 bits): the records of one would be filed under the other.
    // Empty when every device has its own.
    std::string DuplicateIdText() const;

    int Count() const;
    TUnitV4* DeviceAt(int cursor) const;
    TUnitV4* FirstDevice(int& cursor, bool withDeleted) const;
    TUnitV4* NextDevice(int& cursor, bool withDeleted) const;
    // The last device in list order at `address`, deleted or not.
    TUnitV4* FindByAddress(std::uint8_t address) const;
    // The first input channel with this identifier, deleted devices included.
    TInUnitV4* FindChannel(std::uint32_t idLogDev) const;
    // The first output channel with this number, deleted devices included.
    TOutUnitV4* FindOutChannel(std::int32_t number) const;
    // Input channels of all devices that are not deleted, device by device.
    TInUnitV4* FirstChannel(int& deviceCursor, int& channelCursor) const;
    TInUnitV4* NextChannel(int& deviceCursor, int& channelCursor) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TUnitV4>> m_units;
};
