#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

// vintra-download's options for an administrator: setting the line up
// without windows (--setup, --add) and the health check for monitoring
// (--check).
struct TAdminOptions {
    bool Check = false;
    std::chrono::seconds MaxAge{26 * 60 * 60}; // --check: older downloads count as failed
    bool Setup = false;                        // a new installation from a bus scan
    bool Add = false;                          // devices added to the installation, as "Dodaj"
    bool Reinstall = false;                    // --setup may replace an existing installation
    std::string Port;                          // "COMn", a device path or rtu+tcp://HOST:PORT
    int Speed = 0;                             // bit/s; 0 = the installation's or 9600
    int AnswerTimeoutMs = 500;                 // a scan's wait for each address' answer

    bool Any() const { return Check || Setup || Add; }
};

// Takes args[i] (and its value, moving i on) when it is one of these options:
// true. A wrong value sets `error`. False for any other argument.
bool ParseAdminOption(const std::vector<std::string>& args, std::size_t& i, TAdminOptions& options,
                      std::string& error);
// What is wrong with the combination ("" when nothing).
std::string AdminOptionsConflict(const TAdminOptions& options);
// Their lines of --help: the usage, and the options.
extern const char* const kAdminUsageText;
extern const char* const kAdminHelpText;

struct TDownloadOptions;
// Runs --check, --setup or --add; the exit code.
int RunAdmin(const TDownloadOptions& options, std::ostream& out, std::ostream& err);
