#pragma once

#include "comm/DeviceOutcome.h"

#include <cstdint>

// Told on the operation thread how each download goes, as it goes, so that a
// journal holds every step even when the program is killed in the middle.
class IDownloadObserver {
public:
    virtual ~IDownloadObserver() = default;
    virtual void DownloadBegun() = 0;
    // `storedRecords`: the device's records handed to the archive in this
    // download and not refused by it.
    virtual void DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) = 0;
    // `finalCode`: the download's final HistoryStatus code.
    virtual void DownloadEnded(std::int32_t finalCode) = 0;
};
