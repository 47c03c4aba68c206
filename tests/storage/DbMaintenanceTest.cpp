/*
 * Creates, compacts and repairs small database files in a temporary directory and checks the
 * result code, the contents and what else is left in the directory. Success is any non-zero code
 * and failure is 0, while an operation number that is not known gives -1. DbMaintenance selects
 * the operation by number, and CreateDb, CompactDb and RepairDb are also called directly where a
 * test needs its own build step or target.
 */
#include "storage/DbMaintenance.h"
#include "support/SqlPeek.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Counts whatever is in the directory, so a temporary or side file left by a failed operation
// shows up too.
int entryCount(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// The text 007 would come back as 7 if a copy turned it into a number, so it also checks that the
// type is kept.
bool buildOneTable(sqlite::Database& db) {
    return db.exec("CREATE TABLE T(Name TEXT); INSERT INTO T VALUES('007');");
}

TEST(DbMaintenance, unknownOperationDoesNothing) {
    TempDir dir;
    EXPECT_EQ(dbmaint::DbMaintenance(3, 2, dir.file("a.mdb")), -1);
    EXPECT_EQ(dbmaint::DbMaintenance(255, 2, dir.file("a.mdb")), -1);
    EXPECT_EQ(entryCount(dir.path()), 0);
}

TEST(DbMaintenance, createAcceptsFormatVersionsZeroToThree) {
    // Runs past the last accepted version on purpose: 4 and 5 must fail with a message and leave
    // no file.
    for (int version = 0; version <= 5; ++version) {
        TempDir dir;
        const std::string path = dir.file("a.mdb");
        std::string error;
        const int rc = dbmaint::DbMaintenance(dbmaint::kCreate, static_cast<std::uint8_t>(version),
                                              path, nullptr, &error);
        if (version <= 3) {
            EXPECT_NE(rc, 0) << version << ": " << error;
            EXPECT_EQ(rowsOf(path, "PRAGMA application_id"),
                      std::vector<std::string>{std::to_string(sqlite::kMainDatabaseId)});
        } else {
            EXPECT_EQ(rc, 0) << version;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(entryCount(dir.path()), 0);
        }
    }
}

TEST(DbMaintenance, failedBuildLeavesNothingBehind) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(dbmaint::CreateDb(
                  dir.file("a.mdb"), 2, sqlite::kMainDatabaseId,
                  [](sqlite::Database& db) {
                      // The first statement succeeds and the second fails, so there is a
                      // half-built database to clean up when the callback returns false.
                      return db.exec("CREATE TABLE T(a);") && db.exec("this is not SQL");
                  },
                  &error),
              0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entryCount(dir.path()), 0);
}

TEST(DbMaintenance, compactInPlaceKeepsTheContents) {
    TempDir dir;
    const std::string path = dir.file("a.mdb");
    ASSERT_NE(dbmaint::CreateDb(path, 2, sqlite::kMainDatabaseId, buildOneTable), 0);
    // Dropping the table leaves its roughly 200000 bytes as free pages inside the file. Without
    // them compacting would have nothing to give back and the size check would fail.
    ASSERT_TRUE(execSql(path, "CREATE TABLE Big(b); INSERT INTO Big VALUES(zeroblob(200000));"
                              "DROP TABLE Big;"));
    const auto before = fs::file_size(path);
    EXPECT_NE(dbmaint::DbMaintenance(dbmaint::kCompact, 0, path), 0);
    EXPECT_LT(fs::file_size(path), before);
    // A target equal to the source means compacting in place, not a refusal because the target
    // exists.
    const std::string same = path;
    EXPECT_NE(dbmaint::CompactDb(path, &same), 0);
    EXPECT_EQ(rowsOf(path, "select Name from T"), std::vector<std::string>{"007"});
}

TEST(DbMaintenance, compactIntoATargetNeverOverwritesIt) {
    TempDir dir;
    const std::string path = dir.file("a.mdb");
    ASSERT_NE(dbmaint::CreateDb(path, 2, sqlite::kMainDatabaseId, buildOneTable), 0);
    const std::string target = dir.file("b.mdb");
    EXPECT_NE(dbmaint::CompactDb(path, &target), 0);
    EXPECT_EQ(rowsOf(target, "select Name from T"), std::vector<std::string>{"007"});

    const std::string occupied = dir.file("c.mdb");
    // Even an empty file counts as occupied: it is not replaced, and it stays empty.
    writeFile(occupied, "");
    std::string error;
    EXPECT_EQ(dbmaint::CompactDb(path, &occupied, &error), 0);
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(readFile(occupied), "");
}

TEST(DbMaintenance, repairConfirmsASoundFileAndRejectsOthers) {
    TempDir dir;
    const std::string path = dir.file("a.mdb");
    ASSERT_NE(dbmaint::CreateDb(path, 2, sqlite::kMainDatabaseId, buildOneTable), 0);
    EXPECT_NE(dbmaint::DbMaintenance(dbmaint::kRepair, 0, path), 0);
    const std::string text = dir.file("t.mdb");
    // Repair must not rewrite what it cannot read, so the text is compared afterwards.
    writeFile(text, "not a database at all, just some text that is long enough");
    EXPECT_EQ(dbmaint::RepairDb(text), 0);
    EXPECT_EQ(readFile(text), "not a database at all, just some text that is long enough");
    EXPECT_EQ(dbmaint::RepairDb(dir.file("missing.mdb")), 0);
}

} // namespace
