#pragma once

#include "platform/ReasonText.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// Application identifiers written into the header of our database files, so
// that a file of another program at one of our paths is never taken for ours.
constexpr std::int32_t kMainDatabaseId = 0x56534D44;    // "VSMD"
constexpr std::int32_t kArchiveDatabaseId = 0x56534152; // "VSAR"

class Statement;

// The reason behind an SQLite result code (extended codes too) and the system
// error number SQLite saw (sqlite3_system_errno).
TReason ReasonOf(int sqliteCode, int systemError);

// One connection to one database file, closed by the destructor. A connection
// belongs to the thread that uses it unless it was opened serialized: then
// SQLite itself serializes every call on it (SQLITE_OPEN_FULLMUTEX), and the
// owner must still keep error() and statements to one thread at a time.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;

    // Opens an existing database file; never creates one. Fails (with a reason
    // in error()) when the file is missing, empty, not an SQLite database, or
    // carries another application identifier than the one expected (0 = any).
    // `serialized` opens the connection in SQLite's serialized threading mode.
    bool openExisting(const std::string& path, bool readOnly, std::int32_t expectedAppId = 0,
                      bool serialized = false);
    struct BusyWait {
        std::chrono::milliseconds timeout{5000};
        const std::atomic<bool>* cancel = nullptr;
    };
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // How long an operation waits for a file another connection holds (5 s
    // unless set), and a flag that ends every such wait at once. Applies to
    // this connection and to every later open of this object.
    void setBusyTimeout(std::chrono::milliseconds timeout,
                        const std::atomic<bool>* cancel = nullptr);
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    // Why the last operation failed, and the same in Polish with the file's
    // path, for the user.
    TReason reason() const { return m_reason; }
    std::string userError() const;

    // Runs one or more statements without parameters.
    bool exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    std::int64_t changes() const;
    sqlite3* handle() const { return m_db; }

private:
    friend class Statement;
    friend class Transaction;
    friend bool createDatabaseAtomically(const std::string&, std::int32_t,
                                         const std::function<bool(Database&)>&, std::string*,
                                         TReason*);
    bool openRaw(const std::string& path, int flags, bool serialized = false);
    void setErrorFromDb(std::string_view what);
    void setError(std::string text, TReason reason);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_error;
    TReason m_reason = TReason::None;
    std::string m_failedPath;
    void applyBusyWait();
    // On the heap, so that the busy handler's pointer survives a move.
    std::unique_ptr<BusyWait> m_busy = std::make_unique<BusyWait>();
};

// A prepared statement. Parameters are bound by position, counted from 1.
class Statement {
public:
    Statement() = default;
    Statement(Database& db, sqlite3_stmt* stmt) : m_db(&db), m_stmt(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    bool valid() const { return m_stmt != nullptr; }

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bindBlob(int index, const void* data, std::size_t size);
    Statement& bindNull(int index);

    enum class Step { Row, Done, Error };
    Step step();
    // Runs a statement that returns no rows; true on success.
    bool run() { return step() == Step::Done; }
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    int int32(int column) const { return static_cast<int>(int64(column)); }
    double real(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    // Views of the current row's value, valid until the next step or reset.
    std::string_view textView(int column) const;
    std::string_view blobView(int column) const;

private:
    Database* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_bindFailed = false;
};

// Begins a transaction; rolls it back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db, bool immediate = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return m_active; }
    bool commit();

private:
    Database& m_db;
    bool m_active = false;
};

// Builds a new database under a temporary name in the target directory with
// `build`, then moves it to `path` in one step. The move never replaces an
// existing file: when `path` exists (whatever it holds) nothing is changed and
// the call fails. On success the file at `path` is complete.
bool createDatabaseAtomically(const std::string& path, std::int32_t appId,
                              const std::function<bool(Database&)>& build,
                              std::string* error = nullptr, TReason* reason = nullptr);

// Rebuilds the file in place to reclaim free space.
bool compactDatabase(const std::string& path, std::string* error = nullptr);

// Creates a directory with all missing parents; true when it exists afterwards.
bool makeDirectories(const std::string& dir);

} // namespace sqlite
