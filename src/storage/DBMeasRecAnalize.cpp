/*
 * Unpacks the words of one row into slots and turns a slot into a scaled reading. Analyze rebuilds
 * the slots from Row: values and decimals first, then the alarm states, which need the alarm slot
 * already decoded. GetReading combines a slot with the device and time still in Row, so Analyze
 * must run again whenever Row changes.
 */
#include "storage/DBMeasRecAnalize.h"

#include <cstddef>

namespace {

std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0};

} // namespace

void TDBMeasRecAnalize::Analyze() {
    const std::vector<std::uint8_t>& bytes = Row.BinData;
    // The decimals word closes the blob; the value words come before it.
    const std::size_t size = bytes.size();
    const std::uint16_t decimalsWord = size >= 2 ? wordAt(bytes, size - 2) : 0;
    // With Mask 0x0105 and 8 bytes, the words at 0, 2 and 4 belong to bits 0, 2 and 8, and the
    // decimals word sits at 6.
    const std::size_t valueBytes = size >= 2 ? size - 2 : 0;

    std::size_t offset = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = Slots[static_cast<std::size_t>(i)];
        slot = Slot{};
        if ((Row.Mask & (1u << i)) == 0)
            continue;
        if (offset + 2 <= valueBytes) {
            slot.value = static_cast<std::int16_t>(wordAt(bytes, offset));
            slot.decimals = i < 8 ? static_cast<std::int16_t>((decimalsWord >> (2 * i)) & 3) : 0;
            slot.status = 0;
        }
        // Advances even when the word is missing, so once the blob runs short the later slots stay
        // at -1 too.
        offset += 2;
    }

    const Slot& alarm = Slots[kAlarmSlot];
    if (alarm.status == -1)
        return;
    const auto alarmWord = static_cast<std::uint16_t>(alarm.value);
    for (int k = 0; k < 8; ++k) {
        Slot& slot = Slots[static_cast<std::size_t>(k)];
        if (slot.status != 0)
            continue;
        // The high byte wins: alarm word 0x0404 has bits 2 and 10 set, and channel 2 gets 0x80.
        if (alarmWord & (1u << (k + 8)))
            slot.status = kAlarmSecondKind;
        else if (alarmWord & (1u << k))
            slot.status = kAlarmFirstKind;
    }
}

int TDBMeasRecAnalize::GetReading(std::uint16_t channelMask, MeasReading& reading) const {
    int i = 0;
    while (i < 16 && (channelMask & (1u << i)) == 0)
        ++i;
    if (i == 16)
        i = 0;
    if (i >= kSlotCount || Slots[static_cast<std::size_t>(i)].status == -1) {
        reading.Missing = -1;
        return -1;
    }
    const Slot& slot = Slots[static_cast<std::size_t>(i)];
    // Packs the id the way TDBreadMan::Open splits it: device 5 with mask 4 gives 5 * 65536 + 4 =
    // 327684.
    const std::uint32_t id =
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(Row.DeviceId)) << 16) + channelMask;
    reading.Id = static_cast<std::int32_t>(id);
    reading.Missing = 0;
    reading.Time = Row.Time;
    // A stored 1234 with 2 decimals reads as 12.34.
    reading.Value = slot.value / kPowersOfTen[slot.decimals & 3];
    reading.Status = slot.status;
    return 0;
}
