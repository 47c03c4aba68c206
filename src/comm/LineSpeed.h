#pragma once

#include <array>
#include <cstdint>
#include <string>

// The line speeds the serial port can be set to, in bits per second.
inline constexpr std::array<std::int32_t, 9> kLineSpeeds = {1200,  2400,  4800,   9600,  19200,
                                                            38400, 57600, 115200, 230400};

constexpr bool IsLineSpeed(std::int32_t baud) {
    for (const std::int32_t speed : kLineSpeeds)
        if (speed == baud)
            return true;
    return false;
}

// Polish, one sentence with its full stop: why a stored speed is refused.
inline std::string LineSpeedRefusal(std::int32_t baud) {
    std::string text = "Niedozwolona prędkość transmisji w ustawieniach: " + std::to_string(baud) +
                       " b/s (port przyjmuje ";
    for (std::size_t i = 0; i < kLineSpeeds.size(); ++i)
        text += (i ? ", " : "") + std::to_string(kLineSpeeds[i]);
    return text + " b/s).";
}
