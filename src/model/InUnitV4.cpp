/*
 * Builds one measuring channel from a type's register, owns its readings and packs its current
 * settings into the database row that TUnitV4 saves.
 */
#include "model/InUnitV4.h"

#include "model/UnitV4.h"
#include "storage/MainDB.h"

// IDLogDev is still 0 after this; the TUnitV4 constructor assigns it once the channel exists.
TInUnitV4::TInUnitV4(TUnitV4& device, const TPomRegV4& typeReg)
    : TPomRegV4(typeReg), Device(&device), TypeReg(&typeReg),
      RegID(static_cast<std::uint32_t>(device.IDPhDev) << 16 | typeReg.Mask) {
    States.push_back(std::make_unique<TInUnitStateV4>());
}

TInUnitStateV4* TInUnitV4::FindState(std::int32_t id) const {
    for (const auto& s : States)
        if (s->ID == id)
            return s.get();
    return nullptr;
}

TrawInUnit TInUnitV4::Row() const {
    TrawInUnit row;
    row.IDLogDev = IDLogDev;
    row.IDPhDev = Device ? Device->IDPhDev : 0;
    row.Name = Name;
    row.PosPoint = PosPoint;
    row.PhUnit = PhUnit;
    row.MinValue = MinValue;
    row.MaxValue = MaxValue;
    row.NoCol = NoCol;
    return row;
}
