#pragma once

#include "download/DownloadOptions.h"
#include "storage/DownloadJournal.h"

#include <iosfwd>
#include <vector>

// vintra-download --history [N]: the last N downloads of the download journal,
// newest first, each device with its address, outcome and counts, in Polish.
// The exit code: 0, or 3 when there is no installation or the journal cannot
// be read.
int PrintHistory(const TDownloadOptions& options, std::ostream& out, std::ostream& err);

// The downloads as PrintHistory words them.
void WriteHistory(const std::vector<TJournalDownload>& downloads, std::ostream& out);
