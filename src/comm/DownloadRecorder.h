#pragma once

#include "comm/DownloadObserver.h"
#include "storage/DownloadJournal.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// A device's outcome as a journal line; the reason worded in Polish.
TJournalDevice JournalLineOf(const TDeviceOutcome& outcome, std::uint64_t storedRecords);
// The download's final status code as the journal's result text.
std::string FinalStatusText(std::int32_t finalCode);

// Writes every download of a bus thread into the download journal as it goes:
// the download's line when it begins and ends, a device's line when the
// device ends. Failures are logged; a download never waits for the journal to
// work. Set it on the thread with History.SetObserver before downloads start.
class TDownloadRecorder : public IDownloadObserver {
public:
    // Opens (or starts) the journal in `basesDir` at once; Notice() tells
    // what the user should know about it (a journal set aside, say).
    TDownloadRecorder(std::string basesDir, std::string program, TJournalLimits limits = {});

    const std::string& Notice() const { return m_journal.Notice(); }
    // The download being written, or the last one; -1 when none.
    std::int64_t CurrentId() const;
    // Notes the copy to the central server on the last download.
    void NoteCentral(const std::string& text);
    // The same on download `id` (a CurrentId() taken earlier): a copy that
    // ends after the next download has begun still lands on its own entry.
    void NoteCentral(std::int64_t id, const std::string& text);
    // Ends a download that was stopped from outside before the thread ended
    // it (the end line says so).
    void EndIfOpen(const std::string& result);
    // A download that could not begin (the port did not open): one entry,
    // begun and ended at once, with the reason as its result.
    void RecordNotStarted(const std::string& reason);
    // Asked at a download's end (on the bus thread) why the port failed
    // during it (a lost gateway connection); a reason is added to the
    // download's end line. None by default.
    void SetPortFaultSource(std::function<std::string()> source);

    void DownloadBegun() override;
    void DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) override;
    void DownloadEnded(std::int32_t finalCode) override;

private:
    std::string m_program;
    mutable std::mutex m_mutex;
    TDownloadJournal m_journal;               // guarded by m_mutex
    std::int64_t m_id = -1;                   // guarded by m_mutex
    bool m_open = false;                      // guarded by m_mutex
    std::function<std::string()> m_portFault; // guarded by m_mutex
};
