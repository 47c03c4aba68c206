/*
 * Copies a type's output and other registers into the objects that an installed device owns.
 */
#include "model/OutUnitV4.h"

#include <memory>

TOutUnitV4::TOutUnitV4(TUnitV4& device, const TOutRegV4& reg, const std::string& typeName)
    : TOutRegV4(reg), Device(&device), Name(typeName + " (wyjscie)") {}

TOtherV4::TOtherV4(const TOtherRegV4& reg) {
    RegID = reg.RegID;
    Name = reg.Name;
    RegNo = reg.RegNo;
    HasList = reg.HasList;
    // Values holds unique_ptr elements, so the list is cloned entry by entry.
    if (HasList) {
        for (const auto& v : reg.Values)
            Values.push_back(std::make_unique<TValListElV4>(*v));
    } else {
        MinValue = reg.MinValue;
        MaxValue = reg.MaxValue;
    }
}
