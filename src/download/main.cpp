// vintra-download: one history download of every installed recorder, without
// windows, for cron jobs and systemd timers. See --help.
#include "download/AdminOptions.h"
#include "download/CentralStep.h"
#include "download/DownloadLog.h"
#include "download/DownloadOptions.h"
#include "download/HistoryReport.h"
#include "download/UnattendedDownload.h"
#include "platform/BuildInfo.h"
#include "platform/License.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

extern "C" void requestStop(int) {
    // The handler only sets a flag, since little else is allowed inside a signal handler.
    TUnattendedDownload::StopRequested = true;
}

// Every signal that would end the program without its summary ends the
// download as SIGTERM does: what was read is stored and acknowledged, the
// archive is closed. A reader that went away (`| head -1`) costs the output
// only: the download goes on.
void handleSignals() {
    static_assert(std::atomic<bool>::is_always_lock_free);
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM})
        ::sigaction(signal, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = TDownloadOptions::Parse(args, error);
    if (!options) {
        std::cerr << error << "\nOpis opcji: vintra-download --help\n";
        return DownloadExit::kUsage;
    }
    if (options->Help) {
        std::cout << TDownloadOptions::HelpText();
        return DownloadExit::kOk;
    }
    if (options->Version) {
        std::cout << vs::VersionLine("vintra-download (Vintra Soft)") << vs::kLicenseNotice;
        return DownloadExit::kOk;
    }
    InstallDownloadLog(options->Verbose);
    if (options->RestoreCentral && options->Dir.empty()) {
        std::cerr << "Podaj katalog, do którego odtworzyć archiwum: --dir KATALOG.\n";
        return DownloadExit::kUsage;
    }
    if (options->Dir.empty()) {
        std::error_code ec;
        options->Dir = DefaultWorkDir(std::filesystem::current_path(ec).string(),
                                      std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (!options->Quiet && !options->Admin.Check) // --check prints one line
            std::cout << "Katalog danych: " << options->Dir << std::endl;
    }
    if (options->History)
        return PrintHistory(*options, std::cout, std::cerr);
    if (options->Admin.Any())
        return RunAdmin(*options, std::cout, std::cerr);
    handleSignals();
    TCentralStep central(*options, std::cout, std::cerr);
    if (options->RestoreCentral || options->ListInstallations)
        return central.RunRestore();
    central.Start();
    if (options->CentralOnly)
        return central.RunCentralOnly();
    TUnattendedDownload download(*options, std::cout, std::cerr);
    const int code = download.Run();
    if (central.Running()) {
        const bool sent = central.Finish();
        const std::string status = central.StatusText();
        download.NoteCentral(!status.empty() ? status
                             : sent          ? "Serwer centralny: dane przesłano"
                                             : "Serwer centralny: danych nie przesłano");
    } else if (!central.StatusText().empty()) {
        download.NoteCentral(central.StatusText()); // the copy was skipped, and why
    }
    return code;
}
