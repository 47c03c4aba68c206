/*
 * Builds one device with its channels from a catalogue type, then overlays what the database holds
 * and writes changes back. The constructor leaves a device New; LoadChannels clears that for a
 * stored device, and Save clears it after the first successful insert. Save reads New, Withdrawn
 * and Deleted to choose between inserting, updating and doing nothing, so these flags must be set
 * before it is called.
 */
#include "model/UnitV4.h"

#include "model/ListCursor.h"
#include "model/TypeListV4.h"
#include "storage/MainDB.h"

TUnitV4::TUnitV4(TmainDBoper* db, std::uint8_t address, std::int32_t idPhDev, const TTypeV4* type)
    : DB(db), DateAdd(DateTimeNow()), IDPhDev(idPhDev), TypeID(type ? type->ID : 0), Type(type),
      Address(address), StoredAddress(address) {
    if (type) {
        for (const auto& reg : type->InRegs) {
            auto channel = std::make_unique<TInUnitV4>(*this, *reg);
            // The device identifier goes into the high 16 bits and the channel's bit into the low
            // 16: device 3, second channel gives 0x30002. The size is read before the push, so the
            // first channel gets bit 1. Only the low 16 bits of the device identifier survive the
            // shift.
            channel->IDLogDev = static_cast<std::uint32_t>(idPhDev) << 16 |
                                (1u << static_cast<unsigned>(InUnits.size()));
            InUnits.push_back(std::move(channel));
        }
        for (const auto& reg : type->OutRegs)
            OutUnits.push_back(std::make_unique<TOutUnitV4>(*this, *reg, type->Name));
        for (const auto& reg : type->OtherRegs)
            Others.push_back(std::make_unique<TOtherV4>(*reg));
    }
}

TUnitV4::~TUnitV4() = default;

int TUnitV4::LoadChannels() {
    if (DB) {
        TrawInUnit row;
        TmainDBoper::TQuery query = DB->SelectLogDevs(IDPhDev);
        for (int rc = DB->FirstLogDev(query, row); rc == 0; rc = DB->NextLogDev(query, row)) {
            // A row whose identifier matches no channel is ignored, and a channel without a row
            // keeps the values it was built with.
            if (TInUnitV4* channel = FindIn(row.IDLogDev)) {
                channel->Name = row.Name;
                channel->PhUnit = row.PhUnit;
                channel->MinValue = row.MinValue;
                channel->MaxValue = row.MaxValue;
            }
        }
    }
    New = false;
    return 1;
}

void TUnitV4::RestoreStored(bool delFlag, TDateTime dateAdd, TDateTime dateDel) {
    if (dateAdd != 0.0)
        DateAdd = dateAdd;
    if (delFlag) {
        MarkDeleted();
        // Must follow MarkDeleted, which stamps the current time; the stored deletion time
        // replaces it.
        DateDel = dateDel;
    }
}

void TUnitV4::Save() {
    if (!DB)
        return;
    if (Withdrawn)
        return; // given up before it was ever stored: nothing to keep
    if (New) {
        // A device whose row could not be stored stays new, so that the next
        // save tries again instead of leaving it out of the database for good.
        if (DB->InsertPhDev(Row()) != 0)
            return;
        for (const auto& channel : InUnits)
            DB->InsertLogDev(channel->Row());
        New = false;
        return;
    }
    // A live device's own row is not rewritten; only its channels are.
    if (Deleted)
        DB->UpdatePhDevDeleted(Row());
    for (const auto& channel : InUnits)
        DB->UpdateLogDev(channel->Row());
}

TrawUnit TUnitV4::Row() const {
    TrawUnit row;
    // TypeID rather than Type->ID, so a device of an unknown type keeps its stored identifier.
    row.IDType = TypeID;
    row.IDPhDev = IDPhDev;
    row.Adr = Address;
    row.DelFlag = Deleted;
    row.DateAdd = DateAdd;
    row.DateDel = DateDel;
    return row;
}

void TUnitV4::MarkDeleted() {
    if (!Deleted) {
        // The date is set before the flag, so a thread that sees Deleted also sees this date. A
        // repeated call keeps the first date.
        DateDel = DateTimeNow();
        Deleted = true;
    }
    for (const auto& channel : InUnits)
        channel->Deleted = true;
    for (const auto& channel : OutUnits)
        channel->Deleted = true;
}

std::string TUnitV4::GetTypeName() const {
    return Type ? Type->Name : std::string();
}

TInUnitV4* TUnitV4::FindIn(std::uint32_t idLogDev) const {
    for (const auto& channel : InUnits)
        if (channel->IDLogDev == idLogDev)
            return channel.get();
    return nullptr;
}

// Only addresses are compared and the object is never dereferenced, so a caller can pass an
// untyped pointer and cast it once the kind is known. Null gives -1.
int TUnitV4::ChannelKind(const void* object) const {
    for (const auto& channel : InUnits)
        if (channel.get() == object)
            return 1;
    for (const auto& channel : OutUnits)
        if (channel.get() == object)
            return 2;
    return -1;
}

// The position lives in the caller's variable, so several walks over one device can run side by
// side. Channels marked deleted are returned too.
TInUnitV4* TUnitV4::FirstIn(int& cursor) const {
    return CursorFirst(InUnits, cursor);
}
TInUnitV4* TUnitV4::NextIn(int& cursor) const {
    return CursorNext(InUnits, cursor);
}
TOutUnitV4* TUnitV4::FirstOut(int& cursor) const {
    return CursorFirst(OutUnits, cursor);
}
TOutUnitV4* TUnitV4::NextOut(int& cursor) const {
    return CursorNext(OutUnits, cursor);
}
TOtherV4* TUnitV4::FirstOther(int& cursor) const {
    return CursorFirst(Others, cursor);
}
TOtherV4* TUnitV4::NextOther(int& cursor) const {
    return CursorNext(Others, cursor);
}
