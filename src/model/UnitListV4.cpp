/*
 * Holds the installed devices: Load rebuilds them from the database, AddUnitByCode adds one from a
 * reported type code, and SaveAll writes them back. Both ways of adding end in AddUnit, which
 * numbers the outputs and appends under the lock. Deletion only sets flags, so a pointer returned
 * by a lookup stays valid as long as the list does. The lock guards the vector, not the fields of
 * the devices. It is not recursive, so a method that calls another locking method must not hold
 * it.
 */
#include "model/UnitListV4.h"

#include "model/ListCursor.h"
#include "model/TypeListV4.h"
#include "storage/MainDB.h"

#include <algorithm>

void TUnitListV4::Load() {
    std::int32_t maxId = 0;
    if (DB && TypeList) {
        TrawUnit row;
        TmainDBoper::TQuery query = DB->SelectPhDevs();
        for (int rc = DB->FirstPhDev(query, row); rc == 0; rc = DB->NextPhDev(query, row)) {
            // A stored type the catalogue does not know is built as an
            // unsupported device (no channels), keeping its stored type
            // identifier; its rows stay as they are.
            const TTypeV4* type = TypeList->FindById(row.IDType);
            if (!type)
                type = TypeList->FindById(0);
            // An address that does not fit a byte is kept as 0, which is never
            // polled, rather than as its low byte, another device's address.
            const auto address =
                static_cast<std::uint8_t>(row.Adr >= 0 && row.Adr <= 0xFF ? row.Adr : 0);
            TUnitV4* unit = AddUnit(type, address, row.IDPhDev);
            // The constructor has filled both fields from its own arguments, so the stored values
            // are put back here: a row with address 300 ends with Address 0 and StoredAddress 300.
            unit->StoredAddress = row.Adr;
            unit->TypeID = row.IDType;
            unit->LoadChannels();
            unit->RestoreStored(row.DelFlag, row.DateAdd, row.DateDel);
            maxId = std::max(maxId, row.IDPhDev);
        }
    }
    // Replaces the count AddUnit kept while loading. After rows 2 and 7 that count would be 3, but
    // the next free identifier is 8; with no rows it is 1.
    NextIDPhDev = maxId + 1;
}

TUnitV4* TUnitListV4::AddUnit(const TTypeV4* type, std::uint8_t address, std::int32_t idPhDev) {
    auto unit = std::make_unique<TUnitV4>(DB, address, idPhDev, type);
    // Outputs get their numbers before the device enters the list, so FindOutChannel cannot meet
    // one that is still numbered 0.
    for (const auto& out : unit->OutUnits)
        out->Number = ++OutCounter;
    ++NextIDPhDev;
    TUnitV4* result = unit.get();
    std::lock_guard lock(m_lock);
    m_units.push_back(std::move(unit));
    return result;
}

TUnitV4* TUnitListV4::AddUnitByCode(std::uint16_t code, std::uint8_t address) {
    const TTypeV4* type = TypeList ? TypeList->FindByCode(code) : nullptr;
    if (!type)
        return nullptr;
    // The identifier is passed by value and AddUnit then moves the counter on: with NextIDPhDev 7
    // the device gets 7 and the next one 8.
    return AddUnit(type, address, NextIDPhDev);
}

void TUnitListV4::SaveAll() {
    // DeviceAt holds the lock just for the lookup, so the database writes in Save do not block
    // other threads that walk the list.
    for (int i = 0; TUnitV4* unit = DeviceAt(i); ++i)
        unit->Save();
}

std::string TUnitListV4::DuplicateIdText() const {
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        for (std::size_t j = i + 1; j < m_units.size(); ++j) {
            const TUnitV4& a = *m_units[i];
            const TUnitV4& b = *m_units[j];
            // Compares what is left after cutting to 16 bits: 1 and 65537 both become 1 and count
            // as duplicates, although the full identifiers differ.
            if (static_cast<std::int16_t>(a.IDPhDev) != static_cast<std::int16_t>(b.IDPhDev))
                continue;
            const std::string ids = a.IDPhDev == b.IDPhDev ? std::to_string(a.IDPhDev)
                                                           : std::to_string(a.IDPhDev) + " i " +
                                                                 std::to_string(b.IDPhDev);
            return "W bazie main.mdb dwa urządzenia (adresy " + std::to_string(a.StoredAddress) +
                   " i " + std::to_string(b.StoredAddress) +
                   ") mają ten sam identyfikator (IDPhDev " + ids +
                   "), więc ich pomiary trafiłyby do archiwum jednego z nich. Popraw tabelę "
                   "PhDevs albo zainstaluj urządzenia ponownie.";
        }
    }
    return {};
}

void TUnitListV4::WithdrawUnsaved() {
    std::lock_guard lock(m_lock);
    // Loaded devices are skipped because LoadChannels has cleared New. Withdrawn is what makes a
    // later Save return without inserting the row.
    for (const auto& unit : m_units)
        if (unit->New) {
            unit->MarkDeleted();
            unit->Withdrawn = true;
        }
}

int TUnitListV4::Count() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_units.size());
}

TUnitV4* TUnitListV4::DeviceAt(int cursor) const {
    std::lock_guard lock(m_lock);
    return ElementAt(m_units, cursor);
}

TUnitV4* TUnitListV4::FirstDevice(int& cursor, bool withDeleted) const {
    cursor = -1;
    return NextDevice(cursor, withDeleted);
}

TUnitV4* TUnitListV4::NextDevice(int& cursor, bool withDeleted) const {
    std::lock_guard lock(m_lock);
    for (;;) {
        TUnitV4* unit = CursorNext(m_units, cursor);
        if (!unit || withDeleted || !unit->Deleted)
            return unit;
    }
}

TUnitV4* TUnitListV4::FindByAddress(std::uint8_t address) const {
    std::lock_guard lock(m_lock);
    // Searches from the end, so when a deleted device and its successor share an address, the one
    // added later is found.
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        if ((*it)->Address == address)
            return it->get();
    return nullptr;
}

TInUnitV4* TUnitListV4::FindChannel(std::uint32_t idLogDev) const {
    std::lock_guard lock(m_lock);
    for (const auto& unit : m_units)
        if (TInUnitV4* channel = unit->FindIn(idLogDev))
            return channel;
    return nullptr;
}

TOutUnitV4* TUnitListV4::FindOutChannel(std::int32_t number) const {
    std::lock_guard lock(m_lock);
    for (const auto& unit : m_units)
        for (const auto& out : unit->OutUnits)
            if (out->Number == number)
                return out.get();
    return nullptr;
}

TInUnitV4* TUnitListV4::FirstChannel(int& deviceCursor, int& channelCursor) const {
    FirstDevice(deviceCursor, false);
    channelCursor = -1;
    return NextChannel(deviceCursor, channelCursor);
}

TInUnitV4* TUnitListV4::NextChannel(int& deviceCursor, int& channelCursor) const {
    // A null from NextIn means the device has no more channels, so the walk moves to the next
    // device and the channel cursor restarts at -1. The same step passes over a device deleted
    // between two calls. No lock is held here because DeviceAt and NextDevice each take it.
    for (TUnitV4* unit = DeviceAt(deviceCursor); unit;
         unit = NextDevice(deviceCursor, false), channelCursor = -1) {
        if (unit->Deleted)
            continue;
        if (TInUnitV4* channel = unit->NextIn(channelCursor))
            return channel;
    }
    return nullptr;
}
