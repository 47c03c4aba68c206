#pragma once

#include "comm/DeviceOutcome.h"
#include "platform/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // A download was asked for and waits for the port to be opened.
    bool WaitingForPort = false;
    // Why the port is not open when nothing is opening it (a sentence with
    // its full stop); empty while it is being opened.
    std::string PortProblem;
    // Why the port failed during the last download (a lost gateway
    // connection, naming the gateway); empty when it did not.
    std::string PortFault;
    // How the last download ended for each device, with the device's type
    // name; shown when it finished.
    struct Entry {
        std::string TypeName;
        TDeviceOutcome Outcome;
    };
    std::vector<Entry> Outcomes;
    // While a download runs: the place of the device being read among the
    // devices it reads (from 1), and their number; 0 when not known.
    int DeviceNumber = 0;
    int DeviceCount = 0;
};

// What the status bar shows for a snapshot. Unset members leave the control
// as it is.
struct TDownloadDisplay {
    std::optional<QString> Panel0;
    std::optional<QString> Panel1;
    std::optional<bool> GaugeVisible;
    std::optional<int> GaugeValue;
    // Which device of how many is being read, e.g. "urządzenie 2 z 4"; empty
    // when no device is being read (the panel is then hidden).
    QString DeviceCount;
};

// The status-bar texts and gauge of the device page for each download state.
TDownloadDisplay DescribeDownload(const TDownloadSnapshot& snapshot);

// What one device's outcome means for the user, e.g. "KLT47 (adr:3): ...";
// empty for a device read to its end.
QString DescribeOutcome(const std::string& typeName, const TDeviceOutcome& outcome);
