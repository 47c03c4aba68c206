#pragma once

#include <cstdint>

// Status codes of a history download, shown on the device page.
namespace HistoryStatus {
constexpr std::int32_t kNone = 0;                   // no download made yet
constexpr std::int32_t kReading = 1;                // reading a device
constexpr std::int32_t kNoAnswer = 2;               // the device has not answered in this download
constexpr std::int32_t kTransmissionError = 3;      // the device answered before, now it does not
constexpr std::int32_t kFinished = 0x1001;          // finished, no device given up
constexpr std::int32_t kFinishedFailed = 0x1003;    // finished, at least one device given up
constexpr std::int32_t kFinishedNotStored = 0x1005; // finished, records could not be stored
constexpr std::int32_t kFinishedSkipped = 0x1007;   // finished, a device with a bad address skipped
constexpr std::int32_t kFinishedPortLost = 0x1009;  // ended: the port's device went away
constexpr std::int32_t kFinishedRejected = 0x100B;  // finished, records set aside in the journal
} // namespace HistoryStatus

// The final text of a download that set records aside.
constexpr const char* kFinishedRejectedText = "Zakończono - część rekordów odrzucono";
