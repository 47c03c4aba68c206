#pragma once

#include "download/DownloadOptions.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TDeviceOutcome;
class TMainDBParamsV4;
class TUnitV4;

class TDownloadRecorder;

// Exit codes of vintra-download.
namespace DownloadExit {
constexpr int kOk = 0;           // every device read to its end
constexpr int kDeviceFailed = 1; // finished; a device given up, unacknowledged, or set aside
constexpr int kUsage = 2;        // the command line was not understood
constexpr int kInstallation = 3; // no installation, or its database cannot be used
constexpr int kPort = 4;         // the port cannot be found or opened, or its adapter went away
constexpr int kLocked = 5;       // another program holds the installation
constexpr int kStopped = 6;      // time limit reached or interrupted; the download was stopped
constexpr int kNotStored = 7;    // records could not be stored; the recorders keep them
constexpr int kLeftUnread = 8;   // line errors left records unread on a recorder
constexpr int kNotSent = 9;      // --central: the data did not reach the central server
} // namespace DownloadExit

// One unattended history download of every installed device, run the way the
// desktop program runs it on "Pobierz dane": the installation in the working
// directory is loaded as the program loads it, the stored port is opened at
// the stored speed through the bus operation thread, and the thread's own
// download does the work. Messages are Polish, like the program's.
class TUnattendedDownload {
public:
    TUnattendedDownload(TDownloadOptions options, std::ostream& out, std::ostream& err);

    // Runs in the current working directory; the exit code.
    int Run();

    // Set (from a signal handler, say) to stop the download early: what was
    // read so far is stored and acknowledged, as on an abort in the program.
    static std::atomic<bool> StopRequested;

    // Notes what the copy to the central server answered on this run's entry
    // of the download journal.
    void NoteCentral(const std::string& text);

private:
    // Opens the download journal; says in Polish when it had to be set aside.
    void startJournal(const std::string& basesDir);
    struct RunEnd;
    int downloadAll(TMainDBParamsV4& config, const std::string& portName,
                    const std::string& portPath, const std::vector<const TUnitV4*>& devices,
                    RunEnd& end);
    int report(const std::vector<const TUnitV4*>& devices,
               const std::vector<TDeviceOutcome>& outcomes,
               std::map<std::int64_t, std::uint64_t>& storedRows, bool stopped, bool timedOut);

    TDownloadOptions m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    std::shared_ptr<TDownloadRecorder> m_journal;
    std::string m_portName; // "COM1", and its device path in brackets
};
