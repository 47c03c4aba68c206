#pragma once

#include "download/DownloadOptions.h"

#include <atomic>
#include <iosfwd>

// vintra-download --setup and --add: the installation engine's bus scan,
// driven without windows, the way the wizard drives it when the user takes
// what it found as it is: every channel keeps the name the catalogue gives
// it ("Kanał k") and no range. --setup makes a new installation on the given
// port and speed (an existing one only with --reinstall, which keeps the old
// main.mdb beside it); --add adds the recorders not yet installed, as
// "Dodaj" does. Everything printed is Polish.
//
// Exit codes: 0 devices found and stored, 1 no device answered (nothing
// stored), 3 installation or database problem (also: an installation exists
// and --reinstall was not given), 4 port, 5 the installation is in use,
// 6 interrupted (nothing stored).
int RunLineSetup(const TDownloadOptions& options, std::ostream& out, std::ostream& err);

// Set from a signal handler: the scan ends and nothing is stored.
extern std::atomic<bool> LineSetupStopRequested;
