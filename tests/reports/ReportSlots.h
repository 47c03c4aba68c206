#pragma once

#include "reports/ReportJob.h"

#include <cstdint>
#include <string>

// Register ids of three channels of one device.
inline constexpr std::int32_t kA = 0x10001;
inline constexpr std::int32_t kB = 0x10002;
inline constexpr std::int32_t kC = 0x10004;

// A report slot of channel `id` in mA, with the range min..max (none when
// both are 0) and the error texts -LO- (0x40) and -HI- (0x80).
inline TReportSlot slotFor(std::int32_t id, const std::string& name, double min = 0,
                           double max = 0) {
    TReportChannel c;
    c.RegID = static_cast<std::uint32_t>(id);
    c.Name = name;
    c.PhUnit = "mA";
    c.MinValue = min;
    c.MaxValue = max;
    c.Errors = {{0x40, "-LO-"}, {0x80, "-HI-"}};
    TReportSlot s;
    s.RegID = c.RegID;
    s.Own = c;
    s.Found = c;
    return s;
}
