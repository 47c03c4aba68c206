#pragma once

#include <string>
#include <string_view>

namespace pg {
class Connection;
}

// The central archive's schema on the PostgreSQL server, in the schema
// "vintra". Each entry of kUpgrades brings the schema from the version before
// it to the next; the program runs the missing ones in one transaction, under
// an advisory lock, so that two lines starting at once upgrade it once.
namespace central {

inline constexpr int kSchemaVersion = 5;

// Creates or upgrades the schema. False with a reason in `error` (the
// server's text, for the log) or `newer` set when the server's schema is of a
// later program version than this one.
bool EnsureSchema(pg::Connection& db, std::string& error, bool& newer);

// Creates the partition of vintra.measure for the month "yyyy-mm" unless it
// exists; in a transaction of its own.
bool EnsureMonthPartition(pg::Connection& db, std::string_view month);

} // namespace central
