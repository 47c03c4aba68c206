/*
 * Checks the layer over SQLite: creating a database file in one step, opening it by application
 * id, binding values, transactions, and turning failures into reasons and log lines. Where a test
 * needs a usable file, createDatabaseAtomically builds it through a callback and a separate
 * Database then opens it with openExisting. Files that must be refused are written as raw bytes,
 * and some are compared afterwards to show that they were not changed.
 */
#include "storage/Sqlite.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

namespace {

// The callback that fills a new database. Its result decides the outcome of
// createDatabaseAtomically: after false no file may remain.
bool buildSimple(sqlite::Database& db) {
    return db.exec("CREATE TABLE T(Name TEXT, val INTEGER);");
}

} // namespace

TEST(SqliteCreate, buildsTheFileAndOpensItWithTheApplicationId) {
    TempDir dir;
    const std::string path = dir.file("sub/dir/a.db");
    // The directories are made beforehand, as a separate step from creating the database.
    ASSERT_TRUE(sqlite::makeDirectories(dir.file("sub/dir")));
    std::string err;
    ASSERT_TRUE(sqlite::createDatabaseAtomically(path, sqlite::kMainDatabaseId, buildSimple, &err))
        << err;
    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(path, false, sqlite::kMainDatabaseId)) << db.error();
    // The same valid file is refused when another application id is expected, so an archive cannot
    // be mistaken for the main database or the other way round.
    EXPECT_FALSE(db.openExisting(path, false, sqlite::kArchiveDatabaseId));
    // Nothing but the database itself is left in the directory.
    int entries = 0;
    // Each directory entry counts, so a leftover journal or temporary build file would raise the
    // number above 1.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("sub/dir"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(SqliteCreate, neverTouchesAFileThatIsAlreadyThere) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The second entry passes its length, 20, because the text begins with a zero byte and a plain
    // C string would end there. With the 200 filler bytes the file is 220 bytes long.
    const Case cases[] = {
        {"zero-length file", std::string()},
        {"Access file", std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(200, '\x55')},
        {"text of another program", "hello, world\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("main.mdb");
        writeFile(path, c.bytes);
        std::string err;
        // Creation must fail on anything that already has this name, even a file of zero length,
        // and the message has to say that it exists.
        EXPECT_FALSE(sqlite::createDatabaseAtomically(path, 1, buildSimple, &err)) << c.what;
        EXPECT_NE(err.find("exists"), std::string::npos) << err;
        EXPECT_EQ(readFile(path), c.bytes) << c.what;

        sqlite::Database db;
        // SQLite itself accepts a zero-length file as a new, empty database, so openExisting has
        // to turn that case down by its own check.
        EXPECT_FALSE(db.openExisting(path, false)) << c.what;
        EXPECT_FALSE(db.error().empty());
        // Compared a second time, because the attempt to open could have changed the file as well.
        EXPECT_EQ(readFile(path), c.bytes) << c.what;
    }
}

TEST(SqliteCreate, failedBuildLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir.file("x.db");
    // The unfinished statement makes exec return false, which the callback passes on. The
    // directory must then be empty, without even a partly built file.
    EXPECT_FALSE(sqlite::createDatabaseAtomically(
        path, 1, [](sqlite::Database& db) { return db.exec("CREATE TABLE broken("); }));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SqliteStatement, boundTextKeepsQuotesAndLeadingZeros) {
    TempDir dir;
    const std::string path = dir.file("t.db");
    ASSERT_TRUE(sqlite::createDatabaseAtomically(path, 1, buildSimple));
    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(path, false));
    // The apostrophe would end a literal if the name were pasted into the SQL; as a bound value it
    // stays plain data. The Polish letters check that multi-byte UTF-8 comes back unchanged.
    const std::string name = "007'; DROP TABLE T; -- \"Łódź\"";
    // SQLite counts parameters from 1 but result columns from 0, hence bind(1) here and text(0)
    // below for the same value.
    ASSERT_TRUE(db.prepare("insert into T values(?, ?)").bind(1, name).bind(2, 5).run());
    auto st = db.prepare("select Name, val from T");
    ASSERT_EQ(st.step(), sqlite::Statement::Step::Row);
    EXPECT_EQ(st.text(0), name);
    EXPECT_EQ(st.int32(1), 5);
}

TEST(SqliteTransaction, rollsBackUnlessCommitted) {
    TempDir dir;
    const std::string path = dir.file("t.db");
    ASSERT_TRUE(sqlite::createDatabaseAtomically(path, 1, buildSimple));
    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(path, false));
    {
        // This scope ends without a commit, so the destructor of tx has to undo the insert of 'a'.
        sqlite::Transaction tx(db);
        db.exec("insert into T values('a', 1)");
    }
    {
        sqlite::Transaction tx(db);
        db.exec("insert into T values('b', 2)");
        EXPECT_TRUE(tx.commit());
    }
    // Both values are needed: max(Name) would be "b" even if 'a' had stayed, but the count would
    // then be 2.
    auto st = db.prepare("select count(*), max(Name) from T");
    ASSERT_EQ(st.step(), sqlite::Statement::Step::Row);
    EXPECT_EQ(st.int32(0), 1);
    EXPECT_EQ(st.text(1), "b");
}

TEST(SqliteOpen, serializedConnectionsCarrySQLitesOwnMutex) {
    TempDir dir;
    const std::string path = dir.file("a.db");
    ASSERT_TRUE(sqlite::createDatabaseAtomically(path, sqlite::kMainDatabaseId, buildSimple));
    for (bool serialized : {false, true}) {
        sqlite::Database db;
        ASSERT_TRUE(db.openExisting(path, false, sqlite::kMainDatabaseId, serialized));
        // sqlite3_db_mutex returns null for a connection that is not in serialized mode, so the
        // pointer shows which mode was really set.
        EXPECT_EQ(sqlite3_db_mutex(db.handle()) != nullptr, serialized);
        EXPECT_TRUE(db.exec("INSERT INTO T VALUES('x', 1)"));
    }
}

namespace {

// SQLite's result codes, with the system error it saw, become the reasons a
// user reads.
TEST(SqliteReason, resultCodesMapToReasons) {
    struct Case {
        int code;
        int systemError;
        TReason reason;
    };
    // One SQLite code can lead to several reasons, told apart by the system error: SQLITE_CANTOPEN
    // becomes NoRight with EACCES, NoSuchFile with ENOENT and IsDirectory with EISDIR. A system
    // error of 0 leaves the decision to the code alone, as for SQLITE_READONLY, which gives
    // NoRight with 0 but ReadOnlyFs with EROFS.
    const Case cases[] = {
        {SQLITE_FULL, ENOSPC, TReason::NoSpace},
        {SQLITE_IOERR_WRITE, ENOSPC, TReason::NoSpace},
        {SQLITE_IOERR_WRITE, EFBIG, TReason::FileTooLarge},
        {SQLITE_BUSY, 0, TReason::Locked},
        {SQLITE_LOCKED, 0, TReason::Locked},
        {SQLITE_NOTADB, 0, TReason::NotADatabase},
        {SQLITE_CORRUPT, 0, TReason::Damaged},
        {SQLITE_READONLY, 0, TReason::NoRight},
        {SQLITE_READONLY, EROFS, TReason::ReadOnlyFs},
        {SQLITE_CANTOPEN, EACCES, TReason::NoRight},
        {SQLITE_CANTOPEN, ENOENT, TReason::NoSuchFile},
        {SQLITE_CANTOPEN, EISDIR, TReason::IsDirectory},
        {SQLITE_IOERR, 0, TReason::Other},
        {SQLITE_OK, 0, TReason::None},
    };
    for (const Case& c : cases) {
        // Adds the code to a failure message, which would otherwise not tell which entry of the
        // table failed.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sqlite::ReasonOf(c.code, c.systemError), c.reason);
    }
}

TEST(SqliteReason, aFileThatIsNotOursIsNamedInPolish) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes; // empty name: a directory
        const char* text;
    };
    const Case cases[] = {
        {"empty.mdb", "", "plik jest pusty"},
        {"text.mdb", "COMPort=3\n", "plik nie jest bazą danych"},
        {"missing.mdb", "-", "plik lub katalog nie istnieje"},
        {"dir.mdb", "/", "w miejscu pliku jest katalog"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // The bytes field also says what to put in place: "/" makes a directory, "-" leaves the
        // path missing, and anything else, the empty string included, is written as the file's
        // contents.
        if (c.bytes == "/")
            std::filesystem::create_directories(path);
        else if (c.bytes != "-")
            writeFile(path, c.bytes);
        sqlite::Database db;
        EXPECT_FALSE(db.openExisting(path, true));
        // The whole sentence is compared, path and final full stop included; for the first case it
        // is "Plik <path>: plik jest pusty."
        EXPECT_EQ(db.userError(), "Plik " + path + ": " + c.text + ".") << c.name;
    }
}

} // namespace

namespace {

// A failure the user sees as a short Polish reason is logged with SQLite's
// extended code and message.
TEST(SqliteLogTest, aFailedStatementIsLoggedWithSqlitesOwnCodeAndText) {
    TempDir dir;
    std::string logged;
    // Keeps only messages of the Archive category, joined by line breaks; the sink writes into the
    // local string by reference.
    vlog::SetSink([&logged](vlog::TCategory c, vlog::TLevel, std::string_view text) {
        if (c == vlog::TCategory::Archive)
            logged += std::string(text) + "\n";
    });
    ASSERT_TRUE(sqlite::createDatabaseAtomically(dir.file("a.db"), 0, [](sqlite::Database& db) {
        return db.exec("CREATE TABLE t (x INTEGER PRIMARY KEY)");
    }));
    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(dir.file("a.db"), false));
    EXPECT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    // The same primary key again: this insert has to fail, and its failure is what the log must
    // show.
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (1)"));
    // The sink refers to a local string, so it is taken out before the test returns. The text
    // gathered so far stays available for the checks.
    vlog::SetSink({});
    // 1555: SQLITE_CONSTRAINT_PRIMARYKEY.
    EXPECT_NE(logged.find("SQLite 1555"), std::string::npos) << logged;
    EXPECT_NE(logged.find("UNIQUE constraint failed: t.x"), std::string::npos) << logged;
    // The path is expected too, so that a log line tells which database failed.
    EXPECT_NE(logged.find(dir.file("a.db")), std::string::npos) << logged;
}

} // namespace
