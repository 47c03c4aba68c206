#pragma once

// central-bench --query: on a synthetic archive of `lines` lines × 10
// recorders, one record every `interval` minutes over `days` days, the
// dashboard queries of docs/central.md (one channel's day, a year of hourly
// averages, the newest value of every channel, how current each line is),
// each through the aggregates and through vintra.reading as before, and the
// guide's one-line day; median of `runs`.
int RunQueryBench(int lines, int days, int interval, int runs);
