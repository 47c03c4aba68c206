// The central archive set up by the database administrator's script: one
// login role per line, members of vintra_line, and a read-only role. Each line
// sends its own rows and can reach no other line's; the schema the script
// makes is the one the program makes itself for a one-role plant.
#include "CentralRolesFixture.h"
#include "central/CentralLocal.h"
#include "central/CentralSchema.h"
#include "central/CentralSync.h"
#include "download/ChildProcess.h"

#include <filesystem>

namespace {

using namespace std::chrono_literals;

TEST_F(CentralRolesTest, eachLineSendsOnlyItsOwnRowsAndCannotChangeAnotherLines) {
    TestInstallation line1({{3, 4, 1}});
    TestInstallation line2({{5, 2, 1}});
    line1.SetGroup(1, "Piec", {{1, 0}, {1, 3}});
    // Across a month boundary: the lines make partitions without the right to.
    line1.AddRecords(200, at(2026, 1, 31, 23, 0), 1);
    line2.AddRecords(100, at(2026, 2, 1, 0, 0), 2);
    const TSyncOutcome first = sync(line1, "linia1", "Linia 1");
    ASSERT_EQ(first.Result, TSyncOutcome::Kind::Done) << first.Reason << " / " << first.Detail;
    const TSyncOutcome second = sync(line2, "linia2", "Linia 2");
    ASSERT_EQ(second.Result, TSyncOutcome::Kind::Done) << second.Reason << " / " << second.Detail;
    EXPECT_EQ(serverRows(owner, "Linia 1"), line1.Rows());
    EXPECT_EQ(serverRows(owner, "Linia 2"), line2.Rows());
    // Nothing new: nothing sent, nothing refused.
    EXPECT_EQ(sync(line1, "linia1", "Linia 1").RowsSent, 0);

    const std::string id1 =
        std::to_string(scalar(owner, "SELECT id FROM vintra.installation WHERE name = 'Linia 1'"));
    TCentralLocal local1;
    std::string error;
    ASSERT_TRUE(local1.Open(line1.bases(), error)) << error;

    pg::Connection as2;
    ASSERT_TRUE(as2.open(info("linia2"), 30s)) << as2.error();
    struct Attempt {
        const char* what;
        std::string sql;
    };
    const Attempt refused[] = {
        {"update measures", "UPDATE vintra.measure SET bin_data = '\\x0000'"},
        {"delete measures", "DELETE FROM vintra.measure"},
        {"delete marks", "DELETE FROM vintra.sync_progress"},
        {"delete devices", "DELETE FROM vintra.device"},
        {"add a group to another line",
         "INSERT INTO vintra.channel_group VALUES (" + id1 + ", 9, 'Obca', true, false)"},
        {"add a member to another line's group",
         "INSERT INTO vintra.group_member VALUES (" + id1 + ", 1, 5, 1, 2, false)"},
        {"move a group to another line", "UPDATE vintra.channel_group SET installation_id = 0"},
        {"delete groups", "DELETE FROM vintra.channel_group"},
        {"delete members", "DELETE FROM vintra.group_member"},
        {"lock the groups against others",
         "LOCK TABLE vintra.channel_group IN SHARE MODE; SELECT 1"},
        {"rename via role", "UPDATE vintra.installation SET role = 'linia2'"},
        {"add to another line",
         "INSERT INTO vintra.measure VALUES (" + id1 + ", 3, 1, '2026-02-01', '\\x01000000')"},
        {"register for another role", "INSERT INTO vintra.installation (uid, name, host, role) "
                                      "VALUES (gen_random_uuid(), 'x', 'x', 'linia1')"},
        {"lock a table against others", "LOCK TABLE vintra.device IN SHARE MODE; SELECT 1"},
        {"create a table", "CREATE TABLE vintra.mine (a int)"},
        {"read a partition", "SELECT count(*) FROM vintra.measure_2026_01"},
        {"make a partition directly",
         "CREATE TABLE vintra.measure_2030_01 PARTITION OF vintra.measure "
         "FOR VALUES FROM ('2030-01-01') TO ('2030-02-01')"},
    };
    for (const Attempt& a : refused) {
        EXPECT_FALSE(as2.exec(a.sql).ok()) << a.what;
        EXPECT_EQ(as2.sqlState(), "42501") << a.what << ": " << as2.error();
    }
    // Another line's rows are out of sight: changing them changes nothing.
    for (const char* sql :
         {"UPDATE vintra.installation SET name = 'Przejęta' WHERE id <> 0",
          "UPDATE vintra.device SET address = 99 WHERE address = 3",
          "UPDATE vintra.channel_group SET name = 'Przejęta'",
          "UPDATE vintra.group_member SET deleted = true",
          "UPDATE vintra.sync_progress SET last_rowid = 0 WHERE last_rowid > 0 AND "
          "installation_id NOT IN (SELECT id FROM vintra.installation WHERE name = 'Linia 2')"}) {
        const pg::Result r = as2.exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << as2.error();
    }
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.installation WHERE name = 'Linia 1'"), 1);
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.device WHERE address = 99"), 0);
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.channel_group WHERE name = 'Piec'"), 1);
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.group_member WHERE NOT deleted"), 2);
    EXPECT_EQ(scalar(as2, "SELECT count(*) FROM vintra.channel_group"), 0);
    EXPECT_EQ(scalar(as2, "SELECT count(DISTINCT installation) FROM vintra.reading"), 1);
    EXPECT_EQ(scalar(as2, "SELECT count(*) FROM vintra.measure"), 100);

    // Line 1's uid registered by line 2 meets only line 2's own installations:
    // it answers as any new uid does (nothing tells that the uid exists), and
    // line 1's installation stays as it was.
    for (const std::string& uid :
         {local1.Uid(), std::string("0b1e3f5a-7c9d-4e2f-8a6b-1c3d5e7f9a0b")})
        EXPECT_EQ(scalar(as2, "WITH r AS (INSERT INTO vintra.installation (uid, name, host) "
                              "VALUES ('" +
                                  uid + "', 'Próba " + uid.substr(0, 4) +
                                  "', 'x') ON CONFLICT (role, uid) DO UPDATE SET "
                                  "host = excluded.host RETURNING id) SELECT count(*) FROM r"),
                  1)
            << uid;
    // The program as line 2 with line 1's identity and name is refused for
    // the name, and changes nothing.
    const TSyncOutcome takeover = sync(line1, "linia2", "Linia 1");
    EXPECT_EQ(takeover.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_EQ(takeover.SqlState, "23505") << takeover.Detail;
    EXPECT_NE(takeover.Reason.find("nosi już na serwerze inna instalacja"), std::string::npos)
        << takeover.Reason;
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.installation WHERE name = 'Linia 1'"), 1);
    EXPECT_EQ(serverRows(owner, "Linia 1"), line1.Rows());

    // The reader reads every line and changes nothing.
    pg::Connection reader;
    ASSERT_TRUE(reader.open(info("tablica"), 30s)) << reader.error();
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM vintra.reading"), 200 * 4 + 100 * 2);
    EXPECT_FALSE(reader.exec("DELETE FROM vintra.measure").ok());
    EXPECT_EQ(reader.sqlState(), "42501") << reader.error();
    EXPECT_FALSE(reader.exec("UPDATE vintra.installation SET name = 'x'").ok());
    EXPECT_EQ(reader.sqlState(), "42501") << reader.error();
}

// The script's schema and the one the program makes for itself must not drift
// apart: the program checks only the version.
TEST_F(CentralRolesTest, theScriptMakesTheSchemaTheProgramMakes) {
    pg::Connection self;
    ASSERT_TRUE(self.open(info("postgres", "selfmade"), 30s)) << self.error();
    std::string error;
    bool newer = false;
    ASSERT_TRUE(central::EnsureSchema(self, error, newer)) << error;
    // Describes a schema as one text: columns, indexes, functions, views with their options, and
    // the version. The lines are sorted by their content, so the order in which objects were
    // created does not show. Roles, grants and row policies are not part of the text, so the two
    // schemas may differ there.
    const char* catalog =
        "SELECT string_agg(line, E'\\n' ORDER BY line) FROM ("
        "SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type || ' ' || "
        "is_nullable || ' ' || coalesce(column_default, '') AS line "
        "FROM information_schema.columns WHERE table_schema = 'vintra' "
        "UNION ALL SELECT 'index ' || indexname || ' ' || indexdef FROM pg_indexes "
        "WHERE schemaname = 'vintra' "
        "UNION ALL SELECT 'function ' || pg_get_functiondef(p.oid) FROM pg_proc p "
        "WHERE p.pronamespace = 'vintra'::regnamespace "
        "UNION ALL SELECT 'view ' || c.relname || ' ' || pg_get_viewdef(c.oid) || "
        "coalesce(array_to_string(c.reloptions, ','), '') FROM pg_class c "
        "WHERE c.relnamespace = 'vintra'::regnamespace AND c.relkind = 'v' "
        "UNION ALL SELECT 'version ' || version FROM vintra.schema_version) lines";
    const pg::Result mine = self.exec(catalog);
    const pg::Result script = owner.exec(catalog);
    ASSERT_TRUE(mine.ok()) << self.error();
    ASSERT_TRUE(script.ok()) << owner.error();
    EXPECT_EQ(script.text(0, 0), mine.text(0, 0));
    // Two empty texts would be equal too; finding the current version shows that the query did
    // describe a schema.
    EXPECT_NE(mine.text(0, 0).find("version " + std::to_string(central::kSchemaVersion)),
              std::string::npos);
}

} // namespace
