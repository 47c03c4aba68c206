/*
 * Builds the fixed catalogue of device types and looks types up by identifier, bus code or
 * position. TTypeListV4::Load fills it with a placeholder for unsupported devices and eight
 * recorder types, each with its channels and error codes. The catalogue owns the types and hands
 * out raw pointers, which installed devices keep, so it has to outlive them.
 */
#include "model/TypeListV4.h"

#include "model/ListCursor.h"

TPomRegV4* TTypeV4::AddInReg() {
    InRegs.push_back(std::make_unique<TPomRegV4>());
    return InRegs.back().get();
}

TErrorV4* TTypeV4::AddError() {
    auto error = std::make_unique<TErrorV4>();
    // Taken before the push, so the first error gets 1.
    error->Index = static_cast<std::int32_t>(Errors.size()) + 1;
    Errors.push_back(std::move(error));
    return Errors.back().get();
}

const TErrorV4* TTypeV4::FindError(std::uint16_t code) const {
    for (const auto& e : Errors)
        if (e->Code == code)
            return e.get();
    return nullptr;
}

TPomRegV4* TTypeV4::FirstInReg(int& cursor) const {
    return CursorFirst(InRegs, cursor);
}
TPomRegV4* TTypeV4::NextInReg(int& cursor) const {
    return CursorNext(InRegs, cursor);
}
TOutRegV4* TTypeV4::FirstOutReg(int& cursor) const {
    return CursorFirst(OutRegs, cursor);
}
TOutRegV4* TTypeV4::NextOutReg(int& cursor) const {
    return CursorNext(OutRegs, cursor);
}
TOtherRegV4* TTypeV4::FirstOtherReg(int& cursor) const {
    return CursorFirst(OtherRegs, cursor);
}
TOtherRegV4* TTypeV4::NextOtherReg(int& cursor) const {
    return CursorNext(OtherRegs, cursor);
}

int TTypeListV4::Load(const std::string& /*fileName*/) {
    // Frees the types of an earlier load, so pointers to them must no longer be in use.
    m_types.clear();
    // FindByCode and TUnitListV4::Load fall back to this entry through its ID 0.
    auto unsupported = std::make_unique<TTypeV4>(0);
    unsupported->Name = "[Urządzenie nieobsługiwane]";
    m_types.push_back(std::move(unsupported));

    // KLT47 recorders with 8 down to 1 channels; the code's high byte is the
    // channel count and its low byte 0x7A.
    for (std::int32_t id = 1; id <= 8; ++id) {
        const int channels = 9 - id;
        auto type = std::make_unique<TTypeV4>(id);
        type->Name = "KLT47-" + std::to_string(channels);
        // For id 1 there are 8 channels and the code is 8 * 256 + 0x7A = 0x087A.
        type->Code = static_cast<std::uint16_t>(channels * 256 + 0x7A);
        TErrorV4* lo = type->AddError();
        lo->Code = 0x40;
        lo->Text = "-LO-";
        TErrorV4* hi = type->AddError();
        hi->Code = 0x80;
        hi->Text = "-HI-";
        for (int b = 1; b <= channels; ++b) {
            TPomRegV4* reg = type->AddInReg();
            // One bit by position: b = 3 gives 1 << 2 = 4.
            reg->Mask = 1u << (b - 1);
            reg->Name = "Kanał " + std::to_string(b);
            reg->PhUnit = "mA";
        }
        m_types.push_back(std::move(type));
    }
    return 0;
}

const TTypeV4* TTypeListV4::FindById(std::int32_t id) const {
    for (const auto& t : m_types)
        if (t->ID == id)
            return t.get();
    return nullptr;
}

const TTypeV4* TTypeListV4::FindByCode(std::uint16_t code) const {
    for (const auto& t : m_types)
        if (t->Code == code)
            return t.get();
    // Before Load the list is empty and this is nullptr as well.
    return FindById(0);
}

const TTypeV4* TTypeListV4::TypeAt(int index) const {
    return ElementAt(m_types, index);
}
