#pragma once

#include <chrono>
#include <optional>
#include <string>

// Where the plant's central archive lives. The server is named by a libpq
// service ("service=zaklad", see pg_service.conf) or a connection string
// without a password; passwords come only from libpq's ~/.pgpass or the
// server's own authentication, never from our files.
//
// central.conf in the working directory, lines "key=value", '#' comments:
//   server=service=zaklad
//   name=Linia 2
//   lock_timeout=10        (seconds a statement waits for a lock on the server)
//   statement_timeout=60   (seconds one statement may run on the server)
//   office=service=biuro   (the office's read-only login; default: server=)
struct TCentralConfig {
    static constexpr const char* kFileName = "central.conf";

    std::string Server; // libpq connection string
    std::string Name;   // the installation's readable name; empty = host name
    // A server that holds a table locked or answers slowly fails the pass
    // after these instead of holding it; the rows go with the next one.
    std::chrono::seconds LockTimeout{10};
    std::chrono::seconds StatementTimeout{60};
    // The office's reader connection; empty: Server.
    std::string Office = {};

    // Reads `path`. nullopt with `error` empty when the file does not exist
    // (no central server configured); nullopt with a Polish `error` when it
    // cannot be used.
    static std::optional<TCentralConfig> Load(const std::string& path, std::string& error);

    // Checks a connection string given in a file or on the command line: a
    // Polish reason when it cannot be used (not understood, carries a password).
    static std::optional<std::string> Reject(const std::string& server);

    // The host name, the default readable name of an installation.
    static std::string HostName();
};
