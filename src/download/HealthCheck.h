#pragma once

#include "download/DownloadOptions.h"
#include "platform/DateTime.h"
#include "storage/DownloadJournal.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

// vintra-download --check: the state of the installation's last download for
// a monitoring system, as one Polish line and an exit code by the Nagios
// plugins' convention.
namespace CheckExit {
constexpr int kOk = 0;       // complete and younger than --max-age
constexpr int kWarning = 1;  // partial: some device not read to its end
constexpr int kCritical = 2; // failed, interrupted, or too old
constexpr int kUnknown = 3;  // no installation, no journal, or no believable time
} // namespace CheckExit

struct THealth {
    int Code = CheckExit::kUnknown;
    std::string Line; // without a newline
};

// Judges the journal's newest downloads (newest first) at `now`. A newest
// download that has not ended and began less than `running` ago is taken for
// the one running now: the one before it is judged.
THealth JudgeDownloads(const std::vector<TJournalDownload>& downloads, TDateTime now,
                       std::chrono::seconds maxAge, std::chrono::seconds running);

// Reads the journal of the installation in options.Dir, prints the line and
// returns the code.
int RunCheck(const TDownloadOptions& options, std::ostream& out);
