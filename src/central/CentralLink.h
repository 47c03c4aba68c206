#pragma once

#include <memory>
#include <string>

class TCentralReplicator;

// The desktop program's tie to the central server: made when normal operation
// starts, stepped with the program's timer. It asks the replication thread for
// a pass whenever a download has ended (its records are committed by then)
// and gives the status line. Without central.conf it does nothing.
class TCentralLink {
public:
    // `workDir` holds central.conf, `basesDir` the installation.
    TCentralLink(const std::string& workDir, const std::string& basesDir);
    ~TCentralLink();
    TCentralLink(const TCentralLink&) = delete;
    TCentralLink& operator=(const TCentralLink&) = delete;

    // Called every tick with whether a download is running now.
    void Step(bool downloadActive);
    // Polish status line; empty when no central server is configured.
    std::string StatusText() const;

private:
    std::unique_ptr<TCentralReplicator> m_replicator;
    std::string m_configError;
    bool m_downloadWasActive = false;
};
