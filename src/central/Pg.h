#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

// A thin RAII layer over libpq, the only place that knows its calls. Results
// are plain values; nothing here throws. Errors keep libpq's own text (for the
// log) and its SQLSTATE; texts for the user are made elsewhere.
namespace pg {

// SQLSTATE codes the replication tells apart.
inline constexpr std::string_view kUniqueViolation = "23505";
inline constexpr std::string_view kInsufficientPrivilege = "42501";
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kQueryCanceled = "57014";

class Result {
public:
    Result() = default;
    explicit Result(pg_result* result);
    ~Result();
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // The command succeeded (with or without rows).
    bool ok() const;
    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::int64_t int64(int row, int column) const;
    // The value as the server sent it: raw bytes of a binary result.
    std::string_view bytes(int row, int column) const;
    std::string commandTag() const;
    std::string sqlState() const;
    std::string error() const;

private:
    pg_result* m_result = nullptr;
};

// One connection, closed by the destructor. Belongs to one thread.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects with a libpq connection string (or "service=NAME"); waits at
    // most `timeout` for the server (a connect_timeout in the string wins).
    // When `stop` is given, the attempt ends as soon as it is set, and so does
    // every later statement: they fail at once with the error "stopped".
    // False with error() set on failure.
    bool open(const std::string& conninfo, std::chrono::seconds timeout,
              const std::atomic<bool>* stop = nullptr);
    void close();
    // Asks the server to cancel the statement running now; callable from
    // any thread while another one uses the connection.
    void cancel();
    bool isOpen() const;
    // The connection broke (server gone, network cut).
    bool broken() const;

    // Runs statements without parameters.
    Result exec(std::string_view sql);
    // Runs one statement with text parameters ($1, $2, ...); nullopt is NULL.
    Result exec(std::string_view sql, const std::vector<std::optional<std::string>>& params);

    // Runs one statement with text parameters, waiting on the socket: a stop
    // cancels the statement on the server and ends the wait within a tenth
    // of a second, and so does `limit` when given (SQLSTATE 57014 then).
    // execBinary asks for the result in binary form.
    Result exec(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                std::chrono::milliseconds limit);
    Result execBinary(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                      std::chrono::milliseconds limit = {});

    // COPY ... FROM STDIN: begin, send data in pieces, end. endCopy returns
    // the command's result (its error when the server refused the rows).
    bool beginCopy(std::string_view sql);
    bool putCopyData(const char* data, std::size_t size);
    Result endCopy();
    // Ends a copy without its rows: the server fails the COPY (and so the
    // transaction) and the connection can be used again.
    void abortCopy();

    const std::string& error() const { return m_error; }
    // SQLSTATE of the last failed command; empty for a connection failure.
    const std::string& sqlState() const { return m_sqlState; }
    pg_conn* handle() const { return m_conn; }

    // The error of the last failed command, kept while the transaction
    // around it is rolled back, so that the first error is the one reported.
    struct SavedError {
        std::string Error, SqlState;
    };
    SavedError saveError() const { return {m_error, m_sqlState}; }
    void restoreError(SavedError saved);

private:
    friend class Transaction;
    Result keep(Result result);
    void setErrorFromConnection(std::string_view what);
    bool stopped();
    bool waitSocket(bool forReading, std::chrono::steady_clock::time_point deadline);
    Result execWaiting(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                       int resultFormat, std::chrono::milliseconds limit);

    pg_conn* m_conn = nullptr;
    std::string m_error;
    std::string m_sqlState;
    const std::atomic<bool>* m_stop = nullptr;
    std::mutex m_cancelMutex;
    pg_cancel* m_cancel = nullptr;
};

// Begins a transaction; rolls it back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return m_active; }
    bool commit();

private:
    Connection& m_db;
    bool m_active = false;
};

// True when `conninfo` is understood by libpq; `error` says why not.
bool ParseConnInfo(const std::string& conninfo, std::vector<std::string>* keywords,
                   std::string* error);
// True when the connection string carries a non-empty password.
bool HasPassword(const std::string& conninfo);

} // namespace pg
