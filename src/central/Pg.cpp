#include "central/Pg.h"

#include <libpq-fe.h>

#include <charconv>

namespace pg {

namespace {

// Defaults that a connection string may override: how long to wait for a
// server, and how soon a dead network is noticed during a long copy.
constexpr const char* kKeepAliveIdle = "30";
constexpr const char* kUserTimeoutMs = "60000";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

Result::Result(pg_result* result) : m_result(result) {}

Result::~Result() {
    PQclear(m_result);
}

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

bool Result::ok() const {
    if (!m_result)
        return false;
    const ExecStatusType status = PQresultStatus(m_result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int Result::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

bool Result::isNull(int row, int column) const {
    return !m_result || row >= rows() || PQgetisnull(m_result, row, column);
}

std::string Result::text(int row, int column) const {
    if (isNull(row, column))
        return {};
    return PQgetvalue(m_result, row, column);
}

std::int64_t Result::int64(int row, int column) const {
    const std::string value = text(row, column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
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

void Connection::setErrorFromConnection(std::string_view what) {
    m_error = std::string(what);
    if (m_conn) {
        m_error += ": ";
        m_error += trimmed(PQerrorMessage(m_conn));
    }
    m_sqlState.clear();
}

bool Connection::open(const std::string& conninfo, std::chrono::seconds timeout) {
    close();
    const std::string seconds = std::to_string(std::max<long long>(1, timeout.count()));
    // Later entries override earlier ones, so the connection string wins.
    const char* keywords[] = {"connect_timeout",           "keepalives_idle", "tcp_user_timeout",
                              "fallback_application_name", "dbname",          nullptr};
    const char* values[] = {seconds.c_str(), kKeepAliveIdle,   kUserTimeoutMs,
                            "vintra-soft",   conninfo.c_str(), nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        setErrorFromConnection("connection failed");
        close();
        return false;
    }
    // The server's notices ("already exists, skipping") are of no use to
    // anyone and would otherwise land on standard error.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_error.clear();
    return true;
}

void Connection::close() {
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool Connection::isOpen() const {
    return m_conn != nullptr;
}

bool Connection::broken() const {
    return !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
}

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

Result Connection::exec(std::string_view sql) {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    return keep(Result(PQexec(m_conn, std::string(sql).c_str())));
}

Result Connection::exec(std::string_view sql,
                        const std::vector<std::optional<std::string>>& params) {
    if (!m_conn) {
        m_error = "not connected";
        return {};
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return keep(
        Result(PQexecParams(m_conn, std::string(sql).c_str(), static_cast<int>(values.size()),
                            nullptr, values.data(), nullptr, nullptr, 0)));
}

bool Connection::beginCopy(std::string_view sql) {
    if (!m_conn) {
        m_error = "not connected";
        return false;
    }
    PGresult* raw = PQexec(m_conn, std::string(sql).c_str());
    // The only successful answer to COPY FROM STDIN is "ready for data".
    if (raw && PQresultStatus(raw) == PGRES_COPY_IN) {
        PQclear(raw);
        return true;
    }
    keep(Result(raw));
    if (m_error.empty())
        m_error = "COPY was not started";
    return false;
}

bool Connection::putCopyData(const char* data, std::size_t size) {
    if (!m_conn || PQputCopyData(m_conn, data, static_cast<int>(size)) != 1) {
        setErrorFromConnection("copy failed");
        return false;
    }
    return true;
}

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

void Connection::abortCopy() {
    if (!m_conn || PQputCopyEnd(m_conn, "copy abandoned") != 1)
        return;
    while (PGresult* result = PQgetResult(m_conn))
        PQclear(result);
}

Transaction::Transaction(Connection& db) : m_db(db) {
    m_active = m_db.exec("BEGIN").ok();
}

Transaction::~Transaction() {
    if (m_active && !m_db.broken())
        m_db.exec("ROLLBACK");
}

bool Transaction::commit() {
    if (!m_active)
        return false;
    m_active = false;
    // COMMIT of a failed transaction "succeeds" with the tag ROLLBACK.
    const Result result = m_db.exec("COMMIT");
    return result.ok() && result.commandTag() == "COMMIT";
}

bool ParseConnInfo(const std::string& conninfo, std::vector<std::string>* keywords,
                   std::string* error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    if (!options) {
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
