#pragma once

#include "charting/SeriesTitle.h"
#include "platform/DateTime.h"

#include <QChar>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TGroup;
class TInUnitV4;
class TUnitListV4;

// What the generator needs of one channel, copied from the model when the
// report's job is built.
struct TReportChannel {
    std::uint32_t RegID = 0;
    std::string Name;
    std::string PhUnit;
    double MinValue = 0.0;
    double MaxValue = 0.0;
    // The address of the channel's recorder; -1 without a device.
    int Address = -1;
    // Error codes of the device's type with their texts.
    std::vector<std::pair<std::uint16_t, std::string>> Errors;

    static TReportChannel CopyOf(const TInUnitV4& channel);
    // True when the range check applies (the bounds differ).
    bool HasRange() const { return MinValue != MaxValue; }
    bool OutOfRange(double value) const {
        return HasRange() && (value > MaxValue || value < MinValue);
    }
};

// One filled slot: the channel of the group or the single channel, and the
// channel the device list finds for its identifier (deleted devices
// included); readings of an identifier the list no longer knows are skipped.
struct TReportSlot {
    std::uint32_t RegID = 0;
    TReportChannel Own; // the slot's channel itself (titles)
    std::optional<TReportChannel> Found;
};

// The two kinds of report the generator builds.
enum class TReportKind { Table, Chart };

// A report request, complete: built on the user-interface thread from the
// page's choice and the model, then handed to the generator, which reads
// nothing else but the month files of BasesDir. Up to five slots in member
// order and the span.
struct TReportJob {
    static constexpr int kMaxSlots = 5;

    TReportKind Kind = TReportKind::Table;
    // Counts the page's requests; the result carries it back.
    std::uint64_t Number = 0;
    // Folder of the month files ("yyyy-mm.mdb").
    std::string BasesDir;
    // What the user chose: 0 a group, 1 one channel, and its name (none when
    // nothing was chosen), for the printout's title.
    int Mode = 0;
    std::optional<std::string> Name;

    std::vector<TReportSlot> Slots;
    TDateTime From = 0.0;
    TDateTime To = 0.0;
    // The table's decimal point (the user's locale).
    QChar DecimalPoint = QLatin1Char('.');
    // The chart's legend entries, "name [unit]" per slot, with the unit and
    // the recorder's address.
    std::vector<charting::TSeriesTitle> Titles;

    bool HasChannels() const { return !Slots.empty(); }
    // The five identifiers for the reader, -1 for an empty slot.
    std::vector<std::int32_t> ReaderIds() const;
    // Index of the slot reporting this identifier, or -1.
    int SlotOf(std::int32_t id) const;
    // The device list's channel for this identifier, or nullptr.
    const TReportChannel* FindChannel(std::int32_t id) const;

    // Slots of a group (its members in member order, at most five) or of one
    // channel; empty without a group or channel. Runs on the user-interface
    // thread.
    static std::vector<TReportSlot> SlotsOfGroup(const TGroup* group, const TUnitListV4* units);
    static std::vector<TReportSlot> SlotsOfChannel(const TInUnitV4* channel,
                                                   const TUnitListV4* units);
    // The legend entries of these slots: "name [unit]" of each slot's channel.
    static std::vector<charting::TSeriesTitle> TitlesOf(const std::vector<TReportSlot>& filled);
};
