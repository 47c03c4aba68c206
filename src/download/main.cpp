// vintra-download: one history download of every installed recorder, without
// windows, for cron jobs and systemd timers. See --help.
#include "download/AdminOptions.h"
#include "download/CentralStep.h"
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
    TUnattendedDownload::StopRequested = true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = TDownloadOptions::Parse(args, error);
    if (!options) {
        std::cerr << error << "\n" << TDownloadOptions::HelpText();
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
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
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
