#pragma once

#include "model/TypeRegs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One kind of device the program can install.
class TTypeV4 {
public:
    explicit TTypeV4(std::int32_t id) : ID(id) {}

    std::int32_t ID = 0;
    std::string Name;
    std::uint16_t Code = 0; // the type code the device reports on the bus
    std::vector<std::unique_ptr<TPomRegV4>> InRegs;
    std::vector<std::unique_ptr<TOutRegV4>> OutRegs;
    std::vector<std::unique_ptr<TOtherRegV4>> OtherRegs;
    std::vector<std::unique_ptr<TErrorV4>> Errors;

    TPomRegV4* AddInReg();
    TErrorV4* AddError();
    const TErrorV4* FindError(std::uint16_t code) const;

    TPomRegV4* FirstInReg(int& cursor) const;
    TPomRegV4* NextInReg(int& cursor) const;
    TOutRegV4* FirstOutReg(int& cursor) const;
    TOutRegV4* NextOutReg(int& cursor) const;
    TOtherRegV4* FirstOtherReg(int& cursor) const;
    TOtherRegV4* NextOtherReg(int& cursor) const;
};

// The built-in catalogue of device types.
class TTypeListV4 {
public:
    // Builds the built-in types; the file name is accepted for the caller's
    // sake and not read. Returns 0.
    int Load(const std::string& fileName);

    const TTypeV4* FindById(std::int32_t id) const;
    // Falls back to the type for unsupported devices (ID 0).
    const TTypeV4* FindByCode(std::uint16_t code) const;

    std::size_t Count() const { return m_types.size(); }
    const TTypeV4* TypeAt(int index) const;

private:
    std::vector<std::unique_ptr<TTypeV4>> m_types;
};
