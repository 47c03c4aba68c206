#pragma once

#include "model/TypeRegs.h"
#include "platform/DateTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TUnitV4;
struct TrawInUnit;

// The latest reading of a channel, filled by the history download.
struct TInUnitStateV4 {
    std::int32_t ID = 0;
    TDateTime LastTime = 0.0;
    std::int32_t LastStatus = -1; // -1: the record carried no value for the channel
    double LastValue = 0.0;
};

// One measuring channel of an installed device. The inherited part is a copy of
// the type's register; the inherited Name and PhUnit are the channel's own,
// editable name and unit.
class TInUnitV4 : public TPomRegV4 {
public:
    TInUnitV4(TUnitV4& device, const TPomRegV4& typeReg);
    TInUnitV4(const TInUnitV4&) = delete;
    TInUnitV4& operator=(const TInUnitV4&) = delete;

    // Written by the user-interface thread, read by the bus and report threads.
    std::atomic<bool> Deleted{false};
    TUnitV4* Device = nullptr;
    std::vector<std::unique_ptr<TInUnitStateV4>> States;
    const TPomRegV4* TypeReg = nullptr;
    // Device identifier in the high 16 bits, the channel's bit in the low 16.
    std::uint32_t IDLogDev = 0;
    std::uint32_t RegID = 0;
    bool Active = true;
    double MinValue = 0.0;
    double MaxValue = 0.0;
    std::int32_t NoCol = 0;

    TInUnitStateV4* FindState(std::int32_t id) const;
    // The channel's LogDevs row as it is written.
    TrawInUnit Row() const;
};
