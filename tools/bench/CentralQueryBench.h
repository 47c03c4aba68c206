#pragma once

// central-bench --query: the one-line, one-day query through vintra.reading on
// a synthetic archive of `lines` lines over `days` days; median of `runs`.
int RunQueryBench(int lines, int days, int runs);
