#include "reports/TimeTicks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

namespace reports {
namespace {

using Seconds = std::int64_t;

constexpr Seconds kMinute = 60;
constexpr Seconds kHour = 60 * kMinute;
constexpr Seconds kDay = 24 * kHour;
constexpr Seconds kWeek = 7 * kDay;
// Day 0 of the date-time count is a Saturday; weeks start on Mondays.
constexpr Seconds kFirstMonday = 2 * kDay;

// Labels never come closer than this (unless three would not fit otherwise)
// and aim at about one per kTargetSpacing.
constexpr double kMinSpacing = 110;
constexpr double kTargetSpacing = 135;
constexpr std::size_t kFewestLabels = 3;

// From the finest step to the coarsest.
constexpr std::array kSteps = {
    TimeStep{TimeUnit::Second, 1},  TimeStep{TimeUnit::Second, 2},
    TimeStep{TimeUnit::Second, 5},  TimeStep{TimeUnit::Second, 10},
    TimeStep{TimeUnit::Second, 15}, TimeStep{TimeUnit::Second, 30},
    TimeStep{TimeUnit::Minute, 1},  TimeStep{TimeUnit::Minute, 2},
    TimeStep{TimeUnit::Minute, 5},  TimeStep{TimeUnit::Minute, 10},
    TimeStep{TimeUnit::Minute, 15}, TimeStep{TimeUnit::Minute, 30},
    TimeStep{TimeUnit::Hour, 1},    TimeStep{TimeUnit::Hour, 2},
    TimeStep{TimeUnit::Hour, 3},    TimeStep{TimeUnit::Hour, 6},
    TimeStep{TimeUnit::Hour, 12},   TimeStep{TimeUnit::Day, 1},
    TimeStep{TimeUnit::Day, 2},     TimeStep{TimeUnit::Week, 1},
    TimeStep{TimeUnit::Week, 2},    TimeStep{TimeUnit::HalfMonth, 1},
    TimeStep{TimeUnit::Month, 1},   TimeStep{TimeUnit::Month, 2},
    TimeStep{TimeUnit::Month, 3},   TimeStep{TimeUnit::Month, 6},
    TimeStep{TimeUnit::Year, 1},    TimeStep{TimeUnit::Year, 2},
    TimeStep{TimeUnit::Year, 5},    TimeStep{TimeUnit::Year, 10},
    TimeStep{TimeUnit::Year, 50},   TimeStep{TimeUnit::Year, 100},
};

Seconds CeilDiv(Seconds a, Seconds b) {
    const Seconds q = a / b;
    return q * b < a ? q + 1 : q;
}

Seconds ToSeconds(TDateTime t) {
    return DateTimeToSeconds(t);
}

CivilDateTime Civil(Seconds t) {
    return DecodeDateTime(SecondsToDateTime(t));
}

// Months counted from January of year 0.
Seconds MonthCount(const CivilDateTime& c) {
    return static_cast<Seconds>(c.year) * 12 + c.month - 1;
}

Seconds MonthStart(Seconds months) {
    CivilDateTime c;
    c.year = static_cast<int>(months / 12);
    c.month = static_cast<int>(months % 12) + 1;
    c.day = 1;
    return ToSeconds(EncodeDateTime(c));
}

Seconds MonthsPerStep(TimeStep step) {
    return step.Unit == TimeUnit::Year ? 12 * step.Count : step.Count;
}

Seconds FixedLength(TimeStep step) {
    switch (step.Unit) {
    case TimeUnit::Second:
        return step.Count;
    case TimeUnit::Minute:
        return step.Count * kMinute;
    case TimeUnit::Hour:
        return step.Count * kHour;
    case TimeUnit::Day:
        return step.Count * kDay;
    case TimeUnit::Week:
        return step.Count * kWeek;
    default:
        return 0;
    }
}

bool IsCalendarMonths(TimeStep step) {
    return step.Unit == TimeUnit::Month || step.Unit == TimeUnit::Year;
}

// Steps of several days, weeks or months may start on any of them: a view
// of a few weeks then gets the phase that puts the most labels into it.
Seconds PhaseCount(TimeStep step) {
    const bool phased =
        step.Unit == TimeUnit::Day || step.Unit == TimeUnit::Week || step.Unit == TimeUnit::Month;
    return phased ? step.Count : 1;
}

Seconds StartOfDay(int year, int month, int day) {
    return ToSeconds(EncodeDateTime({year, month, day, 0, 0, 0}));
}

// The first boundary of the step at or after t: whole multiples of the step
// from midnight (days from the count's origin, weeks from a Monday, moved on
// by `phase` days or weeks), the 1st or the 16th of a month, the first of a
// month whose number less `phase` is a multiple of the step, the first of
// January of a year that is a multiple of the step.
Seconds FirstBoundary(Seconds t, TimeStep step, Seconds phase) {
    if (step.Unit == TimeUnit::HalfMonth) {
        const CivilDateTime c = Civil(t);
        if (t <= StartOfDay(c.year, c.month, 1))
            return StartOfDay(c.year, c.month, 1);
        if (t <= StartOfDay(c.year, c.month, 16))
            return StartOfDay(c.year, c.month, 16);
        return MonthStart(MonthCount(c) + 1);
    }
    if (IsCalendarMonths(step)) {
        const CivilDateTime c = Civil(t);
        Seconds months = MonthCount(c);
        if (c.day != 1 || c.hour != 0 || c.minute != 0 || c.second != 0)
            ++months;
        const Seconds period = MonthsPerStep(step);
        return MonthStart(CeilDiv(months - phase, period) * period + phase);
    }
    const Seconds length = FixedLength(step);
    const Seconds unit = length / step.Count;
    const Seconds origin = (step.Unit == TimeUnit::Week ? kFirstMonday : 0) + phase * unit;
    return origin + CeilDiv(t - origin, length) * length;
}

Seconds NextBoundary(Seconds boundary, TimeStep step) {
    if (step.Unit == TimeUnit::HalfMonth) {
        const CivilDateTime c = Civil(boundary);
        return c.day == 1 ? StartOfDay(c.year, c.month, 16) : MonthStart(MonthCount(c) + 1);
    }
    if (IsCalendarMonths(step))
        return MonthStart(MonthCount(Civil(boundary)) + MonthsPerStep(step));
    return boundary + FixedLength(step);
}

// Positions and times of the readings: position p (from 1) is times[p - 1];
// between two readings time runs evenly.
class PositionScale {
public:
    explicit PositionScale(std::span<const TDateTime> times) : times_(times) {}

    std::size_t Count() const { return times_.size(); }
    Seconds At(std::size_t index) const { return ToSeconds(times_[index]); }

    // Time at a position from 1 to Count().
    double TimeAt(double position) const {
        const double whole = std::floor(position);
        const auto index = static_cast<std::size_t>(whole) - 1;
        if (index + 1 >= Count())
            return static_cast<double>(At(Count() - 1));
        const double start = static_cast<double>(At(index));
        return start + (position - whole) * (static_cast<double>(At(index + 1)) - start);
    }

    // The first reading not before t (Count() when t is after the last).
    std::size_t IndexAtOrAfter(Seconds t) const {
        std::size_t low = 0;
        std::size_t high = Count();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (At(mid) < t)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    // Position of a time between the first and the last reading.
    double PositionOf(Seconds t) const {
        const std::size_t index = std::min(IndexAtOrAfter(t), Count() - 1);
        const Seconds after = At(index);
        if (after <= t || index == 0)
            return static_cast<double>(index) + 1;
        const Seconds before = At(index - 1);
        return static_cast<double>(index) +
               static_cast<double>(t - before) / static_cast<double>(after - before);
    }

private:
    std::span<const TDateTime> times_;
};

std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string DateText(const CivilDateTime& c) {
    return Digits(c.year, 4) + "-" + Digits(c.month, 2) + "-" + Digits(c.day, 2);
}

std::string TimeText(const CivilDateTime& c, bool seconds) {
    std::string text = Digits(c.hour, 2) + ":" + Digits(c.minute, 2);
    if (seconds)
        text += ":" + Digits(c.second, 2);
    return text;
}

constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"};

std::string LabelOf(Seconds t, TimeStep step, bool timeOnly) {
    const CivilDateTime c = Civil(t);
    switch (step.Unit) {
    case TimeUnit::Second:
    case TimeUnit::Minute:
    case TimeUnit::Hour: {
        // The date over the time of day keeps the full form of a reading's
        // time; alone, the time shows seconds only for steps of seconds.
        if (!timeOnly)
            return DateText(c) + "\n" + TimeText(c, true);
        return TimeText(c, step.Unit == TimeUnit::Second);
    }
    case TimeUnit::Day:
    case TimeUnit::Week:
    case TimeUnit::HalfMonth:
        // "16 lut" over "2024": narrower than "2024-02-16", so that a view of
        // weeks keeps three labels on a small chart.
        return std::to_string(c.day) + " " + kMonthAbbreviations[c.month - 1] + "\n" +
               Digits(c.year, 4);
    case TimeUnit::Month:
        return std::string(PolishMonthName(c.month)) + "\n" + Digits(c.year, 4);
    case TimeUnit::Year:
        return Digits(c.year, 4);
    }
    return {};
}

// What the axis shows: the readings, the pixels per position from the
// view's lower end, the axis's width, the whole seconds in view and the room
// between labels.
struct TickView {
    const PositionScale& Scale;
    double Lower;
    double PixelsPerPosition;
    double Width;
    Seconds From;
    Seconds To;
    double Gap;
};

// A step's ticks in view, after leaving out those that would overlap.
struct Candidate {
    std::size_t Step = 0;
    std::size_t Boundaries = 0;
    double Widest = 0;
    std::vector<TimeTick> Ticks;
};

// The step's boundaries in view; none when there are more than `limit`. The
// boundaries inside a gap between readings longer than the step are left
// out: they would share the pixel of the gap, crowding out the label after it.
std::optional<std::vector<Seconds>> PhaseBoundaries(const TickView& view, TimeStep step,
                                                    Seconds phase, std::size_t limit) {
    std::vector<Seconds> result;
    for (Seconds b = FirstBoundary(view.From, step, phase); b <= view.To;) {
        const std::size_t after = view.Scale.IndexAtOrAfter(b);
        const Seconds resume = after < view.Scale.Count() ? view.Scale.At(after) : view.To;
        if (NextBoundary(b, step) < resume) {
            b = FirstBoundary(resume, step, phase);
            continue;
        }
        if (result.size() == limit)
            return std::nullopt;
        result.push_back(b);
        b = NextBoundary(b, step);
    }
    return result;
}

// Whether all of a step's labels found room: a step whose labels only fit by
// leaving some out reads as a coarser, uneven step.
bool FitsSideBySide(const Candidate& c) {
    return c.Ticks.size() == c.Boundaries;
}

std::optional<Candidate> EvaluatePhase(const TickView& view, std::size_t stepIndex, Seconds phase,
                                       std::size_t limit, const LabelWidth& labelWidth) {
    const TimeStep step = kSteps[stepIndex];
    const std::optional<std::vector<Seconds>> boundaries =
        PhaseBoundaries(view, step, phase, limit);
    // No label is narrower than the room between two: so many could not fit.
    if (!boundaries || static_cast<double>(boundaries->size()) * 2 * view.Gap > view.Width)
        return std::nullopt;
    Candidate c;
    c.Step = stepIndex;
    c.Boundaries = boundaries->size();
    // Within one day only the first label carries the date.
    const bool withinOneDay =
        Civil(view.From).day == Civil(view.To).day && view.To - view.From < kDay;
    std::vector<std::string> labels;
    std::vector<double> widths;
    for (const Seconds b : *boundaries) {
        labels.push_back(LabelOf(b, step, withinOneDay && !labels.empty()));
        widths.push_back(labelWidth(labels.back()));
        c.Widest = std::max(c.Widest, widths.back());
    }
    // Readings are not evenly spaced in time, so boundaries can crowd where
    // readings are sparse: a label too close to the last one kept is left out.
    double lastKept = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < boundaries->size(); ++i) {
        const double position = view.Scale.PositionOf((*boundaries)[i]);
        const double x = (position - view.Lower) * view.PixelsPerPosition;
        // Right of the plot is little room: a label centred too close to its
        // end would be cut off by the chart's border, and is not drawn.
        if (x + widths[i] / 2 > view.Width) {
            --c.Boundaries;
            continue;
        }
        if (x - lastKept < c.Widest + view.Gap)
            continue;
        lastKept = x;
        c.Ticks.push_back({position, SecondsToDateTime((*boundaries)[i]), std::move(labels[i])});
    }
    return c;
}

// The step's ticks in the phase whose labels fit side by side and are the
// most; none when any phase has more than `limit`.
std::optional<Candidate> Evaluate(const TickView& view, std::size_t stepIndex, std::size_t limit,
                                  const LabelWidth& labelWidth) {
    std::optional<Candidate> best;
    const auto better = [](const Candidate& a, const Candidate& b) {
        const bool aFits = FitsSideBySide(a);
        const bool bFits = FitsSideBySide(b);
        return aFits != bFits ? aFits : a.Ticks.size() > b.Ticks.size();
    };
    for (Seconds phase = 0; phase < PhaseCount(kSteps[stepIndex]); ++phase) {
        std::optional<Candidate> c = EvaluatePhase(view, stepIndex, phase, limit, labelWidth);
        if (!c)
            return std::nullopt;
        if (!best || better(*c, *best))
            best = std::move(c);
    }
    return best;
}

} // namespace

const char* PolishMonthName(int month) {
    static constexpr std::array<const char*, 12> kNames = {
        "styczeń", "luty",     "marzec",   "kwiecień",    "maj",      "czerwiec",
        "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};
    return month >= 1 && month <= 12 ? kNames[static_cast<std::size_t>(month - 1)] : "";
}

TimeTicks ChooseTimeTicks(std::span<const TDateTime> times, double lower, double upper,
                          double axisWidth, const LabelWidth& labelWidth) {
    const PositionScale scale(times);
    const double first = std::max(lower, 1.0);
    const double last = std::min(upper, static_cast<double>(scale.Count()));
    if (scale.Count() == 0 || !(first <= last) || !(upper > lower) || axisWidth <= 0)
        return {};
    const TickView view{scale,
                        lower,
                        axisWidth / (upper - lower),
                        axisWidth,
                        static_cast<Seconds>(std::ceil(scale.TimeAt(first))),
                        static_cast<Seconds>(std::floor(scale.TimeAt(last))),
                        labelWidth("00")};

    // The step whose number of labels comes nearest the target without
    // crowding the axis.
    const auto cap = static_cast<std::size_t>(
        std::max(static_cast<double>(kFewestLabels), std::floor(axisWidth / kMinSpacing)));
    const double target = std::max(static_cast<double>(kFewestLabels), axisWidth / kTargetSpacing);
    std::optional<Candidate> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        std::optional<Candidate> c = Evaluate(view, i, 4 * cap, labelWidth);
        if (!c || c->Ticks.empty() || c->Ticks.size() > cap || !FitsSideBySide(*c))
            continue;
        const double score = std::fabs(std::log(static_cast<double>(c->Ticks.size()) / target));
        if (score < bestScore) {
            bestScore = score;
            best = std::move(c);
        }
    }
    if (!best)
        return {};

    // Fewer than three labels: the next finer step that gives three, if its
    // labels fit side by side with the room of one digit between them.
    if (best->Ticks.size() < kFewestLabels) {
        TickView closer = view;
        closer.Gap = labelWidth("0");
        for (std::size_t i = best->Step; i-- > 0;) {
            std::optional<Candidate> finer = Evaluate(closer, i, 4 * cap, labelWidth);
            if (!finer)
                break;
            if (finer->Ticks.size() < kFewestLabels)
                continue;
            if (FitsSideBySide(*finer))
                best = std::move(finer);
            break;
        }
    }
    return {kSteps[best->Step], std::move(best->Ticks)};
}

} // namespace reports
