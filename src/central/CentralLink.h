#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCentralReplicator;

// The desktop program's tie to the central server: made when normal operation
// starts, stepped with the program's timer. It asks the replication thread for
// a pass whenever a download has ended (its records are committed by then)
// and gives the status line. Without central.conf it does nothing.
class TCentralLink {
public:
    // Told, on the stepping thread, how the copy that followed a download
    // ended: the Polish status line at the end of that pass.
    using TCopyReport = std::function<void(const std::string& text)>;

    // `workDir` holds central.conf, `basesDir` the installation.
    TCentralLink(const std::string& workDir, const std::string& basesDir);
    ~TCentralLink();
    TCentralLink(const TCentralLink&) = delete;
    TCentralLink& operator=(const TCentralLink&) = delete;

    // Asked, when a download has ended, where to report the copy that
    // follows it; an empty report (or no hook) reports nothing.
    void SetDownloadEndedHook(std::function<TCopyReport()> hook) {
        m_downloadEnded = std::move(hook);
    }

    // Called every tick with whether a download is running now. Reports the
    // copies that have ended since the last tick.
    void Step(bool downloadActive);
    // Polish status line; empty when no central server is configured.
    std::string StatusText() const;

private:
    struct TPending {
        std::uint64_t Request; // the replicator's Notify number
        TCopyReport Report;
    };
    void downloadEnded();
    void reportPassed();

    std::unique_ptr<TCentralReplicator> m_replicator;
    std::string m_configError;
    bool m_downloadWasActive = false;
    std::function<TCopyReport()> m_downloadEnded;
    std::vector<TPending> m_pending; // downloads whose copy has not ended yet
};
