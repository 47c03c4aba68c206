#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCentralReplicator;

// The desktop program's tie to the central server: made when normal operation
// starts, stepped with the program's timer. The end of each download asks the
// replication thread for a pass at once, from the thread that ended the
// download (its records are committed by then); the timer's step only reports
// the copies that have ended and gives the status line. Without central.conf
// it does nothing.
class TCentralLink {
public:
    // Told, on the stepping thread, how the copy that followed download
    // `download` (the id given to the sink) ended: the Polish status line at
    // the end of that pass.
    using TCopyReport = std::function<void(std::int64_t download, const std::string& text)>;
    // Tells the link that download `download` has ended; -1 for a download
    // without an id. Callable from any thread, and harmless once the link is
    // gone.
    using TDownloadEndedSink = std::function<void(std::int64_t download)>;

    // `workDir` holds central.conf, `basesDir` the installation.
    TCentralLink(const std::string& workDir, const std::string& basesDir);
    ~TCentralLink();
    TCentralLink(const TCentralLink&) = delete;
    TCentralLink& operator=(const TCentralLink&) = delete;

    // Where the copies that follow downloads are reported; none by default.
    // Set on the stepping thread.
    void SetCopyReport(TCopyReport report) { m_report = std::move(report); }
    // What the end of a download calls (on the bus thread): it asks for the
    // pass without waiting for the server, and what that pass did is
    // reported by a later Step.
    TDownloadEndedSink DownloadEndedSink() const;

    // Called every tick. Reports the copies that have ended since the last
    // tick.
    void Step();
    // Polish status line; empty when no central server is configured.
    std::string StatusText() const;

private:
    // What the sink and the link share; the sink holds it, so that a sink
    // called after the link is gone finds the replicator cleared.
    struct TShared;

    void reportPassed();

    std::unique_ptr<TCentralReplicator> m_replicator;
    std::string m_configError;
    std::shared_ptr<TShared> m_shared;
    TCopyReport m_report;
};
