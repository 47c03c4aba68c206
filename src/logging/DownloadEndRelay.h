#pragma once

#include "comm/DownloadObserver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TDownloadRecorder;

// The bus thread's observer of downloads in the desktop program: hands every
// step to the download journal, and once the journal has ended a download's
// line, tells whoever waits for the end of downloads (the copy to the central
// server) which journal entry has ended. Runs on the bus thread.
//
// The download's records are committed by the time DownloadEnded is called:
// the bus thread ends a device only after the archive writer's Flush has
// committed (or refused) every record handed over for it, and tells of the
// download's end after its last device, at the point where it clears the
// download's Active flag. A download stopped from outside may end with records
// the writer did not reach in time; those stay on the recorder.
class TDownloadEndRelay final : public IDownloadObserver {
public:
    // Told, on the bus thread, the journal id of a download that has just
    // ended (-1 without a journal entry). It must not wait for anything slow.
    using TEndedHook = std::function<void(std::int64_t download)>;

    explicit TDownloadEndRelay(std::shared_ptr<TDownloadRecorder> journal);

    // Any thread; the hook is called for downloads ending from then on.
    void SetEndedHook(TEndedHook hook);

    void DownloadBegun() override;
    void DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) override;
    void DownloadEnded(std::int32_t finalCode) override;

private:
    const std::shared_ptr<TDownloadRecorder> m_journal;
    std::mutex m_hookMutex;
    TEndedHook m_hook; // guarded by m_hookMutex
};
