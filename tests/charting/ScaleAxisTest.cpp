/*
 * Checks how an axis range is turned into a label step and a number format. ScaleAxis picks a step
 * when the range falls inside a band; otherwise HasStep is false and AxisStepOrDefault supplies a
 * fallback, from which the format is still derived. The later tests take the format helpers alone,
 * then the fallback, then ZoomAxisScale, which replaces certain bounds before scaling.
 */
#include "charting/ScaleAxis.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    double lower;
    double upper;
    bool hasStep;
    double step;
    const char* format;
};

} // namespace

TEST(ScaleAxis, stepAndFormatFollowTheRangeBands) {
    // The decimals in a format are those its step needs: 0..0.3 has step 0.05 and two decimals,
    // 0..0.012 has step 0.002 and three.
    const Case cases[] = {
        {0, 7, true, 1, "###0.###"},
        {0, 36, true, 5, "###0.###"},
        {0, 1.5, true, 0.2, "###0.0"},
        {0, 0.3, true, 0.05, "###0.00"},
        {0, 10.3, true, 2, "###0.###"},
        {-0.3, 10.3, true, 2, "###0.###"},
        {90, 0, true, 10, "###0.###"}, // reversed bounds use the absolute range
        {0, 3, true, 0.5, "###0.0"},
        {0, 0.7, true, 0.1, "###0.0"},
        {0, 0.012, true, 0.002, "###0.000"},
        {0, 4e10, true, 5e9, "###0.###"},
        {0, 6e-11, true, 1e-11, "###0.00000000000"},
        {-2.1e9, 2.1e9, true, 5e8, "###0.###"},
        // Exact band edges and ranges outside the bands have no step; their
        // format follows the fallback step (a fifth of the range, 0.5 for none).
        {5, 5, false, 0, "###0.0"},
        {-1, 1, false, 0, "###0.0"}, // range 2: step 0.4
        {0, 10, false, 0, "###0.###"},
        {0, 100, false, 0, "###0.###"},
        {0, 1, false, 0, "###0.0"},
        {0, 0.5, false, 0, "###0.0"},
        {0, 0.02, false, 0, "###0.000"},
        {0, 5e10, false, 0, "###0.###"},
        {0, 5e-11, false, 0, "###0.00000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper);
        const charting::AxisScale s = charting::ScaleAxis(c.lower, c.upper);
        // The bounds come back as given, even when reversed as in 90..0.
        EXPECT_EQ(s.Min, c.lower);
        EXPECT_EQ(s.Max, c.upper);
        EXPECT_EQ(s.HasStep, c.hasStep);
        // The tolerance is relative because steps run from 1e-11 to 5e9. For rows without a step
        // it is zero, so Step must be exactly 0 there and not the fallback.
        EXPECT_NEAR(s.Step, c.step, c.step * 1e-9);
        EXPECT_EQ(s.Format, c.format);
    }
}

TEST(ScaleAxis, everyChosenStepGivesFourToTenIntervals) {
    // Growing by 1.37 from 1.1e-9 tries about 139 ranges over 19 decades and keeps off the exact
    // band edges, where HasStep would be false.
    for (double c = 1.1e-9; c < 1e10; c *= 1.37) {
        const charting::AxisScale s = charting::ScaleAxis(0, c);
        ASSERT_TRUE(s.HasStep) << c;
        const double intervals = c / s.Step;
        // The 1e-9 slack absorbs rounding in the division when a range lies close to a limit.
        EXPECT_GT(intervals, 4.0 - 1e-9) << c;
        EXPECT_LT(intervals, 10.0 + 1e-9) << c;
    }
}

// From exponent 0 downwards the format has one decimal more than the exponent's size, so -2 gives
// three; positive exponents need none.
TEST(ScaleAxis, formatOfAnExponent) {
    EXPECT_EQ(charting::AxisFormatForExponent(3), "###0.###");
    EXPECT_EQ(charting::AxisFormatForExponent(1), "###0.###");
    EXPECT_EQ(charting::AxisFormatForExponent(0), "###0.0");
    EXPECT_EQ(charting::AxisFormatForExponent(-2), "###0.000");
}

// Only the step's magnitude counts: 0.5, 0.2 and 0.1 share one decimal, while 0.05 needs two. A
// step of 0 gets the same format as the 0.5 fallback.
TEST(ScaleAxis, formatOfAStepFollowsItsBand) {
    const struct {
        double step;
        const char* format;
    } cases[] = {{20, "###0.###"},  {2, "###0.###"},     {1, "###0.###"},
                 {0.5, "###0.0"},   {0.2, "###0.0"},     {0.1, "###0.0"},
                 {0.05, "###0.00"}, {0.004, "###0.000"}, {1e-11, "###0.00000000000"},
                 {0, "###0.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(charting::AxisFormatForStep(c.step), c.format) << c.step;
}

TEST(ScaleAxis, exactEdgeLabelsHaveTheDecimalsOfTheirStep) {
    // 0..100 exactly: no band matches; the labels 0, 20, ... 100 need no decimals.
    const charting::AxisScale s = charting::ScaleAxis(0, 100);
    EXPECT_FALSE(s.HasStep);
    // The exponent stays at -11 when no band matches, so the format has to come from the fallback
    // step of 20 (100 / 5); one taken from this exponent would carry decimals.
    EXPECT_EQ(s.Exponent, -11);
    EXPECT_DOUBLE_EQ(charting::AxisStepOrDefault(s), 20.0);
    EXPECT_EQ(s.Format, "###0.###");
}

TEST(ScaleAxis, stepOrDefaultCoversRangesWithoutStep) {
    // One line for each path: a band step, a fifth of the range (10 / 5), and 0.5 for an empty
    // range.
    EXPECT_DOUBLE_EQ(charting::AxisStepOrDefault(charting::ScaleAxis(0, 7)), 1.0);
    EXPECT_DOUBLE_EQ(charting::AxisStepOrDefault(charting::ScaleAxis(0, 10)), 2.0);
    EXPECT_DOUBLE_EQ(charting::AxisStepOrDefault(charting::ScaleAxis(3, 3)), 0.5);
}

// Both -1..1 and 0..0 end as -1..1 with step 0.5, whereas plain ScaleAxis(-1, 1) falls back to 2 /
// 5 = 0.4. Other bounds pass through, so 2.5..2.8 is scaled by its range of 0.3 and gets 0.05.
TEST(ZoomAxisScale, specialBoundsBecomeMinusOneToOne) {
    struct Case {
        double min, max, expMin, expMax, step;
        const char* format;
    };
    const Case cases[] = {
        {-1, 1, -1, 1, 0.5, "###0.0"},
        {0, 0, -1, 1, 0.5, "###0.0"},
        {0, 7, 0, 7, 1, "###0.###"},
        {2.5, 2.8, 2.5, 2.8, 0.05, "###0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        const charting::AxisScale s = charting::ZoomAxisScale(c.min, c.max);
        EXPECT_EQ(s.Min, c.expMin);
        EXPECT_EQ(s.Max, c.expMax);
        // Reading the step through AxisStepOrDefault makes the check hold whether or not HasStep
        // is set.
        EXPECT_NEAR(charting::AxisStepOrDefault(s), c.step, 1e-12);
        EXPECT_EQ(s.Format, c.format);
    }
}
