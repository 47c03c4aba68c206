#pragma once

#include "central/CentralSync.h"
#include "download/DownloadOptions.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class TCentralReplicator;

// vintra-download's part in the copy to the central server. The replication
// thread starts before the download and runs beside it, so the download never
// waits for the server; after the download it is asked for one more pass
// (everything the download committed), waited for a short time, and its
// outcome is printed. The copy is optional: nothing about it ever stops or
// changes the outcome of the download.
class TCentralStep {
public:
    TCentralStep(const TDownloadOptions& options, std::ostream& out, std::ostream& err);
    ~TCentralStep();

    // Reads the server setting and starts the thread when a server is named
    // and there is an installation. A setting that cannot be used (a password
    // in central.conf, say) is reported in Polish and the copy is skipped.
    void Start();
    // A central server is named (file or option), usable or not.
    bool Configured() const { return m_configured; }
    // ... and there is an installation to send: the thread runs.
    bool Running() const { return m_replicator != nullptr; }
    // vintra-download --central: waits for one pass, prints the outcome and
    // gives the exit code (0 sent, 9 not sent, 2 or 3 when there is nothing
    // to do).
    int RunCentralOnly();
    // vintra-download --list-installations and --restore-central: lists what
    // the server holds, or rebuilds this installation's archive from it
    // (month files, main.mdb when it is missing, central.db). The exit code.
    int RunRestore();
    // After the download: asks for a pass over what is committed now, waits
    // for it at most AfterDownloadWait and prints the status. True when
    // everything reached the server; what is not sent goes with the next run.
    bool Finish();
    // How the copy ended, for the journal: the last pass's outcome, or why
    // there was none.
    const TSyncOutcome& Outcome() const { return m_outcome; }

    std::chrono::milliseconds AfterDownloadWait{10000};
    // The copy's state as Finish printed it (for the download journal), or
    // why it was skipped or stopped; empty without a central server.
    std::string StatusText() const;

private:
    // The server setting from --server or central.conf; nullopt with a
    // Polish `error` (empty when none is named).
    std::optional<TCentralConfig> loadConfig(std::string& error);
    std::string workDir() const;
    // The copy did not end within its wait: noted as stopped and said so;
    // what is left goes at the next run.
    void noteTimedOut();

    const TDownloadOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_configured = false;
    bool m_rejectedOption = false; // --server could not be used
    TSyncOutcome m_outcome;
    std::unique_ptr<TCentralReplicator> m_replicator;
};
