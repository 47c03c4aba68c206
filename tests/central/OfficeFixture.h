#pragma once

// A plant's central archive as its administrator sets it up (the setup
// script, a line's role and a reader's role), with one line's archive sent to
// it, for the office's tests.
#include "CentralFixture.h"
#include "central/CentralSync.h"
#include "download/ChildProcess.h"

#include <chrono>
#include <map>

class CentralPlant {
public:
    // Sets up the server; false with the reason in `error`.
    bool Create(std::string& error) {
        using namespace std::chrono_literals;
        if (!server.Create())
            return (error = server.error()), false;
        pg::Connection admin;
        if (!admin.open(server.ConnInfo(), 30s) ||
            !admin.exec("CREATE ROLE vintra_owner LOGIN CREATEROLE").ok() ||
            !admin.exec("CREATE DATABASE vintra OWNER vintra_owner").ok())
            return (error = admin.error()), false;
        ChildProcess psql({std::string(PgServer::kBinDir) + "/psql", "-X", "-q", "-v",
                           "ON_ERROR_STOP=1", "-f", CENTRAL_SETUP_SQL, Info("vintra_owner")});
        if (psql.finish(120s) != 0)
            return (error = psql.out() + psql.err()), false;
        if (!admin
                 .exec("CREATE ROLE linia1 LOGIN IN ROLE vintra_line;"
                       "CREATE ROLE tablica LOGIN IN ROLE vintra_reader;"
                       "CREATE ROLE zamkniety NOLOGIN IN ROLE vintra_reader")
                 .ok())
            return (error = admin.error()), false;
        return true;
    }

    std::string Info(const std::string& user) const {
        return "host=" + server.Dir() + " port=" + std::to_string(server.Port()) + " user=" + user +
               " dbname=vintra";
    }

    // Sends the line's archive as "Linia 1"; the server's id of the line.
    std::string Send(const TestInstallation& line, const std::string& name = "Linia 1") {
        const TSyncOutcome out = TCentralSync({Info("linia1"), name}, line.bases()).Run();
        EXPECT_EQ(out.Result, TSyncOutcome::Kind::Done) << out.Reason << " / " << out.Detail;
        pg::Connection owner;
        EXPECT_TRUE(owner.open(Info("vintra_owner"), std::chrono::seconds(30)));
        return std::to_string(
            scalar(owner, "SELECT id FROM vintra.installation WHERE name = '" + name + "'"));
    }

    // Rows of every table of the schema, to show that nothing changed.
    std::map<std::string, std::int64_t> Counts() {
        pg::Connection owner;
        EXPECT_TRUE(owner.open(Info("vintra_owner"), std::chrono::seconds(30)));
        std::map<std::string, std::int64_t> counts;
        for (const char* table : {"installation", "device", "channel", "channel_group",
                                  "group_member", "measure", "sync_progress"})
            counts[table] = scalar(owner, std::string("SELECT count(*) FROM vintra.") + table);
        counts["activity"] =
            scalar(owner, "SELECT coalesce(sum(n_tup_ins + n_tup_upd + n_tup_del), 0) "
                          "FROM pg_stat_user_tables WHERE schemaname = 'vintra'");
        return counts;
    }

    PgServer server;
};
