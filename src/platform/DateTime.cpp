/*
 * Converts between civil dates with times, a fractional day count from 1899-12-30, and text.
 * Encoding finds the day number relative to 1970, shifts it by kEpochDays and adds the time of day
 * in seconds; decoding rounds to whole seconds first and only then splits days from time.
 * Formatting goes through the decoder and parsing through the encoder, with a fixed-position
 * reader tried before sscanf.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, which puts a leap day at its very end, so January and
    // February count to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from 0 for March to 11 for February, and (153 * month + 2) / 5 is the days before
    // each. 1970-01-01 is month 10 of 1969: day 306 of that year, day 135080 of era 4, and 4 *
    // 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365; otherwise they would add up and push the
    // last days of a year into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Comes to -25569, the distance between the two epochs in days.
const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Division truncates toward zero; stepping down keeps the remainder non-negative before the
    // epoch. For -1 second, -1 / 86400 gives 0, corrected to -1, which decodes as 1899-12-29
    // 23:59:59.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

std::int64_t DateTimeToSeconds(TDateTime t) {
    // Most seconds have no exact value as a fraction of a day, so truncating here could lose one.
    return std::llround(t * static_cast<double>(kSecondsPerDay));
}

TDateTime SecondsToDateTime(std::int64_t seconds) {
    return static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

TDateTime EncodeDateTime(const CivilDateTime& c) {
    const std::int64_t days =
        daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
        kEpochDays;
    return SecondsToDateTime(days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second);
}

CivilDateTime DecodeDateTime(TDateTime t) {
    const std::int64_t secs = DateTimeToSeconds(t);
    const std::int64_t days = floorDiv(secs, kSecondsPerDay);
    const std::int64_t rem = secs - days * kSecondsPerDay;
    CivilDateTime c;
    civilFromDays(days + kEpochDays, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

TDateTime DateTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec});
}

std::string FormatDateTime(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return buf;
}

std::string FormatYearMonth(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d-%02d", c.year, c.month);
    return buf;
}

namespace {

// The storage form "yyyy-mm-dd hh:mm:ss", read without sscanf: reports parse
// hundreds of thousands of these.
bool parseDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    value = 0;
    // No bounds check: the caller must make sure that pos + count lies within the text.
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

std::optional<CivilDateTime> parseStorageForm(std::string_view t) {
    CivilDateTime c{};
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') ||
        t[13] != ':' || t[16] != ':')
        return std::nullopt;
    if (!parseDigits(t, 0, 4, c.year) || !parseDigits(t, 5, 2, c.month) ||
        !parseDigits(t, 8, 2, c.day) || !parseDigits(t, 11, 2, c.hour) ||
        !parseDigits(t, 14, 2, c.minute) || !parseDigits(t, 17, 2, c.second))
        return std::nullopt;
    return c;
}

} // namespace

std::optional<TDateTime> ParseDateTime(std::string_view text) {
    // Text of this shape is settled here, accepted or refused. Its digits carry no sign, so the
    // time fields need no lower bound.
    if (auto fast = parseStorageForm(text)) {
        const CivilDateTime& c = *fast;
        if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 ||
            c.minute > 59 || c.second > 59)
            return std::nullopt;
        return EncodeDateTime(c);
    }
    CivilDateTime c{};
    c.hour = c.minute = c.second = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    char sep = ' ';
    int n = std::sscanf(s.c_str(), "%d-%d-%d%c%d:%d:%d", &c.year, &c.month, &c.day, &sep, &c.hour,
                        &c.minute, &c.second);
    // Three fields are a bare date, left at midnight; seven are a full date-time. "2024-05-01
    // 12:30" gives six and is refused.
    if (n != 3 && n != 7)
        return std::nullopt;
    if (n == 7 && sep != ' ' && sep != 'T')
        return std::nullopt;
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 || c.hour > 23 ||
        c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return std::nullopt;
    return EncodeDateTime(c);
}
