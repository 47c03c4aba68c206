// vintra-download: one history download of every installed recorder, without
// windows, for cron jobs and systemd timers. See --help.
#include "download/CentralStep.h"
#include "download/DownloadOptions.h"
#include "download/UnattendedDownload.h"

#include <csignal>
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
    const auto options = TDownloadOptions::Parse(args, error);
    if (!options) {
        std::cerr << error << "\n" << TDownloadOptions::HelpText();
        return DownloadExit::kUsage;
    }
    if (options->Help) {
        std::cout << TDownloadOptions::HelpText();
        return DownloadExit::kOk;
    }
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
    if (central.Running())
        central.Finish();
    return code;
}
