#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One measuring channel of a device type. Installed channels copy it.
struct TPomRegV4 {
    // The channel's bit: 1 for the first channel, 2 for the second, ...
    std::uint32_t Mask = 0;
    std::string Name;
    std::string PhUnit;
    std::int32_t PosPoint = 0;
    bool PosPointEditable = false;

    // Register description for read planning; the built-in types keep the
    // defaults and installed channels copy it unchanged.
    std::uint16_t RegNo = 0;
    std::int32_t RegCount = 1;
    std::int32_t RegKind = 0;
    std::int32_t StatusReg = -1; // -1: no status register
    std::int32_t RegParam1 = 0;
    std::int32_t RegParam2 = 0;
    bool RegFlag = false;
    std::uint16_t RegNo2 = 0;
};

// One error code that a reading of a type can carry.
struct TErrorV4 {
    std::int32_t Index = 0; // position in the type's error list, from 1
    std::uint16_t Code = 0;
    std::string Text;
};

// An output register of a type.
struct TOutRegV4 {
    std::int32_t RegID = 0;
    std::uint16_t RegNo = 0;
    std::uint8_t RegKind = 0;
    std::uint16_t RegAux = 0;
};

// One named value of an other register.
struct TValListElV4 {
    std::string Text;
    std::int16_t Value = 0;
};

// An other register of a type: either a list of named values or a range.
struct TOtherRegV4 {
    std::int32_t RegID = 0;
    std::string Name;
    std::uint16_t RegNo = 0;
    bool HasList = false;
    std::vector<std::unique_ptr<TValListElV4>> Values;
    std::uint16_t MinValue = 0; // used when there is no list
    std::uint16_t MaxValue = 0;
};
