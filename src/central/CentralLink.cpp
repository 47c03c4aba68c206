#include "central/CentralLink.h"

#include "central/CentralReplicator.h"

TCentralLink::TCentralLink(const std::string& workDir, const std::string& basesDir) {
    m_replicator = TCentralReplicator::FromWorkDir(workDir, basesDir, {}, m_configError);
}

TCentralLink::~TCentralLink() = default;

void TCentralLink::Step(bool downloadActive) {
    if (m_downloadWasActive && !downloadActive)
        downloadEnded();
    m_downloadWasActive = downloadActive;
    reportPassed();
}

void TCentralLink::downloadEnded() {
    if (!m_replicator && m_configError.empty())
        return; // no central server
    TCopyReport report = m_downloadEnded ? m_downloadEnded() : TCopyReport();
    if (!m_replicator) {
        // central.conf cannot be used: nothing is copied, and the download
        // says why.
        if (report)
            report(StatusText());
        return;
    }
    const std::uint64_t request = m_replicator->Notify();
    if (report)
        m_pending.push_back({request, std::move(report)});
}

void TCentralLink::reportPassed() {
    if (m_pending.empty())
        return;
    // Reports run after the list is settled, so that one may do anything.
    const TCentralStatus status = m_replicator->Status();
    const std::string text = status.Text();
    std::vector<TCopyReport> due;
    std::vector<TPending> waiting;
    for (TPending& p : m_pending) {
        if (status.PassedRequest >= p.Request)
            due.push_back(std::move(p.Report));
        else
            waiting.push_back(std::move(p));
    }
    m_pending = std::move(waiting);
    for (const TCopyReport& report : due)
        report(text);
}

std::string TCentralLink::StatusText() const {
    if (!m_configError.empty())
        return "Serwer centralny: " + m_configError;
    return m_replicator ? m_replicator->Status().Text() : std::string();
}
