#pragma once

#include "central/CentralConfig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pg {
class Connection;
}
class TCentralLocal;

// How one pass of the replication ended.
struct TSyncOutcome {
    enum class Kind {
        Done,         // every committed archive row is on the server
        NoConnection, // the server could not be reached, or the connection broke
        ServerError,  // the server refused something; details in Detail
        LocalError,   // the installation's own files could not be read
        Stopped,      // the owner asked to stop; nothing half-done remains
    };
    Kind Result = Kind::Done;
    std::string Reason;        // Polish, for the user
    std::string Detail;        // the library's own text, for the log
    std::int64_t RowsSent = 0; // rows committed on the server in this pass
    std::string NewestSent;    // newest reading time on the server; may be empty
    std::string SqlState;      // the server's code of the failure; may be empty
    // The month files ("yyyy-mm") the pass could not send, each with its
    // Polish reason; the other months were sent all the same.
    std::vector<std::pair<std::string, std::string>> FailedMonths;
};

// One pass of the copy of this installation's archive to the central server:
// makes or upgrades the schema, records the installation, its devices and
// channels, then sends every month file's rows that are not on the server yet.
//
// Rows go in chunks, each in one server transaction with COPY; the same
// transaction moves the server's mark of the month file, and the local mark
// follows only after the commit. A chunk whose commit is not known (server
// gone at that moment) is found on the server's mark on the next pass, so no
// row is sent twice and none is skipped. A month file whose rows were
// renumbered (rebuilt, restored) is sent again in full through a staging
// table with ON CONFLICT DO NOTHING, against the unique key of a row.
class TCentralSync {
public:
    TCentralSync(TCentralConfig config, std::string basesDir);

    // One pass. A `stop` set meanwhile ends it soon: a connection attempt or
    // statement in progress is given up (see Cancel) and the outcome is
    // Stopped; what the server committed stays.
    TSyncOutcome Run(const std::atomic<bool>* stop = nullptr);
    // Asks the server to cancel the statement the pass is waiting for; from
    // any thread, after setting the pass's stop flag.
    void Cancel();

    std::chrono::seconds ConnectTimeout{10};
    std::int64_t ChunkRows = 200000;
    // Bytes of a COPY handed to libpq at a time: small enough that the
    // socket's buffer holds the next pieces while the server works on one,
    // so that reading the month files overlaps the server's work (a piece of
    // 1 MiB waited for the server to take nearly all of it: 2.8 s a million
    // rows against 2.4 s).
    std::size_t CopyPieceBytes = 1 << 16;
    // Tests: called after each piece of a copy is handed to the server, with
    // the rows of the open chunk so far, and after each chunk's commit.
    std::function<void(std::int64_t)> OnCopyProgress;
    std::function<void()> OnChunkCommitted;

private:
    struct Pass;
    void logFailure(const TSyncOutcome& out, const std::string& sqlState) const;
    TCentralConfig m_config;
    std::string m_basesDir;
    std::mutex m_liveMutex;
    pg::Connection* m_live = nullptr; // the running pass's connection
};

// Polish reason for a failed connection or command (one place for the
// library's texts): from libpq's message, the SQLSTATE, whether the
// connection broke, and whether it failed while connecting.
std::string CentralReason(std::string_view text, std::string_view state, bool broken,
                          bool connecting);
std::string CentralReason(const pg::Connection& db, bool connecting);
