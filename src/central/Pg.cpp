/*
 * Wraps libpq connections, results and transactions so that handles are freed by their owners and
 * a long wait can be ended by a stop flag or a deadline. A Connection is opened first; its
 * statements then pass their answer through keep(), which records the error text and SQLSTATE and
 * hands the Result on. A copy runs as beginCopy, putCopyData and then endCopy or abortCopy, with
 * no other statement in between. A Transaction borrows the connection and rolls back when it goes
 * out of scope uncommitted. The cancel handle has a mutex of its own, so cancel() can be called
 * from another thread while a statement runs.
 */
#include "central/Pg.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>

namespace pg {

namespace {

// Defaults that a connection string may override: how long to wait for a
// server, and how soon a dead network is noticed during a long copy.
constexpr const char* kKeepAliveIdle = "30";
// In milliseconds, whereas libpq counts kKeepAliveIdle in seconds.
constexpr const char* kUserTimeoutMs = "60000";

// libpq ends its messages with a newline, which would break up the texts they are put into.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// Takes ownership: the result must not be cleared by the caller afterwards.
Result::Result(pg_result* result) : m_result(result) {}

Result::~Result() {
    PQclear(m_result);
}

// The source is left with null, so its destructor frees nothing and its accessors answer as for an
// empty result.
Result::Result(Result&& other) noexcept : m_result(other.m_result) {
    other.m_result = nullptr;
}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

// Other states, such as an empty query or a COPY waiting for data, count as not ok, which is why
// beginCopy checks the status itself.
bool Result::ok() const {
    if (!m_result)
        return false;
    const ExecStatusType status = PQresultStatus(m_result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int Result::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

// A missing result or a row past the end reads as NULL, so text() and bytes() return empty for
// them.
bool Result::isNull(int row, int column) const {
    return !m_result || row >= rows() || PQgetisnull(m_result, row, column);
}

std::string Result::text(int row, int column) const {
    if (isNull(row, column))
        return {};
    return PQgetvalue(m_result, row, column);
}

// For columns in text format. NULL, text that does not start with a number and values too large
// for 64 bits all give 0; "12abc" gives 12.
std::int64_t Result::int64(int row, int column) const {
    const std::string value = text(row, column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

// The view points into the result's own memory and must not outlive it. The length comes from
// libpq, so binary values keep their zero bytes.
std::string_view Result::bytes(int row, int column) const {
    if (isNull(row, column))
        return {};
    return {PQgetvalue(m_result, row, column),
            static_cast<std::size_t>(PQgetlength(m_result, row, column))};
}

std::string Result::commandTag() const {
    return m_result ? PQcmdStatus(m_result) : "";
}

std::string Result::sqlState() const {
    if (!m_result)
        return {};
    const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
    return state ? state : "";
}

std::string Result::error() const {
    return m_result ? trimmed(PQresultErrorMessage(m_result)) : std::string();
}

Connection::~Connection() {
    close();
}

// Has to run before close(), since the message is read from the connection. The SQLSTATE is
// cleared so that one from an earlier statement is not taken for this failure's.
void Connection::setErrorFromConnection(std::string_view what) {
    m_error = std::string(what);
    if (m_conn) {
        m_error += ": ";
        m_error += trimmed(PQerrorMessage(m_conn));
    }
    m_sqlState.clear();
}

// Seconds of connect_timeout the connection ended up with; 0 = none.
long connectTimeoutOf(pg_conn* conn) {
    long seconds = 0;
    // PQconninfo lists the settings in effect, so a connect_timeout in the connection string is
    // seen here instead of the default that open() passed. A value of 1 returns 2, and 0 or less
    // returns 0.
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string_view(o->keyword) == "connect_timeout" && o->val)
            std::from_chars(o->val, o->val + std::strlen(o->val), seconds);
    PQconninfoFree(options);
    // libpq waits at least 2 seconds when given less.
    return seconds <= 0 ? 0 : std::max(seconds, 2L);
}

// Also sets the error to "stopped", so callers can return at once without recording a reason.
bool Connection::stopped() {
    if (!m_stop || !m_stop->load())
        return false;
    m_error = "stopped";
    m_sqlState.clear();
    return true;
}

// Waits until the socket is ready, the stop flag is set or the deadline
// passes; true when ready.
bool Connection::waitSocket(bool forReading, std::chrono::steady_clock::time_point deadline) {
    // Asked for on each call, because libpq may change to another socket while it is connecting.
    const int fd = PQsocket(m_conn);
    for (;;) {
        if (stopped())
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = "connection failed: timeout expired";
            return false;
        }
        pollfd p{fd, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
        // Waits in slices of 100 ms, so a stop or the deadline is noticed soon even when the
        // socket stays silent.
        const int ready = ::poll(&p, 1, 100);
        // An error or hang-up on the socket also counts as ready; the libpq call that follows
        // finds out what happened.
        if (ready > 0)
            return true;
        // A wait interrupted by a signal is not a failure; the loop checks stop and deadline again
        // and goes on.
        if (ready < 0 && errno != EINTR) {
            m_error = std::string("connection failed: ") + std::strerror(errno);
            return false;
        }
    }
}

bool Connection::open(const std::string& conninfo, std::chrono::seconds timeout,
                      const std::atomic<bool>* stop) {
    // Lets the same object be opened again. The flag behind `stop` is kept by pointer and read by
    // later statements, so it must outlive them.
    close();
    m_stop = stop;
    m_sqlState.clear();
    // At least 1, because libpq takes a connect_timeout of 0 as waiting without limit.
    const std::string seconds = std::to_string(std::max<long long>(1, timeout.count()));
    // Later entries override earlier ones, so the connection string wins.
    const char* keywords[] = {"connect_timeout",           "keepalives_idle", "tcp_user_timeout",
                              "fallback_application_name", "dbname",          nullptr};
    // The connection string travels as dbname; the final argument 1 of the call makes libpq expand
    // it into its single settings.
    const char* values[] = {seconds.c_str(), kKeepAliveIdle,   kUserTimeoutMs,
                            "vintra-soft",   conninfo.c_str(), nullptr};
    // Connected step by step, so that a stop or the time limit ends a wait
    // for a server that takes the connection and never answers.
    m_conn = PQconnectStartParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        setErrorFromConnection("connection failed");
        close();
        return false;
    }
    const long limit = connectTimeoutOf(m_conn);
    // libpq leaves connect_timeout to the caller when connecting step by step, so the limit is
    // kept here. It covers the whole loop, not each wait.
    const auto deadline = limit > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(limit)
                                    : std::chrono::steady_clock::time_point::max();
    // libpq requires the first wait to be for writing, as if PQconnectPoll had just asked for it.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            setErrorFromConnection("connection failed");
            close();
            return false;
        }
        if (!waitSocket(state == PGRES_POLLING_READING, deadline)) {
            close();
            return false;
        }
        state = PQconnectPoll(m_conn);
    }
    // The server's notices ("already exists, skipping") are of no use to
    // anyone and would otherwise land on standard error.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    {
        // cancel() may run on another thread and reads the handle under this lock.
        std::lock_guard lock(m_cancelMutex);
        m_cancel = PQgetCancel(m_conn);
    }
    m_error.clear();
    return true;
}

void Connection::close() {
    {
        // The cancel handle goes first and under the lock: a cancel() in progress finishes before
        // it is freed, and a later one finds null and does nothing.
        std::lock_guard lock(m_cancelMutex);
        PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

// Only asks the server to drop the running statement; the thread waiting for it still has to read
// the answer, normally an error. The lock is held during the request, so close() waits for it.
void Connection::cancel() {
    std::lock_guard lock(m_cancelMutex);
    char error[256];
    if (m_cancel)
        PQcancel(m_cancel, error, sizeof error);
}

void Connection::restoreError(SavedError saved) {
    m_error = std::move(saved.Error);
    m_sqlState = std::move(saved.SqlState);
}

// Stays true after the network is lost, until close(); broken() tells whether the connection is
// still usable as far as libpq knows.
bool Connection::isOpen() const {
    return m_conn != nullptr;
}

bool Connection::broken() const {
    return !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
}

// Success wipes the previous error. On failure the result's own message is preferred, and the
// connection's is used when there is none, as when libpq returned no result at all.
Result Connection::keep(Result result) {
    if (result.ok()) {
        m_error.clear();
        m_sqlState.clear();
    } else {
        m_error = result.error();
        if (m_error.empty() && m_conn)
            m_error = trimmed(PQerrorMessage(m_conn));
        m_sqlState = result.sqlState();
    }
    return result;
}

// Blocks until the server has answered: the stop flag is looked at only beforehand, and cancel()
// from another thread is the way to end it sooner. The string copy supplies the terminating zero
// that a string_view may lack.
Result Connection::exec(std::string_view sql) {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    if (stopped())
        return {};
    return keep(Result(PQexec(m_conn, std::string(sql).c_str())));
}

Result Connection::exec(std::string_view sql,
                        const std::vector<std::optional<std::string>>& params) {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    if (stopped())
        return {};
    std::vector<const char*> values;
    values.reserve(params.size());
    // A null pointer sends SQL NULL. The others point into `params`, which stays alive during the
    // call.
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return keep(
        Result(PQexecParams(m_conn, std::string(sql).c_str(), static_cast<int>(values.size()),
                            nullptr, values.data(), nullptr, nullptr, 0)));
}

Result Connection::exec(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                        std::chrono::milliseconds limit) {
    return execWaiting(sql, params, 0, limit);
}

Result Connection::execBinary(std::string_view sql,
                              const std::vector<std::optional<std::string>>& params,
                              std::chrono::milliseconds limit) {
    return execWaiting(sql, params, 1, limit);
}

// Sends the statement and then waits in slices, so that stop and limit work while the server is
// busy. A limit of zero or less means none; resultFormat is 0 for text and 1 for binary.
Result Connection::execWaiting(std::string_view sql,
                               const std::vector<std::optional<std::string>>& params,
                               int resultFormat, std::chrono::milliseconds limit) {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    if (stopped())
        return {};
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(m_conn, std::string(sql).c_str(), static_cast<int>(values.size()),
                          nullptr, values.data(), nullptr, nullptr, resultFormat) != 1) {
        setErrorFromConnection("query failed");
        return {};
    }
    const auto deadline = limit.count() > 0 ? std::chrono::steady_clock::now() + limit
                                            : std::chrono::steady_clock::time_point::max();
    while (PQisBusy(m_conn)) {
        if (!waitSocket(true, deadline)) {
            // Stopped or too late: the server drops the statement, its
            // answer is read away.
            const bool late = !stopped();
            // When the deadline passed, waitSocket has left a message about connecting; it is
            // replaced by one about the statement, with kQueryCanceled as its SQLSTATE. After a
            // stop the text "stopped" is kept.
            SavedError why = saveError();
            if (late)
                why = {"statement timeout expired", std::string(kQueryCanceled)};
            cancel();
            // libpq accepts no new statement until PQgetResult has returned null, so the rest must
            // be read for the connection to stay usable.
            while (PGresult* rest = PQgetResult(m_conn))
                PQclear(rest);
            restoreError(why);
            return {};
        }
        if (PQconsumeInput(m_conn) != 1) {
            setErrorFromConnection("query failed");
            return {};
        }
    }
    Result result = keep(Result(PQgetResult(m_conn)));
    while (PGresult* extra = PQgetResult(m_conn))
        PQclear(extra);
    return result;
}

bool Connection::beginCopy(std::string_view sql) {
    if (!m_conn) {
        m_error = "not connected";
        return false;
    }
    if (stopped())
        return false;
    PGresult* raw = PQexec(m_conn, std::string(sql).c_str());
    // The only successful answer to COPY FROM STDIN is "ready for data".
    if (raw && PQresultStatus(raw) == PGRES_COPY_IN) {
        PQclear(raw);
        return true;
    }
    // The temporary Result owns the answer and frees it at the end of this line.
    keep(Result(raw));
    // A statement that succeeds without being a COPY, such as a SELECT, makes keep() clear the
    // error, so a reason is supplied here.
    if (m_error.empty())
        m_error = "COPY was not started";
    return false;
}

// Does not look at the stop flag; a caller that gives up midway has to call abortCopy(). The size
// is passed on as an int, so one block must stay below 2 GiB.
bool Connection::putCopyData(const char* data, std::size_t size) {
    if (!m_conn || PQputCopyData(m_conn, data, static_cast<int>(size)) != 1) {
        setErrorFromConnection("copy failed");
        return false;
    }
    return true;
}

// The null message ends the copy normally. Rows the server rejects may show up only in this
// result, so a successful putCopyData does not mean they were stored.
Result Connection::endCopy() {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    if (PQputCopyEnd(m_conn, nullptr) != 1) {
        setErrorFromConnection("copy failed");
        return {};
    }
    // The copy's own result, then the end of the results.
    Result result = keep(Result(PQgetResult(m_conn)));
    while (PGresult* extra = PQgetResult(m_conn))
        PQclear(extra);
    return result;
}

// A non-null message makes the server fail the copy, so none of its rows are kept. The results are
// read away unrecorded, which leaves the earlier error in place.
void Connection::abortCopy() {
    if (!m_conn || PQputCopyEnd(m_conn, "copy abandoned") != 1)
        return;
    while (PGresult* result = PQgetResult(m_conn))
        PQclear(result);
}

// If BEGIN fails, the transaction stays inactive: commit() returns false and the destructor sends
// nothing.
Transaction::Transaction(Connection& db) : m_db(db) {
    m_active = m_db.exec("BEGIN").ok();
}

Transaction::~Transaction() {
    // On a broken connection there is nothing to send; the server rolls back by itself when a
    // session ends.
    if (m_active && !m_db.broken()) {
        // The error that ended the transaction is the one to report.
        Connection::SavedError saved = m_db.saveError();
        // A rollback must run even after a stop.
        const std::atomic<bool>* stop = m_db.m_stop;
        m_db.m_stop = nullptr;
        m_db.exec("ROLLBACK");
        m_db.m_stop = stop;
        m_db.restoreError(std::move(saved));
    }
}

bool Transaction::commit() {
    if (!m_active)
        return false;
    m_active = false;
    // COMMIT of a failed transaction "succeeds" with the tag ROLLBACK.
    const Result result = m_db.exec("COMMIT");
    if (result.ok() && result.commandTag() != "COMMIT") {
        m_db.m_error = "the transaction was rolled back";
        return false;
    }
    return result.ok();
}

// Checks the string without connecting and appends the names, not the values, of the settings it
// gives a non-empty value. Both pointers may be null, and `keywords` is not cleared first.
bool ParseConnInfo(const std::string& conninfo, std::vector<std::string>* keywords,
                   std::string* error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    if (!options) {
        // libpq may fail without a message, for instance when memory runs out.
        if (error)
            *error = message ? trimmed(message) : "not a connection string";
        PQfreemem(message);
        return false;
    }
    if (keywords)
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && *o->val)
                keywords->emplace_back(o->keyword);
    PQconninfoFree(options);
    return true;
}

// False for a string that does not parse and for an empty password: "host=db password=" lists only
// host.
bool HasPassword(const std::string& conninfo) {
    std::vector<std::string> keywords;
    if (!ParseConnInfo(conninfo, &keywords, nullptr))
        return false;
    for (const std::string& k : keywords)
        if (k == "password")
            return true;
    return false;
}

} // namespace pg
