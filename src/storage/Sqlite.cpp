/*
 * Wraps SQLite's C interface in owning types and builds or compacts whole database files. A
 * Database owns the connection and remembers the last error as text plus a TReason; its prepare
 * hands out Statements, which point back to it so that a failed step can record its error there.
 * Bind failures are collected in the Statement and surface at the next step, which lets calls be
 * chained. A Transaction rolls back on destruction unless commit was called.
 * createDatabaseAtomically uses these types on a temporary file and gives it its final name only
 * when it is complete and synced.
 */
#include "storage/Sqlite.h"

#include "platform/Log.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sqlite {

namespace fs = std::filesystem;

namespace {

// The pause between two tries while another connection holds the file.
constexpr int kBusyPauseMs = 20;

// SQLite's busy handler: 1 = try again after a pause, 0 = give up (the
// operation then fails with SQLITE_BUSY).
int busyHandler(void* context, int tries) {
    // SQLite passes how often it has already called for this lock, so the waited time is counted
    // in pauses, not measured. With a timeout of 100 ms, tries 0 to 4 pause and try 5 gives up, as
    // 5 * 20 reaches 100. A timeout of 0 gives up at once. The cancel flag is looked at before
    // each pause.
    const auto& wait = *static_cast<const Database::BusyWait*>(context);
    if ((wait.cancel && wait.cancel->load()) ||
        std::int64_t{tries} * kBusyPauseMs >= wait.timeout.count())
        return 0;
    sqlite3_sleep(kBusyPauseMs);
    return 1;
}

void setError(std::string* out, std::string text) {
    if (out)
        *out = std::move(text);
}

bool fsyncPath(const std::string& path, bool directory) {
    // Read access is enough for fsync. O_DIRECTORY makes the open fail when the path is not a
    // directory.
    const int fd = ::open(path.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string parentDir(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "main.db" has no parent part and yields ".", which can be opened and
    // synced like any directory.
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

Database::~Database() {
    close();
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
    if (!m_busy)
        m_busy = std::make_unique<BusyWait>();
    // May be called before opening: the values are kept and openRaw installs them. The cancel flag
    // is held by pointer and must outlive its use here.
    m_busy->timeout = timeout;
    m_busy->cancel = cancel;
    applyBusyWait();
}

void Database::applyBusyWait() {
    if (!m_busy)
        m_busy = std::make_unique<BusyWait>();
    // SQLite keeps the raw pointer to the BusyWait. It lives on the heap so that the address stays
    // the same when the Database is moved.
    if (m_db)
        sqlite3_busy_handler(m_db, busyHandler, m_busy.get());
}

// Statements keep the address of the Database that prepared them, so a Database should be moved
// only while none of its statements is in use.
Database::Database(Database&& other) noexcept
    : m_db(other.m_db), m_path(std::move(other.m_path)), m_error(std::move(other.m_error)),
      m_reason(other.m_reason), m_failedPath(std::move(other.m_failedPath)),
      m_busy(std::move(other.m_busy)) {
    other.m_db = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // The connection held so far is closed before the other one is taken over, otherwise it
        // would leak.
        close();
        m_db = other.m_db;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        m_reason = other.m_reason;
        m_failedPath = std::move(other.m_failedPath);
        m_busy = std::move(other.m_busy);
        other.m_db = nullptr;
    }
    return *this;
}

TReason ReasonOf(int sqliteCode, int systemError) {
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY. Extended variants therefore need no cases of their own.
    switch (sqliteCode & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return TReason::None;
    case SQLITE_FULL:
        return TReason::NoSpace;
    case SQLITE_TOOBIG:
        return TReason::FileTooLarge;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return TReason::Locked;
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return TReason::NotADatabase;
    case SQLITE_CORRUPT:
        return TReason::Damaged;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return TReason::NoRight;
    case SQLITE_READONLY:
        // SQLite uses one code for a read-only file system and for missing write permission; the
        // system error tells them apart.
        return systemError == EROFS ? TReason::ReadOnlyFs : TReason::NoRight;
    default:
        break;
    }
    // I/O errors and failed opens: what the system said decides.
    const TReason fromSystem = ReasonFromErrno(systemError);
    return fromSystem == TReason::None ? TReason::Other : fromSystem;
}

void Database::setError(std::string text, TReason reason) {
    m_error = std::move(text);
    m_reason = reason;
}

std::string Database::userError() const {
    if (m_reason == TReason::None)
        return {};
    // A failed open has its path in m_failedPath. After a successful openExisting that is empty
    // and m_path names the file.
    const std::string& path = m_failedPath.empty() ? m_path : m_failedPath;
    return "Plik " + path + ": " + ReasonText(m_reason) + ".";
}

namespace {

// The short reason reaches the user; the log keeps SQLite's own words: the
// extended result code with its name, the message and the system's errno.
void logFailure(sqlite3* db, const std::string& path, std::string_view what) {
    const int code = sqlite3_extended_errcode(db);
    vlog::Warning(vlog::TCategory::Archive)
        << path << ": " << what << ": SQLite " << code << " (" << sqlite3_errstr(code)
        << "): " << sqlite3_errmsg(db) << ", errno " << sqlite3_system_errno(db);
}

} // namespace

// Call it straight after the failing SQLite call, since the next call on the connection may
// replace the code and message read here.
void Database::setErrorFromDb(std::string_view what) {
    m_error = std::string(what);
    m_reason = TReason::Other;
    if (m_db) {
        m_error += ": ";
        m_error += sqlite3_errmsg(m_db);
        m_reason = ReasonOf(sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db));
        logFailure(m_db, m_path.empty() ? m_failedPath : m_path, what);
    }
}

bool Database::openRaw(const std::string& path, int flags, bool serialized) {
    close();
    m_error.clear();
    m_reason = TReason::None;
    m_failedPath = path;
    flags |= serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still returns a handle, and that handle holds the reason. It is
        // read first and closed afterwards.
        setErrorFromDb("cannot open " + path);
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    m_path = path;
    applyBusyWait();
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

bool Database::openExisting(const std::string& path, bool readOnly, std::int32_t expectedAppId,
                            bool serialized) {
    // The old connection goes first, so whichever check fails below, the object ends up closed.
    close();
    m_failedPath = path;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        setError("is a directory: " + path, TReason::IsDirectory);
        return false;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        setError("file not found: " + path, ReasonFromErrno(ec.value()));
        return false;
    }
    // SQLite itself would accept an empty file as a new, empty database, so it has to be refused
    // here.
    if (size == 0) {
        setError("empty file, not a database: " + path, TReason::EmptyFile);
        return false;
    }
    if (!openRaw(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, serialized))
        return false;
    // Reading the header makes SQLite check the file; a foreign file fails here.
    Statement st = prepare("PRAGMA application_id");
    if (!st.valid() || st.step() != Statement::Step::Row) {
        // Text and reason are saved because setError overwrites both. Keeping an existing reason
        // matters: a locked file is then reported as locked, not as something other than a
        // database.
        std::string why = m_error.empty() ? "not a database" : m_error;
        const TReason reason = m_reason == TReason::None ? TReason::NotADatabase : m_reason;
        close();
        setError("not an SQLite database (" + why + "): " + path, reason);
        return false;
    }
    const auto appId = static_cast<std::int32_t>(st.int64(0));
    // Releases the statement so that the read ends here and a close below can take effect at once.
    st = Statement();
    // An expected identifier of 0 accepts any SQLite database.
    if (expectedAppId != 0 && appId != expectedAppId) {
        close();
        setError("database of another program: " + path, TReason::ForeignDatabase);
        return false;
    }
    m_reason = TReason::None;
    m_failedPath.clear();
    return true;
}

void Database::close() {
    if (m_db) {
        // The v2 form tolerates statements that are still alive: the connection is freed when the
        // last of them is finalized. The recorded error stays readable after the close.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::exec(std::string_view sql) {
    if (!m_db) {
        m_error = "database not open";
        return false;
    }
    char* msg = nullptr;
    // sqlite3_exec needs a terminating zero, which a string_view does not guarantee.
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        m_error = msg ? msg : "exec failed";
        m_reason = ReasonOf(sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db));
        logFailure(m_db, m_path, "exec failed");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

Statement Database::prepare(std::string_view sql) {
    if (!m_db) {
        m_error = "database not open";
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so no terminating zero is needed. The tail pointer is null: if the
    // text holds several statements, only the first is compiled.
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        setErrorFromDb("prepare failed");
        sqlite3_finalize(stmt);
        return {};
    }
    return Statement(*this, stmt);
}

std::int64_t Database::changes() const {
    // Counts the rows of the latest insert, update or delete on this connection, so it must be
    // read before another write runs. Rows an update matched count even when their values stayed
    // the same.
    return m_db ? sqlite3_changes64(m_db) : 0;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_bindFailed(other.m_bindFailed) {
    // Leaves the source empty so that the statement is not finalized twice; finalizing null does
    // nothing.
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        m_bindFailed = other.m_bindFailed;
        other.m_stmt = nullptr;
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    // Indexes start at 1. A failure is only remembered here, and step refuses to run until reset
    // clears it, so a statement never executes with a value that failed to bind.
    if (!m_stmt || sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (!m_stmt || sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text. Callers such as bindDate pass temporaries that
    // are gone before the statement runs.
    if (!m_stmt || sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
    static const char kEmpty = 0;
    // A null pointer would bind NULL, so an empty blob borrows the address of kEmpty to stay a
    // blob of length 0.
    if (!m_stmt || sqlite3_bind_blob(m_stmt, index, size ? data : &kEmpty, static_cast<int>(size),
                                     SQLITE_TRANSIENT) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (!m_stmt || sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

Statement::Step Statement::step() {
    if (!m_stmt || m_bindFailed)
        return Step::Error;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    // Only a failure reported by SQLite is recorded in the Database. Reaching the last row is
    // Done, not an error.
    if (m_db)
        m_db->setErrorFromDb("step failed");
    return Step::Error;
}

void Statement::reset() {
    if (m_stmt) {
        // Its return value repeats the error of the last step, which step has already recorded.
        // Clearing the bindings keeps one run's values from slipping into the next, since
        // sqlite3_reset alone retains them.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_bindFailed = false;
}

int Statement::columnCount() const {
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

bool Statement::isNull(int column) const {
    // The numeric readers turn NULL into 0, so this is how a caller tells a missing value from a
    // stored zero.
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

double Statement::real(int column) const {
    return m_stmt ? sqlite3_column_double(m_stmt, column) : 0.0;
}

std::string Statement::text(int column) const {
    if (!m_stmt)
        return {};
    // The text is fetched before its length, because fetching may convert the value and change the
    // byte count. A NULL column gives an empty string.
    const auto* p = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    if (!m_stmt)
        return {};
    // SQLite returns a null pointer for NULL and for a blob of length 0 alike; both become an
    // empty vector.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

std::string_view Statement::textView(int column) const {
    if (!m_stmt)
        return {};
    // The view points into SQLite's own memory. It is valid until the statement is stepped, reset
    // or finalized, or the same column is read as another type; text() makes a copy instead.
    const auto* p = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string_view();
}

std::string_view Statement::blobView(int column) const {
    if (!m_stmt)
        return {};
    // The same lifetime applies as for textView.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

Transaction::Transaction(Database& db, bool immediate) : m_db(db) {
    // BEGIN IMMEDIATE takes the write lock now, while plain BEGIN waits until the first statement
    // needs a lock. SQLite does not nest transactions, so a BEGIN inside an open one fails and
    // leaves m_active false.
    m_active = m_db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (m_active)
        m_db.exec("ROLLBACK");
}

bool Transaction::commit() {
    if (!m_active)
        return false;
    // Cleared before the attempt so that the destructor does not roll back a second time. A commit
    // that fails because the file is busy leaves the transaction open, hence the explicit rollback
    // below.
    m_active = false;
    if (m_db.exec("COMMIT"))
        return true;
    // The reason of the failed commit is what the caller needs, not that of
    // a rollback SQLite may already have made.
    std::string error = m_db.error();
    const TReason reason = m_db.reason();
    m_db.exec("ROLLBACK");
    m_db.setError(std::move(error), reason);
    return false;
}

bool makeDirectories(const std::string& dir) {
    if (dir.empty())
        return true;
    std::error_code ec;
    // The result is ignored because it is false for a directory that already exists; what counts
    // is whether a directory is there afterwards. An empty name means the working directory.
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

bool createDatabaseAtomically(const std::string& path, std::int32_t appId,
                              const std::function<bool(Database&)>& build, std::string* error,
                              TReason* reason) {
    auto because = [reason](TReason r) {
        if (reason)
            *reason = r;
    };
    because(TReason::None);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        setError(error, "file already exists: " + path);
        because(TReason::Other);
        return false;
    }
    const std::string dir = parentDir(path);
    std::random_device rd;
    // The temporary file sits beside the target because link() works only within one file system.
    // Process number and random part keep parallel creations apart, as in "main.db.tmp-1234-99".
    const std::string tmp =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xffffff);
    auto discard = [&] {
        // Errors are ignored: most of these files normally do not exist.
        fs::remove(tmp, ec);
        fs::remove(tmp + "-journal", ec);
        fs::remove(tmp + "-wal", ec);
        fs::remove(tmp + "-shm", ec);
    };
    {
        Database db;
        if (!db.openRaw(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE)) {
            setError(error, db.error());
            // SQLite's saved error number may come from a later call; the
            // directory itself says why nothing can be made in it.
            because(::access(dir.c_str(), W_OK) != 0 ? ReasonFromErrno(errno) : db.reason());
            discard();
            return false;
        }
        // The identifier is written before build runs. In DELETE journal mode the finished
        // database is a single file, so linking that one name carries all of it.
        const bool built = db.exec("PRAGMA application_id=" + std::to_string(appId)) &&
                           db.exec("PRAGMA journal_mode=DELETE") && build(db);
        if (!built) {
            // The error is copied to the caller before the connection is closed and its files are
            // removed.
            setError(error, db.error().empty() ? "building the database failed" : db.error());
            because(db.reason() == TReason::None ? TReason::Other : db.reason());
            db.close();
            discard();
            return false;
        }
        // Closed before the sync, so that SQLite has finished with the file when it is synced and
        // linked.
        db.close();
    }
    // The content must reach the disk before the final name exists; otherwise a power loss could
    // leave that name on an incomplete file.
    if (!fsyncPath(tmp, false)) {
        setError(error, "cannot sync " + tmp);
        because(ReasonFromErrno(errno));
        discard();
        return false;
    }
    // link() refuses to replace an existing file, so a file that appeared at
    // the target meanwhile is never overwritten.
    if (::link(tmp.c_str(), path.c_str()) != 0) {
        // Saved at once, since building the message can change errno.
        const int linkError = errno;
        setError(error, (linkError == EEXIST ? "file already exists: " : "cannot create: ") + path +
                            " (" + std::strerror(linkError) + ")");
        because(linkError == EEXIST ? TReason::Other : ReasonFromErrno(linkError));
        discard();
        return false;
    }
    // After the link the file has two names. Removing the temporary one leaves the data reachable
    // under the target.
    discard();
    // Makes the new directory entry durable. The database is already in place, so a failure here
    // does not turn the result into an error.
    fsyncPath(dir, true);
    return true;
}

bool compactDatabase(const std::string& path, std::string* error) {
    Database db;
    // No identifier is expected, so any SQLite database can be compacted. VACUUM cannot run inside
    // a transaction, and this separate connection has none open.
    if (!db.openExisting(path, false)) {
        setError(error, db.error());
        return false;
    }
    if (!db.exec("VACUUM")) {
        setError(error, db.error());
        return false;
    }
    return true;
}

} // namespace sqlite
