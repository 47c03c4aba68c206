#include "download/CentralStep.h"

#include "central/CentralReplicator.h"

#include <filesystem>
#include <ostream>

namespace {

// Longest wait for the copy after the download; what is not sent by then
// goes with the next run (the server keeps only committed chunks).
constexpr std::chrono::minutes kCentralWait{30};

} // namespace

TCentralStep::TCentralStep(const TDownloadOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_out(out), m_err(err) {}

TCentralStep::~TCentralStep() = default;

bool TCentralStep::Start() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Absolute: the download changes into the working directory meanwhile.
    const std::string workDir =
        fs::absolute(m_options.Dir.empty() ? fs::path(".") : fs::path(m_options.Dir), ec)
            .lexically_normal()
            .string();
    const std::string basesDir = workDir + "/bases/";
    std::optional<TCentralConfig> config;
    std::string error;
    if (!m_options.Server.empty()) {
        if (auto reason = TCentralConfig::Reject(m_options.Server)) {
            m_err << *reason << "\n";
            return false;
        }
        config = TCentralConfig{m_options.Server, {}};
        // The readable name may still come from the file.
        if (auto file = TCentralConfig::Load(workDir + "/" + TCentralConfig::kFileName, error))
            config->Name = file->Name;
    } else {
        config = TCentralConfig::Load(workDir + "/" + TCentralConfig::kFileName, error);
        if (!error.empty()) {
            m_err << error << "\n";
            return false;
        }
    }
    m_configured = config.has_value();
    // Without an installation there is nothing to send; the download says why.
    if (!config || !fs::exists(basesDir + "main.mdb", ec))
        return true;
    m_replicator = std::make_unique<TCentralReplicator>(std::move(*config), basesDir,
                                                        TCentralReplicator::Options{});
    return true;
}

bool TCentralStep::Finish() {
    if (!m_replicator)
        return false;
    m_replicator->Notify();
    const bool passed = m_replicator->WaitPassed(kCentralWait);
    const TCentralStatus status = m_replicator->Status();
    const bool sent = passed && status.Now == TCentralStatus::State::Sent;
    if (!passed)
        m_err << "Serwer centralny: przesyłanie nie zakończyło się w czasie; pozostałe dane "
                 "zostaną przesłane przy następnym uruchomieniu.\n";
    else if (!sent)
        m_err << status.Text() << "\n";
    else if (!m_options.Quiet)
        m_out << status.Text() << "\n";
    return sent;
}

std::string TCentralStep::StatusText() const {
    return m_replicator ? m_replicator->Status().Text() : std::string();
}
