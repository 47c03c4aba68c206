/*
 * Installs the one sink that log lines go through and tells the caller which destination was
 * chosen. The journal is tried first; otherwise the file and standard error may both be in use.
 */
#include "download/DownloadLog.h"

#include "platform/LogFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

TDownloadLog InstallDownloadLog(bool verbose) {
    if (vlog::IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)) {
        vlog::SetSink([](vlog::TCategory c, vlog::TLevel l, std::string_view text) {
            const std::string line = vlog::JournalLine(c, l, text);
            std::fwrite(line.data(), 1, line.size(), stderr);
        });
        return TDownloadLog::Journal;
    }
    vlog::TLogFileOptions options;
    options.Dir = vlog::DefaultLogDir();
    options.Name = kDownloadLogName;
    std::shared_ptr<vlog::TLogFile> file =
        options.Dir.empty() ? nullptr : vlog::TLogFile::Make(options);
    // Nothing reaches a terminal unasked, not even the word that the file
    // could not be opened.
    const bool toStderr = verbose || (!file && ::isatty(STDERR_FILENO) == 0);
    // The sink's own shared_ptr keeps the log file open after this function returns.
    vlog::SetSink([file, toStderr](vlog::TCategory c, vlog::TLevel l, std::string_view text) {
        if (file)
            file->Write(c, l, text);
        if (toStderr)
            vlog::WriteToStderr(c, l, text);
    });
    // Stderr is reported whenever lines go there, even if the file receives them too.
    return toStderr ? TDownloadLog::Stderr : file ? TDownloadLog::File : TDownloadLog::Off;
}
