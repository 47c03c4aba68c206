/*
 * Passes an administrator's request to the health check or to the line setup, which SIGINT and
 * SIGTERM ask to stop instead of ending the process at once.
 */
#include "download/AdminOptions.h"
#include "download/DownloadOptions.h"
#include "download/HealthCheck.h"
#include "download/LineSetup.h"

#include <csignal>
#include <ostream>

namespace {

extern "C" void requestSetupStop(int) {
    LineSetupStopRequested = true;
}

} // namespace

int RunAdmin(const TDownloadOptions& options, std::ostream& out, std::ostream& err) {
    if (options.Admin.Check)
        return RunCheck(options, out);
    // A signal handler may use an atomic only when it is lock-free.
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, requestSetupStop);
    std::signal(SIGTERM, requestSetupStop);
    return RunLineSetup(options, out, err);
}
