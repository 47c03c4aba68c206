#pragma once

#include "charting/TimeTicks.h"

#include <cstdint>
#include <span>
#include <string>

// The calendar arithmetic of the time axis's steps: where each step's
// boundaries fall and how a boundary is labelled.
namespace charting {

// Whole seconds since the date-time count's origin (1899-12-30 00:00:00).
using Seconds = std::int64_t;

// The steps of the time axis, from the finest to the coarsest.
std::span<const TimeStep> CalendarSteps();

// Steps of several days, weeks or months may start on any of them: a view of
// a few weeks then gets the phase that puts the most labels into it. The
// number of phases a step has (1 for the others).
Seconds PhaseCount(TimeStep step);

// The first boundary of the step at or after t: whole multiples of the step
// from midnight (days from the count's origin, weeks from a Monday, moved on
// by `phase` days or weeks), the 1st or the 16th of a month, the first of a
// month whose number less `phase` is a multiple of the step, the first of
// January of a year that is a multiple of the step.
Seconds FirstBoundary(Seconds t, TimeStep step, Seconds phase);
Seconds NextBoundary(Seconds boundary, TimeStep step);

// Whether the seconds from `from` to `to` lie within one calendar day.
bool WithinOneDay(Seconds from, Seconds to);

// The label of a boundary of the step (see ChooseTimeTicks); timeOnly leaves
// the date out of a label of a step shorter than a day.
std::string BoundaryLabel(Seconds t, TimeStep step, bool timeOnly);

} // namespace charting
