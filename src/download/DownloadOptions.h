#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Command line of vintra-download.
struct TDownloadOptions {
    std::string Dir;                           // working directory; empty = the current one
    bool Quiet = false;                        // no progress, no summary when all went well
    std::chrono::seconds Timeout{4 * 60 * 60}; // bound of the whole download
    bool Help = false;
    bool CentralOnly = false;       // only send the archive to the central server
    std::string Server;             // central server instead of central.conf's; empty = the file's
    bool RestoreCentral = false;    // rebuild the archive from the central server
    bool ListInstallations = false; // list the installations the central server holds
    std::string Installation;       // the one to restore: name or uid

    // Parses the arguments after the program name; nullopt with `error` set
    // when they are not understood.
    static std::optional<TDownloadOptions> Parse(const std::vector<std::string>& args,
                                                 std::string& error);
    static std::string HelpText();
};
