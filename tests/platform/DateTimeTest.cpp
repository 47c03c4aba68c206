#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, knownValuesMatchTheClassicEpoch) {
    struct Case {
        CivilDateTime civil;
        double value;
    };
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{2000, 1, 1, 0, 0, 0}, 36526.0},
        {{2000, 1, 1, 12, 0, 0}, 36526.5},
        {{2004, 7, 17, 6, 0, 0}, 38185.25},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.civil), c.value);
        const CivilDateTime back = DecodeDateTime(c.value);
        EXPECT_EQ(back.year, c.civil.year);
        EXPECT_EQ(back.month, c.civil.month);
        EXPECT_EQ(back.day, c.civil.day);
        EXPECT_EQ(back.hour, c.civil.hour);
    }
}

TEST(DateTime, formatAndParseRoundTripToTheSecond) {
    const TDateTime t = EncodeDateTime({2024, 2, 29, 23, 59, 59});
    EXPECT_EQ(FormatDateTime(t), "2024-02-29 23:59:59");
    EXPECT_EQ(FormatYearMonth(t), "2024-02");
    ASSERT_TRUE(ParseDateTime("2024-02-29 23:59:59").has_value());
    EXPECT_EQ(DateTimeToSeconds(*ParseDateTime("2024-02-29 23:59:59")), DateTimeToSeconds(t));
    EXPECT_EQ(DateTimeToSeconds(*ParseDateTime("2024-02-29T23:59:59")), DateTimeToSeconds(t));
}

TEST(DateTime, fractionJustBelowMidnightRoundsToTheNextDay) {
    const TDateTime almost = EncodeDateTime({2020, 12, 31, 0, 0, 0}) + 1.0 - 1e-9;
    EXPECT_EQ(FormatDateTime(almost), "2021-01-01 00:00:00");
}

TEST(DateTime, parseRejectsMalformedText) {
    for (const char* bad : {"", "2020", "2020-13-01", "2020-01-01 25:00:00", "abc", "2020-01-01x10:00:00", "2020-01-01 1a:00:00"})
        EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
}
