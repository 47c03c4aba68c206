#pragma once

#include "platform/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// A snapshot of the bus thread's history download, taken on the
// user-interface thread.
struct TDownloadSnapshot {
    std::int32_t StatusCode = 0;
    std::int32_t Percent = -1; // 0..100, -1 when there is none
    bool ShowGauge = false;
    bool HasDevice = false;
    std::string TypeName;
    int Address = 0;
    TDateTime RecordTime = 0.0; // 0 before the first record of the pass
};

// What the status bar shows for a snapshot. Unset members leave the control
// as it is.
struct TDownloadDisplay {
    std::optional<QString> Panel0;
    std::optional<QString> Panel1;
    std::optional<bool> GaugeVisible;
    std::optional<int> GaugeValue;
};

// The status-bar texts and gauge of the device page for each download state.
TDownloadDisplay DescribeDownload(const TDownloadSnapshot& snapshot);
