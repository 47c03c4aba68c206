#include "central/CentralLink.h"

#include "central/CentralReplicator.h"

TCentralLink::TCentralLink(const std::string& workDir, const std::string& basesDir) {
    m_replicator = TCentralReplicator::FromWorkDir(workDir, basesDir, {}, m_configError);
}

TCentralLink::~TCentralLink() = default;

void TCentralLink::Step(bool downloadActive) {
    if (m_replicator && m_downloadWasActive && !downloadActive)
        m_replicator->Notify();
    m_downloadWasActive = downloadActive;
}

std::string TCentralLink::StatusText() const {
    if (!m_configError.empty())
        return "Serwer centralny: " + m_configError;
    return m_replicator ? m_replicator->Status().Text() : std::string();
}
