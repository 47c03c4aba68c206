#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace archive {

// The time of the newest archived record of each device (archive IDDev), as
// stored: "yyyy-mm-dd hh:mm:ss". Month files are taken newest first, by their
// names, and each is asked only for the devices not found in a newer one, with
// one indexed look-up per device: no row is read beyond the answer. A device
// without any archived record is missing from the result; an unreadable month
// file is passed over (it has its own report elsewhere).
std::map<std::int64_t, std::string> NewestRecordTimes(const std::string& basesDir,
                                                      const std::vector<std::int64_t>& deviceIds);

} // namespace archive
