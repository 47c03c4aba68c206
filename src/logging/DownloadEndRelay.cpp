#include "logging/DownloadEndRelay.h"

#include "comm/DownloadRecorder.h"

TDownloadEndRelay::TDownloadEndRelay(std::shared_ptr<TDownloadRecorder> journal)
    : m_journal(std::move(journal)) {}

void TDownloadEndRelay::SetEndedHook(TEndedHook hook) {
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(hook);
}

void TDownloadEndRelay::DownloadBegun() {
    if (m_journal)
        m_journal->DownloadBegun();
}

void TDownloadEndRelay::DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) {
    if (m_journal)
        m_journal->DeviceEnded(outcome, storedRecords);
}

void TDownloadEndRelay::DownloadEnded(std::int32_t finalCode) {
    // The journal's line is ended first, so that whatever the hook starts
    // finds the download ended there. The id is read on this thread, before
    // the next download can begin.
    std::int64_t download = -1;
    if (m_journal) {
        m_journal->DownloadEnded(finalCode);
        download = m_journal->CurrentId();
    }
    std::lock_guard lock(m_hookMutex);
    if (m_hook)
        m_hook(download);
}
