#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

class TInstanceLock;
class TSplashScreenForm;

// The desktop program started while vintra-download holds the installation
// (the nightly timer catching up at login, say): the user is told it is the
// scheduled download and may wait for it ("Czekaj": the splash window shows
// how the download goes, and the program opens when it ends) or quit
// ("Zakończ").
enum class TScheduledWait {
    NotScheduled, // the holder is not vintra-download: refuse as before
    Acquired,     // the download ended; this program holds the installation now
    Quit,         // the user chose "Zakończ"
    Failed,       // the lock could not be taken after the download (see its message)
};

// The name of a running process (its /proc comm), empty when unknown.
std::string ProcessName(pid_t pid);

// After the lock was refused as Held. `basesDir` holds the download journal
// the progress note reads; `poll` is how often the lock is tried again.
TScheduledWait
OfferToWaitForScheduledDownload(TInstanceLock& lock, TSplashScreenForm& splash,
                                const std::string& basesDir = "bases/",
                                std::chrono::milliseconds poll = std::chrono::milliseconds(250));
