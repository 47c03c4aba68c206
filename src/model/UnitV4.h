#pragma once

#include "model/InUnitV4.h"
#include "model/OutUnitV4.h"
#include "platform/DateTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TmainDBoper;
class TTypeV4;
struct TrawUnit;

// One installed physical device with its channels.
class TUnitV4 {
public:
    // Builds the channels from `type` (none when the type is missing).
    TUnitV4(TmainDBoper* db, std::uint8_t address, std::int32_t idPhDev, const TTypeV4* type);
    ~TUnitV4();
    TUnitV4(const TUnitV4&) = delete;
    TUnitV4& operator=(const TUnitV4&) = delete;

    TmainDBoper* DB = nullptr;
    // Written by the user-interface thread, read by the bus thread.
    std::atomic<bool> Deleted{false};
    TDateTime DateAdd = 0.0;
    TDateTime DateDel = 0.0; // 0 while not deleted
    std::int32_t IDPhDev = 0;
    // The stored type identifier. It equals Type->ID except for a stored
    // device whose type the catalogue does not know: that one is built as an
    // unsupported device but keeps its stored identifier.
    std::int32_t TypeID = 0;
    bool New = true; // not yet stored in PhDevs
    bool Withdrawn = false; // found by a scan, then given up unsaved: never stored
    const TTypeV4* Type = nullptr;
    std::uint8_t Address = 0;
    // The address as stored in the database; differs from Address only when
    // it does not fit a byte (Address is 0 then, which is never polled).
    std::int32_t StoredAddress = 0;
    std::int32_t NoAnswer = 0;
    std::vector<std::unique_ptr<TInUnitV4>> InUnits;
    std::vector<std::unique_ptr<TOutUnitV4>> OutUnits;
    std::vector<std::unique_ptr<TOtherV4>> Others;

    // Applies the stored names, units and ranges; clears New. Returns 1.
    int LoadChannels();
    // Applies the stored deletion state and installation time of a loaded device.
    void RestoreStored(bool delFlag, TDateTime dateAdd, TDateTime dateDel);
    void Save();
    // The device's PhDevs row as it is written.
    TrawUnit Row() const;
    void MarkDeleted();
    std::string GetTypeName() const;
    TInUnitV4* FindIn(std::uint32_t idLogDev) const;
    // 1 for one of this device's input channels, 2 for an output channel, else -1.
    int ChannelKind(const void* object) const;

    TInUnitV4* FirstIn(int& cursor) const;
    TInUnitV4* NextIn(int& cursor) const;
    TOutUnitV4* FirstOut(int& cursor) const;
    TOutUnitV4* NextOut(int& cursor) const;
    TOtherV4* FirstOther(int& cursor) const;
    TOtherV4* NextOther(int& cursor) const;
};
