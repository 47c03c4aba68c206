#include "download/CentralStep.h"

#include "central/CentralReplicator.h"
#include "download/UnattendedDownload.h"
#include "platform/Log.h"

#include <filesystem>
#include <ostream>

TCentralStep::TCentralStep(const TDownloadOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_out(out), m_err(err) {}

TCentralStep::~TCentralStep() = default;

std::string TCentralStep::workDir() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Absolute: the download changes into the working directory meanwhile.
    return fs::absolute(m_options.Dir.empty() ? fs::path(".") : fs::path(m_options.Dir), ec)
        .lexically_normal()
        .string();
}

std::optional<TCentralConfig> TCentralStep::loadConfig(std::string& error) {
    const std::string confPath = workDir() + "/" + TCentralConfig::kFileName;
    error.clear();
    if (m_options.Server.empty())
        return TCentralConfig::Load(confPath, error);
    if (auto reason = TCentralConfig::Reject(m_options.Server)) {
        error = *reason;
        m_rejectedOption = true;
        return std::nullopt;
    }
    TCentralConfig config{m_options.Server, {}};
    // The readable name and the time limits may still come from the file.
    std::string ignored;
    if (auto file = TCentralConfig::Load(confPath, ignored)) {
        config.Name = file->Name;
        config.LockTimeout = file->LockTimeout;
        config.StatementTimeout = file->StatementTimeout;
    }
    return config;
}

void TCentralStep::Start() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string basesDir = workDir() + "/bases/";
    std::string error;
    std::optional<TCentralConfig> config = loadConfig(error);
    m_configured = config.has_value() || !error.empty();
    if (!error.empty()) {
        // The copy is optional: the download goes on without it.
        m_outcome.Result = TSyncOutcome::Kind::LocalError;
        m_outcome.Reason = error;
        m_err << "Pominięto przesyłanie na serwer centralny: " << error << "\n";
        vlog::Warning(vlog::TCategory::Central) << "central copy skipped: " << error;
        return;
    }
    // Without an installation there is nothing to send; the download says why.
    if (!config || !fs::exists(basesDir + "main.mdb", ec))
        return;
    m_replicator = std::make_unique<TCentralReplicator>(std::move(*config), basesDir,
                                                        TCentralReplicator::Options{});
}

int TCentralStep::RunCentralOnly() {
    if (m_rejectedOption)
        return DownloadExit::kUsage;
    if (!m_configured) {
        m_err << "Nie skonfigurowano serwera centralnego (plik central.conf w katalogu "
                 "instalacji lub opcja --server).\n";
        return DownloadExit::kUsage;
    }
    if (!m_outcome.Reason.empty())
        return DownloadExit::kNotSent;
    if (!m_replicator) {
        m_err << "Brak instalacji: nie ma pliku bases/main.mdb, nie ma czego przesłać.\n";
        return DownloadExit::kInstallation;
    }
    // The first pass runs at once; each of its statements is bounded by the
    // server time limits, the whole by --timeout.
    const bool passed = m_replicator->WaitPassed(m_options.Timeout);
    const TCentralStatus status = m_replicator->Status();
    m_outcome = status.Last;
    if (!passed) {
        noteTimedOut();
        return DownloadExit::kNotSent;
    }
    if (status.Now != TCentralStatus::State::Sent) {
        m_err << status.Text() << "\n";
        for (const auto& [month, reason] : m_outcome.FailedMonths)
            m_err << "  miesiąc " << month << ": nie przesłano (" << reason << ")\n";
        return DownloadExit::kNotSent;
    }
    if (!m_options.Quiet)
        m_out << status.Text() << "\n";
    return DownloadExit::kOk;
}

bool TCentralStep::Finish() {
    if (!m_replicator)
        return false;
    m_replicator->Notify();
    const bool passed = m_replicator->WaitPassed(AfterDownloadWait);
    const TCentralStatus status = m_replicator->Status();
    const bool sent = passed && status.Now == TCentralStatus::State::Sent;
    m_outcome = status.Last;
    if (!passed) {
        noteTimedOut();
        // Stopped now, so that the download's end is not held up by it.
        m_replicator.reset();
    } else if (!sent) {
        m_err << status.Text() << "\n";
    } else if (!m_options.Quiet) {
        m_out << status.Text() << "\n";
    }
    return sent;
}

std::string TCentralStep::StatusText() const {
    if (m_replicator)
        return m_replicator->Status().Text();
    // Stopped after the wait, or skipped for a setting that cannot be used.
    return m_outcome.Reason.empty() ? std::string() : "Serwer centralny: " + m_outcome.Reason;
}

void TCentralStep::noteTimedOut() {
    m_outcome.Result = TSyncOutcome::Kind::Stopped;
    m_outcome.Reason = "przesyłanie nie zakończyło się w czasie";
    m_err << "Serwer centralny: przesyłanie nie zakończyło się w czasie; pozostałe dane "
             "zostaną przesłane przy następnym uruchomieniu.\n";
}
