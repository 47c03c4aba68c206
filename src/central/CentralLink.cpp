#include "central/CentralLink.h"

#include "central/CentralReplicator.h"

#include <limits>

struct TCentralLink::TShared {
    struct TPending {
        std::uint64_t Request; // the replicator's Notify number; 0 without one
        std::int64_t Download;
    };

    // Runs on the thread that ended the download.
    void DownloadEnded(std::int64_t download) {
        std::lock_guard lock(Mutex);
        if (!Attached || (!Replicator && !ConfigError))
            return; // the link is gone, or there is no central server
        // Without a usable central.conf nothing is copied; the download's
        // report says why.
        const std::uint64_t request = Replicator ? Replicator->Notify() : 0;
        Pending.push_back({request, download});
    }

    std::mutex Mutex;
    // Set by the link and cleared when it goes; guarded by Mutex. Notify is
    // quick (a lock and a wake-up), so it may be called under Mutex.
    bool Attached = true;
    TCentralReplicator* Replicator = nullptr;
    bool ConfigError = false;
    std::vector<TPending> Pending; // downloads whose copy has not been reported yet
};

TCentralLink::TCentralLink(const std::string& workDir, const std::string& basesDir)
    : m_shared(std::make_shared<TShared>()) {
    m_replicator = TCentralReplicator::FromWorkDir(workDir, basesDir, {}, m_configError);
    std::lock_guard lock(m_shared->Mutex);
    m_shared->Replicator = m_replicator.get();
    m_shared->ConfigError = !m_configError.empty();
}

TCentralLink::~TCentralLink() {
    // A sink still held by the bus thread finds the link gone from here on;
    // the replicator is stopped only after that.
    std::lock_guard lock(m_shared->Mutex);
    m_shared->Attached = false;
    m_shared->Replicator = nullptr;
}

TCentralLink::TDownloadEndedSink TCentralLink::DownloadEndedSink() const {
    return [shared = m_shared](std::int64_t download) { shared->DownloadEnded(download); };
}

void TCentralLink::Step() {
    reportPassed();
}

void TCentralLink::reportPassed() {
    std::vector<TShared::TPending> due;
    std::string text;
    {
        std::lock_guard lock(m_shared->Mutex);
        if (m_shared->Pending.empty())
            return;
        // A copy has ended once the replicator has passed its request; with
        // a setting that cannot be used, every download is reported at once.
        std::uint64_t passed = std::numeric_limits<std::uint64_t>::max();
        if (m_replicator) {
            const TCentralStatus status = m_replicator->Status();
            passed = status.PassedRequest;
            text = status.Text();
        } else {
            text = StatusText();
        }
        std::vector<TShared::TPending> waiting;
        for (const TShared::TPending& p : m_shared->Pending)
            (passed >= p.Request ? due : waiting).push_back(p);
        m_shared->Pending = std::move(waiting);
    }
    // Reports run with nothing locked, so that one may do anything.
    if (m_report)
        for (const TShared::TPending& p : due)
            m_report(p.Download, text);
}

std::string TCentralLink::StatusText() const {
    if (!m_configError.empty())
        return "Serwer centralny: " + m_configError;
    return m_replicator ? m_replicator->Status().Text() : std::string();
}
