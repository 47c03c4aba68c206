#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace archive {

// The first and the last reading time the archive holds for some channels.
struct THeldSpan {
    TDateTime First = 0.0;
    TDateTime Last = 0.0;
    bool operator==(const THeldSpan&) const = default;
};

// The months the folder has files for ("yyyy-mm.mdb"), as their first days,
// in calendar order; other files are left out.
std::vector<TDateTime> ArchiveMonths(const std::string& basesDir);

// The dates the archive holds for these channels (device in the upper 16
// bits, channel bit in the lower 16; -1 for an empty slot): the first row of
// the earliest month file that has one and the last row of the latest. Each
// file is asked for its rows in time order and read only until a row of the
// channels turns up, so the cost does not grow with the archive's size. A
// file that cannot be read counts as a month without rows; nothing when no
// file holds a row of them. Opens files read-only; any thread.
std::optional<THeldSpan> HeldSpan(const std::string& basesDir,
                                  const std::vector<std::int32_t>& ids);

} // namespace archive
