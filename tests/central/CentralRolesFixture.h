#pragma once

// A PostgreSQL server set up as a plant's database administrator does it, with
// the setup script: the schema's owner, one login role per line (linia1,
// linia2, members of vintra_line) and a reader (tablica, in vintra_reader).
#include "CentralFixture.h"
#include "central/CentralSync.h"
#include "download/ChildProcess.h"

#include <chrono>
#include <string>

class CentralRolesTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        ASSERT_TRUE(server.Create()) << server.error();
        ASSERT_TRUE(admin.open(server.ConnInfo(), std::chrono::seconds(30))) << admin.error();
        ASSERT_TRUE(admin.exec("CREATE ROLE vintra_owner LOGIN CREATEROLE").ok()) << admin.error();
        ASSERT_TRUE(admin.exec("CREATE DATABASE vintra OWNER vintra_owner").ok()) << admin.error();
        ASSERT_TRUE(admin.exec("CREATE DATABASE selfmade").ok()) << admin.error();
        ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_SQL, "vintra"));
        ASSERT_TRUE(admin
                        .exec("CREATE ROLE linia1 LOGIN IN ROLE vintra_line;"
                              "CREATE ROLE linia2 LOGIN IN ROLE vintra_line;"
                              "CREATE ROLE tablica LOGIN IN ROLE vintra_reader")
                        .ok())
            << admin.error();
        ASSERT_TRUE(owner.open(info("vintra_owner"), std::chrono::seconds(30))) << owner.error();
    }

    std::string info(const std::string& user, const std::string& dbname = "vintra") const {
        return "host=" + server.Dir() + " port=" + std::to_string(server.Port()) + " user=" + user +
               " dbname=" + dbname;
    }

    // psql runs a setup script in `dbname` as the schema's owner.
    void runScript(const char* script, const std::string& dbname) {
        ChildProcess psql({std::string(PgServer::kBinDir) + "/psql", "-X", "-q", "-v",
                           "ON_ERROR_STOP=1", "-f", script, info("vintra_owner", dbname)});
        ASSERT_EQ(psql.finish(std::chrono::seconds(120)), 0) << psql.out() << psql.err();
    }

    TSyncOutcome sync(const TestInstallation& line, const std::string& user,
                      const std::string& name) {
        return TCentralSync({info(user), name}, line.bases()).Run();
    }

    PgServer server;
    pg::Connection admin;
    pg::Connection owner;
};
