#pragma once

#include "model/TypeRegs.h"

#include <atomic>
#include <cstdint>
#include <string>

class TUnitV4;
class TInUnitV4;

// An output channel built from a type's output register. The built-in types
// have none, so installed devices never carry one; kept for completeness.
class TOutUnitV4 : public TOutRegV4 {
public:
    TOutUnitV4(TUnitV4& device, const TOutRegV4& reg, const std::string& typeName);
    TOutUnitV4(const TOutUnitV4&) = delete;
    TOutUnitV4& operator=(const TOutUnitV4&) = delete;

    std::atomic<bool> Deleted{false};
    TUnitV4* Device = nullptr;
    std::int32_t Number = 0;
    TInUnitV4* InUnit = nullptr;
    std::string Name;
    bool Enabled = true;
};

// An other logical device built from a type's other register.
class TOtherV4 : public TOtherRegV4 {
public:
    explicit TOtherV4(const TOtherRegV4& reg);

    std::uint16_t Value = 0;
};
