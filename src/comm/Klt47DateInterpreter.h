#pragma once

#include "platform/DateTime.h"

#include <cstdint>

// Converts recorder times (unsigned seconds since 2000-01-01 00:00:00 local
// time) to date-time values.
class Tklt47DateInterpreter {
public:
    // The date-time value of 2000-01-01 00:00:00.
    TDateTime Base = 36526.0;

    TDateTime ToDateTime(std::uint32_t seconds) const {
        const std::uint32_t days = seconds / 86400;
        const std::uint32_t rest = seconds % 86400;
        const std::uint32_t hours = rest / 3600;
        const std::uint32_t minutes = rest % 3600 / 60;
        const std::uint32_t secs = rest % 60;
        return Base + days + (hours * 3600.0 + minutes * 60.0 + secs) / 86400.0;
    }
};
