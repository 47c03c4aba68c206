#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Counts the rows of the monthly archives "<basesDir>/yyyy-mm.mdb" per device
// identifier (IDDev). The unattended download counts before and after: the
// difference is what the writer stored during the run (a record stored before
// is never stored twice, so it does not count again).
struct TArchiveCount {
    std::map<std::int64_t, std::int64_t> PerDevice;
    // Month files that could not be read; their rows are missing above.
    std::vector<std::string> Unreadable;

    static TArchiveCount Take(const std::string& basesDir);
    std::int64_t Of(std::int64_t deviceId) const;
};
