#pragma once

#include "download/AdminOptions.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Command line of vintra-download.
struct TDownloadOptions {
    std::string Dir;                           // working directory; empty = DefaultWorkDir's
    bool Quiet = false;                        // no progress, no summary when all went well
    std::chrono::seconds Timeout{4 * 60 * 60}; // bound of the whole download
    bool Help = false;
    bool Version = false;
    bool Verbose = false;           // -v: the log to standard error as well
    bool CentralOnly = false;       // only send the archive to the central server
    std::string Server;             // central server instead of central.conf's; empty = the file's
    bool RestoreCentral = false;    // rebuild the archive from the central server
    bool ListInstallations = false; // list the installations the central server holds
    std::string Installation;       // the one to restore: name or uid
    bool Adopt = false;             // the restored archive takes over the line's identity
    bool History = false;           // only print the last HistoryCount downloads of the journal
    int HistoryCount = 10;
    TAdminOptions Admin; // --setup, --add, --check and their values

    // Parses the arguments after the program name; nullopt with `error` set
    // when they are not understood.
    static std::optional<TDownloadOptions> Parse(const std::vector<std::string>& args,
                                                 std::string& error);
    static std::string HelpText();
};

// The directory vintra-download works in without --dir: `current` when it
// holds an installation (bases/main.mdb), so that a cron job started there
// keeps working; otherwise the data directory of the program started from the
// desktop menu, ${XDG_DATA_HOME:-$HOME/.local/share}/vintra-soft, as
// vintra-soft-launcher picks it (null or empty variables count as unset);
// `current` when neither variable is set.
std::string DefaultWorkDir(const std::string& current, const char* xdgDataHome, const char* home);
