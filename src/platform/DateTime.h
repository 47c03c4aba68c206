#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Date-times are kept as the classic "date-time value": days since 1899-12-30
// 00:00:00, with the time of day as the fraction. All values are local time,
// as the recorders keep it; no time-zone conversion ever happens.
using TDateTime = double;

struct CivilDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Whole seconds since 1899-12-30 00:00:00, rounded to the nearest second.
std::int64_t DateTimeToSeconds(TDateTime t);
TDateTime SecondsToDateTime(std::int64_t seconds);

TDateTime EncodeDateTime(const CivilDateTime& c);
CivilDateTime DecodeDateTime(TDateTime t);

// The current local time.
TDateTime DateTimeNow();

// "yyyy-mm-dd hh:mm:ss"; this is also the storage form in the databases.
std::string FormatDateTime(TDateTime t);
// "yyyy-mm", the name of a month's archive without extension.
std::string FormatYearMonth(TDateTime t);
// Accepts "yyyy-mm-dd hh:mm:ss", "yyyy-mm-ddThh:mm:ss" and "yyyy-mm-dd".
std::optional<TDateTime> ParseDateTime(std::string_view text);
