/*
 * Pins down how charting::FormatFloat renders a double by a picture string: optional and forced
 * digits, rounding, the decimal separator and very long results.
 */
#include "charting/FormatFloat.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatFloat, picturesOfTheAxisFormats) {
    struct Case {
        const char* picture;
        double value;
        const char* expected;
    };
    // A # digit vanishes where a 0 digit is kept: 0.5 gives ".5" under "#.##", 42 gives "0042".
    // Halves round away from zero (-0.25 to "-0.3"), and -0.0004 loses its sign once rounded to
    // zero.
    const Case cases[] = {
        {"###0.###", 10, "10"},
        {"###0.###", 2.5, "2.5"},
        {"###0.###", 0.12345, "0.123"},
        {"###0.###", 1234567, "1234567"},
        {"###0.###", -0.0004, "0"},
        {"###0.0", 1, "1.0"},
        {"###0.0", -0.25, "-0.3"},
        {"###0.0", 0.05, "0.1"},
        {"###0.00", 0.05, "0.05"},
        {"###0.00", -3, "-3.00"},
        {"#.##", 0.5, ".5"},
        {"0000", 42, "0042"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << " " << c.value);
        EXPECT_EQ(charting::FormatFloat(c.picture, c.value), c.expected);
    }
}

TEST(FormatFloat, usesTheGivenDecimalSeparator) {
    EXPECT_EQ(charting::FormatFloat("###0.0", 1.25, ','), "1,3");
    EXPECT_EQ(charting::FormatFloat("###0.###", 7, ','), "7");
}

TEST(FormatFloat, hugeValuesAndLongPicturesAreNotCut) {
    const std::string text = charting::FormatFloat("###0.000", 1e306);
    // 1e306 has 307 integer digits, which puts the point at index 307.
    EXPECT_EQ(text.find('.'), 307u);
    EXPECT_EQ(text.substr(text.size() - 4), ".000");
    const std::string many = charting::FormatFloat("0." + std::string(500, '0'), 1.5);
    EXPECT_EQ(many.size(), 502u);
}
