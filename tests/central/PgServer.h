#pragma once

// A throw-away PostgreSQL 15 server in a temporary directory, for tests: made
// with initdb, run with pg_ctl on a unix socket in that directory (no TCP),
// and stopped by the destructor whatever happened. When the test runs as
// root, the server's programs run as the "postgres" user.
#include <string>
#include <vector>

class PgServer {
public:
    static constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";

    // True when initdb and pg_ctl are installed.
    static bool Available();

    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // initdb and start; false with a reason in error().
    bool Create();
    bool Start();
    // pg_ctl stop: "fast" ends every session and rolls back what they had open.
    bool Stop(const std::string& mode = "fast");

    // Connection string of the server's "postgres" database as its superuser.
    std::string ConnInfo() const;
    const std::string& Dir() const { return m_dir; }
    int Port() const { return m_port; }
    const std::string& error() const { return m_error; }

private:
    bool run(const std::vector<std::string>& argv);

    std::string m_dir;
    int m_port = 0;
    bool m_running = false;
    std::string m_error;
};

// Skips the test with a message when PostgreSQL is not installed.
#define REQUIRE_POSTGRES()                                                                         \
    do {                                                                                           \
        if (!PgServer::Available())                                                                \
            GTEST_SKIP() << "PostgreSQL 15 is not installed (" << PgServer::kBinDir                \
                         << "): install the packages postgresql and libpq-dev";                    \
    } while (0)
