#include "download/DownloadLog.h"

#include "platform/LogFile.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

TDownloadLog InstallDownloadLog(bool verbose) {
    if (verbose) {
        vlog::SetSink({});
        return TDownloadLog::Stderr;
    }
    if (vlog::IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)) {
        vlog::SetSink([](vlog::TCategory c, vlog::TLevel l, std::string_view text) {
            const std::string line = vlog::JournalLine(c, l, text);
            std::fwrite(line.data(), 1, line.size(), stderr);
        });
        return TDownloadLog::Journal;
    }
    // Nothing reaches a terminal, not even the word that the file failed.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    if (terminal)
        vlog::SetSink([](vlog::TCategory, vlog::TLevel, std::string_view) {});
    if (!vlog::InstallLogFile({}, kDownloadLogName).empty())
        return TDownloadLog::File;
    if (!terminal)
        return TDownloadLog::Stderr;
    return TDownloadLog::Off;
}
