#pragma once

#include "download/DownloadOptions.h"

#include <iosfwd>
#include <memory>
#include <string>

class TCentralReplicator;

// vintra-download's part in the copy to the central server. The replication
// thread starts before the download and runs beside it, so the download never
// waits for the server; after the download it is asked for one more pass
// (everything the download committed) and its outcome is printed.
class TCentralStep {
public:
    TCentralStep(const TDownloadOptions& options, std::ostream& out, std::ostream& err);
    ~TCentralStep();

    // False with a Polish message printed when the server setting cannot be
    // used (a password in it, say). Starts the thread when a server is set.
    bool Start();
    // A central server is named (file or option).
    bool Configured() const { return m_configured; }
    // ... and there is an installation to send: the thread runs.
    bool Running() const { return m_replicator != nullptr; }
    // Asks for a pass over what is committed now, waits for it (bounded) and
    // prints the status. True when everything reached the server.
    bool Finish();
    // The copy's state as Finish printed it (for the download journal);
    // empty without a central server.
    std::string StatusText() const;

private:
    const TDownloadOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_configured = false;
    std::unique_ptr<TCentralReplicator> m_replicator;
};
