#include "download/AdminOptions.h"
#include "download/DownloadOptions.h"
#include "download/HealthCheck.h"

#include <ostream>

int RunAdmin(const TDownloadOptions& options, std::ostream& out, std::ostream& err) {
    if (options.Admin.Check)
        return RunCheck(options, out);
    err << "Opcje --setup i --add nie są jeszcze dostępne.\n";
    return 2;
}
