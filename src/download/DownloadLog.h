#pragma once

#include <string>

// Where vintra-download's log goes. Never among its Polish lines on a
// terminal unasked: run by systemd (JOURNAL_STREAM names standard error) to
// standard error with syslog priority prefixes; otherwise into
// ${XDG_STATE_HOME:-~/.local/state}/vintra-soft/vintra-download.log, which
// rotates like the desktop program's log, and with -v to standard error as
// well. When the file cannot be opened, the lines go to a standard error that
// is no terminal, or nowhere.
enum class TDownloadLog { Stderr, Journal, File, Off };

TDownloadLog InstallDownloadLog(bool verbose);

// The log file's name in the log directory.
inline constexpr const char* kDownloadLogName = "vintra-download.log";
