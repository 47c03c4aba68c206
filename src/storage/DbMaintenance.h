#pragma once

#include "storage/Sqlite.h"

#include <cstdint>
#include <functional>
#include <string>

// Creation, checking and compaction of our database files.
namespace dbmaint {

enum Operation : std::uint8_t { kCreate = 0, kRepair = 1, kCompact = 2 };

// Fills a new database with its tables and rows; false stops the creation.
using TDbBuild = std::function<bool(sqlite::Database&)>;

// Creates the file at `path` with the application id `appId`, built by
// `build`, atomically: the file appears complete or not at all, and a file
// that exists already (of any kind) is never touched. `version` is the file
// format version of the caller (0 to 3); another value fails. Non-zero on
// success, 0 on failure (with the reason in `error`).
int CreateDb(const std::string& path, std::uint8_t version, std::int32_t appId,
             const TDbBuild& build, std::string* error = nullptr);

// Checks the file's integrity; SQLite repairs interrupted writes itself when
// it opens a file, so a sound file is all that is left to confirm.
// Non-zero when the file is sound, 0 otherwise.
int RepairDb(const std::string& path, std::string* error = nullptr);

// Compacts the file. Without a target, or with the path itself as target, the
// file is rebuilt in place (VACUUM); otherwise a compacted copy is written to
// `target`, which must not exist yet. Non-zero on success, 0 on failure.
int CompactDb(const std::string& path, const std::string* target = nullptr,
              std::string* error = nullptr);

// One entry for the three operations: the result of the operation, or -1 for
// an unknown operation (nothing is done then). Creation builds an empty
// database with `appId`.
int DbMaintenance(std::uint8_t operation, std::uint8_t version, const std::string& path,
                  const std::string* target = nullptr, std::string* error = nullptr,
                  std::int32_t appId = sqlite::kMainDatabaseId);

} // namespace dbmaint
