/*
 * Copies what a report build needs out of the model into plain values, so that the worker thread
 * can run without touching model objects. The slots are made first, from a group or a single
 * channel, and the legend titles are then derived from them. While readings arrive, SlotOf and
 * FindChannel match their identifiers against the same slots: Own serves the titles, Found decides
 * whether a reading counts.
 */
#include "reports/ReportJob.h"

#include "model/Group.h"
#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"

namespace {

TReportSlot slotOf(const TInUnitV4& channel, const TUnitListV4* units) {
    TReportSlot slot;
    slot.RegID = channel.RegID;
    slot.Own = TReportChannel::CopyOf(channel);
    // Without a device list the channel stands for itself; with a list that lacks the identifier,
    // Found stays empty and FindChannel passes the slot over.
    const TInUnitV4* found = units != nullptr ? units->FindChannel(channel.RegID) : &channel;
    if (found != nullptr)
        slot.Found = TReportChannel::CopyOf(*found);
    return slot;
}

} // namespace

TReportChannel TReportChannel::CopyOf(const TInUnitV4& channel) {
    TReportChannel c;
    c.RegID = channel.RegID;
    c.Name = channel.Name;
    c.PhUnit = channel.PhUnit;
    c.MinValue = channel.MinValue;
    c.MaxValue = channel.MaxValue;
    if (channel.Device != nullptr)
        c.Address = channel.Device->Address;
    if (channel.Device != nullptr && channel.Device->Type != nullptr)
        for (const auto& error : channel.Device->Type->Errors)
            c.Errors.emplace_back(error->Code, error->Text);
    return c;
}

std::vector<std::int32_t> TReportJob::ReaderIds() const {
    std::vector<std::int32_t> ids(kMaxSlots, -1);
    for (std::size_t i = 0; i < Slots.size() && i < ids.size(); ++i)
        ids[i] = static_cast<std::int32_t>(Slots[i].RegID);
    return ids;
}

int TReportJob::SlotOf(std::int32_t id) const {
    // The first match wins, so if two slots hold the same channel, its readings go to the earlier
    // one.
    for (std::size_t i = 0; i < Slots.size(); ++i)
        if (static_cast<std::int32_t>(Slots[i].RegID) == id)
            return static_cast<int>(i);
    return -1;
}

const TReportChannel* TReportJob::FindChannel(std::int32_t id) const {
    // The returned pointer leads into Slots and holds only while that vector is left unchanged.
    for (const TReportSlot& slot : Slots)
        if (static_cast<std::int32_t>(slot.RegID) == id && slot.Found)
            return &*slot.Found;
    return nullptr;
}

std::vector<TReportSlot> TReportJob::SlotsOfGroup(const TGroup* group, const TUnitListV4* units) {
    std::vector<TReportSlot> filled;
    if (group == nullptr)
        return filled;
    int cursor = 0;
    // A member without a channel uses up no slot, so the limit counts filled slots.
    for (const TDevGroup* member = group->FirstMember(cursor);
         member != nullptr && filled.size() < kMaxSlots; member = group->NextMember(cursor))
        if (member->Channel != nullptr)
            filled.push_back(slotOf(*member->Channel, units));
    return filled;
}

std::vector<TReportSlot> TReportJob::SlotsOfChannel(const TInUnitV4* channel,
                                                    const TUnitListV4* units) {
    std::vector<TReportSlot> filled;
    if (channel != nullptr)
        filled.push_back(slotOf(*channel, units));
    return filled;
}

std::vector<charting::TSeriesTitle> TReportJob::TitlesOf(const std::vector<TReportSlot>& filled) {
    std::vector<charting::TSeriesTitle> titles;
    for (const TReportSlot& slot : filled) {
        const QString unit = QString::fromStdString(slot.Own.PhUnit);
        // Both texts go in with one arg call, so a "%2" inside a name is not replaced by the unit.
        titles.emplace_back(
            QStringLiteral("%1 [%2]").arg(QString::fromStdString(slot.Own.Name), unit), unit,
            slot.Own.Address);
    }
    return titles;
}
