/*
 * Finds the time span the month files cover for a set of channels by probing those files from both
 * ends. The ids are split into device and mask, the folder is listed as sorted months, and the
 * files are tried forwards for a first row, then backwards for a last one. Each probe opens its
 * own read-only connection, and nothing is kept between calls.
 */
#include "storage/ArchiveDates.h"

#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace archive {
namespace {

struct Wanted {
    std::int16_t Device = 0;
    std::uint16_t Mask = 0;
};

// "yyyy-mm.mdb" to its month's first day.
std::optional<TDateTime> MonthOfName(const std::string& name) {
    // Eleven characters are 4 + 1 + 2 + 4. With the digit test below, both stoi calls see digits
    // only and cannot throw; "2024-13.mdb" gets that far and is turned away by the month range.
    if (name.size() != 11 || name[4] != '-' || name.compare(7, 4, ".mdb") != 0)
        return std::nullopt;
    for (const int i : {0, 1, 2, 3, 5, 6})
        if (std::isdigit(static_cast<unsigned char>(name[static_cast<std::size_t>(i)])) == 0)
            return std::nullopt;
    const int year = std::stoi(name.substr(0, 4));
    const int month = std::stoi(name.substr(5, 2));
    if (month < 1 || month > 12)
        return std::nullopt;
    return EncodeDateTime({year, month, 1, 0, 0, 0});
}

// The time of the first (or, `latest`, the last) row of a wanted channel in
// one month's file. The unary plus keeps the planner off the IDDev index, so
// that the rows come in time order from an index and the walk stops at the
// first row that matches.
std::optional<TDateTime> EdgeRow(const std::string& path, const std::vector<Wanted>& wanted,
                                 bool latest) {
    sqlite::Database db;
    if (!db.openExisting(path, true, sqlite::kArchiveDatabaseId))
        return std::nullopt;
    sqlite::Statement query =
        db.prepare(latest ? "select IDDev, IDCh, MeasDate from Measure where +IDDev in "
                            "(?,?,?,?,?) order by MeasDate desc;"
                          : "select IDDev, IDCh, MeasDate from Measure where +IDDev in "
                            "(?,?,?,?,?) order by MeasDate;");
    if (!query.valid())
        return std::nullopt;
    for (int i = 0; i < 5; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Only the first five entries reach the query. Spare parameters get -1, and a row of
        // device -1 let in that way still has to match `wanted` below.
        query.bind(i + 1, k < wanted.size() ? static_cast<int>(wanted[k].Device) : -1);
    }
    while (query.step() == sqlite::Statement::Step::Row) {
        const auto device = static_cast<std::int16_t>(query.int64(0));
        // The writer stores the mask as a signed 16-bit number, so 0x8000 comes back as -32768 and
        // the cast restores it.
        const auto mask = static_cast<std::uint16_t>(query.int64(1));
        const bool match = std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) {
            return w.Device == device && (mask & w.Mask) == w.Mask;
        });
        // A matching row whose time text does not parse is passed over and the walk goes on.
        if (match)
            if (const std::optional<TDateTime> time = ParseDateTime(query.text(2)))
                return time;
    }
    return std::nullopt;
}

} // namespace

std::vector<TDateTime> ArchiveMonths(const std::string& basesDir) {
    std::vector<TDateTime> months;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty loop and so no
    // months.
    for (const auto& entry : std::filesystem::directory_iterator(basesDir, ec)) {
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc))
            continue;
        if (const auto month = MonthOfName(entry.path().filename().string()))
            months.push_back(*month);
    }
    // Directory order is unspecified, while HeldSpan needs calendar order to probe from the ends.
    std::sort(months.begin(), months.end());
    return months;
}

std::optional<THeldSpan> HeldSpan(const std::string& basesDir,
                                  const std::vector<std::int32_t>& ids) {
    std::vector<Wanted> wanted;
    for (const std::int32_t id : ids)
        if (id != -1) {
            // Unsigned, so that the shift brings in no sign bits: 0x00030004 gives device 3, mask
            // 4.
            const auto bits = static_cast<std::uint32_t>(id);
            wanted.push_back(
                {static_cast<std::int16_t>(bits >> 16), static_cast<std::uint16_t>(bits & 0xFFFF)});
        }
    if (wanted.empty())
        return std::nullopt;
    const std::vector<TDateTime> months = ArchiveMonths(basesDir);
    std::size_t firstMonth = 0;
    std::optional<TDateTime> first;
    for (; firstMonth < months.size(); ++firstMonth)
        if ((first = EdgeRow(FileName(basesDir, months[firstMonth]), wanted, false)))
            break;
    if (!first)
        return std::nullopt;
    // The month of the first row holds a last row at the latest.
    for (std::size_t i = months.size() - 1; i > firstMonth; --i)
        if (const auto last = EdgeRow(FileName(basesDir, months[i]), wanted, true))
            return THeldSpan{*first, *last};
    // If this second probe of the file finds nothing, the span shrinks to the first row's time.
    const auto last = EdgeRow(FileName(basesDir, months[firstMonth]), wanted, true);
    return THeldSpan{*first, last.value_or(*first)};
}

} // namespace archive
