#include "charting/TimeTicks.h"

#include "charting/CalendarSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace charting {
namespace {

// Labels never come closer than this (unless the fewest would not fit
// otherwise) and aim at about one per kTargetSpacing.
constexpr double kMinSpacing = 110;
constexpr double kTargetSpacing = 135;
// At least three labels, and one more per kFewestSpacing of a wide axis up
// to five (a maximised window), so that every span reads at a glance.
constexpr std::size_t kFewestLabels = 3;
constexpr std::size_t kMostOfTheFewest = 5;
constexpr double kFewestSpacing = 200;

std::size_t FewestLabels(double axisWidth) {
    const auto byWidth = static_cast<std::size_t>(std::max(0.0, axisWidth / kFewestSpacing));
    return std::clamp(byWidth, kFewestLabels, kMostOfTheFewest);
}

// Positions and times of the readings: position p (from 1) is times[p - 1];
// between two readings time runs evenly.
class PositionScale {
public:
    explicit PositionScale(std::span<const TDateTime> times) : times_(times) {}

    std::size_t Count() const { return times_.size(); }
    Seconds At(std::size_t index) const { return DateTimeToSeconds(times_[index]); }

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
    const TimeStep step = CalendarSteps()[stepIndex];
    const std::optional<std::vector<Seconds>> boundaries =
        PhaseBoundaries(view, step, phase, limit);
    // No label is narrower than the room between two: so many could not fit.
    if (!boundaries || static_cast<double>(boundaries->size()) * 2 * view.Gap > view.Width)
        return std::nullopt;
    Candidate c;
    c.Step = stepIndex;
    c.Boundaries = boundaries->size();
    // Within one day only the first label carries the date.
    const bool withinOneDay = WithinOneDay(view.From, view.To);
    std::vector<std::string> labels;
    std::vector<double> widths;
    for (const Seconds b : *boundaries) {
        labels.push_back(BoundaryLabel(b, step, withinOneDay && !labels.empty()));
        widths.push_back(labelWidth(labels.back()));
    }
    // Readings are not evenly spaced in time, so boundaries can crowd where
    // readings are sparse: a label too close to the last one kept is left out.
    // Labels are centred on their ticks, so two of them need half of each
    // one's width and the gap between them (a date over a time beside a time
    // of day needs less room than two dates).
    double lastKept = -std::numeric_limits<double>::infinity();
    double lastWidth = 0;
    for (std::size_t i = 0; i < boundaries->size(); ++i) {
        const double position = view.Scale.PositionOf((*boundaries)[i]);
        const double x = (position - view.Lower) * view.PixelsPerPosition;
        // Right of the plot is little room: a label centred too close to its
        // end would be cut off by the chart's border, and is not drawn.
        if (x + widths[i] / 2 > view.Width) {
            --c.Boundaries;
            continue;
        }
        if (x - lastKept < (lastWidth + widths[i]) / 2 + view.Gap)
            continue;
        lastKept = x;
        lastWidth = widths[i];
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
    for (Seconds phase = 0; phase < PhaseCount(CalendarSteps()[stepIndex]); ++phase) {
        std::optional<Candidate> c = EvaluatePhase(view, stepIndex, phase, limit, labelWidth);
        if (!c)
            return std::nullopt;
        if (!best || better(*c, *best))
            best = std::move(c);
    }
    return best;
}

} // namespace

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
    for (std::size_t i = 0; i < CalendarSteps().size(); ++i) {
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

    // Fewer labels than the fewest: the next finer step that gives them, if
    // its labels fit side by side with the room of one digit between them.
    const std::size_t fewest = FewestLabels(axisWidth);
    if (best->Ticks.size() < fewest) {
        TickView closer = view;
        closer.Gap = labelWidth("0");
        for (std::size_t i = best->Step; i-- > 0;) {
            std::optional<Candidate> finer = Evaluate(closer, i, 4 * cap, labelWidth);
            if (!finer)
                break;
            if (finer->Ticks.size() < fewest)
                continue;
            if (FitsSideBySide(*finer))
                best = std::move(finer);
            break;
        }
    }
    return {CalendarSteps()[best->Step], std::move(best->Ticks)};
}

} // namespace charting
