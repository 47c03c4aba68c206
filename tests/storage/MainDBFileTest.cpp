/*
 * Creates and opens main database files through TmainDBoper and checks them from outside, by SQL
 * on the path, by comparing bytes and by listing the directory. Create makes a file only where
 * nothing stands and leaves the object open on it; Open takes only an existing database with the
 * right application id. Both return 0 or -1 and leave the reason in ErrorText, which also depends
 * on whether Open was tried before Create on the same object. The last test writes through the
 * unit list and reads the result with the sqlite3 shell.
 */
#include "storage/MainDB.h"
#include "support/SqlPeek.h"
#include "support/TempDir.h"

#include "model/TypeListV4.h"
#include "model/UnitListV4.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Sorted because a directory is listed in no fixed order, and the callers compare the whole list.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MainDBCreate, makesTheMissingDirectoryAndHoldsOnlyTheDefaultSettings) {
    TempDir dir;
    // The directory bases does not exist yet, so Create has to make it as well as the file.
    const std::string path = dir.file("bases/main.mdb");
    TmainDBoper db;
    ASSERT_EQ(db.Create(path), 0) << db.ErrorText();
    EXPECT_TRUE(db.IsOpen());
    // The database is still open here, so no journal or temporary file may stand beside it even
    // then.
    EXPECT_EQ(entriesOf(dir.file("bases")), std::vector<std::string>{"main.mdb"});
    // Ordered by rowid, which is the order of insertion, so the sequence of the defaults is
    // checked along with their values. The columns of a row come joined by a bar.
    EXPECT_EQ(rowsOf(path, "select Name,val from Params order by rowid"),
              (std::vector<std::string>{"NoRepeats|3", "TimeOut|500", "COMPort|-1", "WasInstall|0",
                                        "MesureTime|900", "ChartPoints|100", "CheckData|0",
                                        "BaudRate|115200"}));
    for (const char* table : {"PhDevs", "LogDevs", "Groups", "GroupDevs", "RegsToWrite"})
        EXPECT_EQ(rowsOf(path, std::string("select count(*) from ") + table),
                  std::vector<std::string>{"0"})
            << table;
    EXPECT_EQ(rowsOf(path, "PRAGMA application_id"),
              std::vector<std::string>{std::to_string(sqlite::kMainDatabaseId)});
}

TEST(MainDBCreate, schemaKeepsEveryTableColumnOrderTypeAndIndex) {
    TempDir dir;
    const std::string path = dir.file("main.mdb");
    TmainDBoper db;
    ASSERT_EQ(db.Create(path), 0) << db.ErrorText();
    const struct {
        const char* table;
        std::vector<std::string> columns; // name|type|notnull
    } tables[] = {
        {"PhDevs",
         {"IDPhDev|INTEGER|1", "IDType|INTEGER|1", "Adr|INTEGER|1", "DelFlag|INTEGER|0",
          "DateAdd|TEXT|0", "DateDel|TEXT|0"}},
        {"LogDevs",
         {"IDLogDev|INTEGER|1", "IDPhDev|INTEGER|1", "IDReg|INTEGER|0", "Name|TEXT|0",
          "IDInDev|INTEGER|0", "StdPoint|INTEGER|0", "PosPoint|INTEGER|0", "PhUnit|TEXT|0",
          "MinValue|REAL|0", "MaxValue|REAL|0", "NoCol|INTEGER|0"}},
        {"Groups", {"IDGroup|INTEGER|1", "Name|TEXT|0", "Active|INTEGER|0"}},
        {"GroupDevs", {"IDGroup|INTEGER|1", "IDLogDev|INTEGER|1"}},
        {"RegsToWrite", {"IDRegToWrite|INTEGER|1", "IDPhDev|INTEGER|1", "Val|INTEGER|0"}},
        {"Params", {"Name|TEXT|1", "val|INTEGER|1"}},
    };
    for (const auto& t : tables)
        EXPECT_EQ(
            rowsOf(path, std::string("select name,type,\"notnull\" from pragma_table_info('") +
                             t.table + "') order by cid"),
            t.columns)
            << t.table;
    EXPECT_EQ(
        rowsOf(path, "select name,tbl_name from sqlite_master where type='index' order by name"),
        (std::vector<std::string>{"Adr|PhDevs", "GroupDevs_IDGroup|GroupDevs",
                                  "Groups_IDGroup|Groups", "IDLogDev|LogDevs",
                                  "LogDevs_IDPhDev|LogDevs", "PhDevs_IDPhDev|PhDevs",
                                  "RegsToWrite_IDPhDev|RegsToWrite"}));
    // No table may declare a unique or primary key. The database therefore does not reject
    // duplicate ids, and the code that writes them has to keep them distinct.
    EXPECT_EQ(rowsOf(path, "select count(*) from sqlite_master where sql like '%UNIQUE%' or sql "
                           "like '%PRIMARY%'"),
              std::vector<std::string>{"0"});
}

// Files that are not our main database. Neither Open nor Create may change them.
struct ForeignFile {
    // Also the key into the table of expected messages further down, so the two texts must agree
    // exactly.
    const char* what;
    std::string bytes;
};

std::vector<ForeignFile> foreignFiles() {
    std::vector<ForeignFile> files = {
        {"zero-length file", std::string()},
        {"Access file", std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(2028, '\x55')},
        {"text file", "COMPort=3\n"},
    };
    // SQLite databases of other programs: another application id, and none.
    for (std::int32_t appId : {sqlite::kArchiveDatabaseId, 0}) {
        TempDir scratch;
        const std::string p = scratch.file("other.db");
        EXPECT_TRUE(sqlite::createDatabaseAtomically(p, appId, [](sqlite::Database& db) {
            return db.exec("CREATE TABLE Params(Name TEXT, val INTEGER);"
                           "INSERT INTO Params VALUES('WasInstall',1);");
        }));
        files.push_back(
            {appId ? "archive database" : "SQLite file of another program", readFile(p)});
    }
    return files;
}

TEST(MainDBForeignFiles, openRefusesThemAndLeavesEveryByte) {
    for (const ForeignFile& f : foreignFiles()) {
        TempDir dir;
        const std::string path = dir.file("main.mdb");
        writeFile(path, f.bytes);
        TmainDBoper db;
        EXPECT_EQ(db.Open(path, false), -1) << f.what;
        EXPECT_FALSE(db.IsOpen()) << f.what;
        EXPECT_FALSE(db.ErrorText().empty()) << f.what;
        EXPECT_EQ(readFile(path), f.bytes) << f.what;
        // Besides the unchanged bytes, the refused file must still be alone: the attempt to open
        // it may leave no side file.
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"main.mdb"}) << f.what;
    }
}

TEST(MainDBForeignFiles, createRefusesThemAndLeavesEveryByte) {
    for (const ForeignFile& f : foreignFiles()) {
        TempDir dir;
        const std::string path = dir.file("main.mdb");
        writeFile(path, f.bytes);
        TmainDBoper db;
        EXPECT_EQ(db.Create(path), -1) << f.what;
        EXPECT_FALSE(db.IsOpen()) << f.what;
        // With no Open before it, Create knows only that the path is taken and says that the file
        // already exists.
        EXPECT_NE(db.ErrorText().find("już istnieje"), std::string::npos) << db.ErrorText();
        EXPECT_EQ(readFile(path), f.bytes) << f.what;
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"main.mdb"}) << f.what;
    }
}

// What the program does at start: open, and create only where nothing is. The
// reason the user reads is what is wrong with the file found, in Polish.
TEST(MainDBForeignFiles, openThenCreateNamesWhatIsWrongWithTheFile) {
    // Looked up with at(), which throws for an unlisted kind, so a new entry in foreignFiles needs
    // its message here.
    const std::map<std::string, std::string> expected = {
        {"zero-length file", "plik jest pusty"},
        {"Access file", "plik nie jest bazą danych"},
        {"text file", "plik nie jest bazą danych"},
        {"archive database", "plik jest bazą danych innego programu"},
        {"SQLite file of another program", "plik jest bazą danych innego programu"},
    };
    for (const ForeignFile& f : foreignFiles()) {
        TempDir dir;
        const std::string path = dir.file("main.mdb");
        writeFile(path, f.bytes);
        TmainDBoper db;
        EXPECT_EQ(db.Open(path, false), -1) << f.what;
        // Create fails again, but the message stays the one that says what is wrong with the file,
        // not that it already exists. That holds because the same object tried Open first; a new
        // object would lose the reason.
        EXPECT_EQ(db.Create(path), -1) << f.what;
        EXPECT_EQ(db.ErrorText(), "Plik " + path + ": " + expected.at(f.what) + ".") << f.what;
    }
    TempDir dir;
    // A directory at the file's path also counts as occupied, and has a wording of its own.
    std::filesystem::create_directories(dir.file("main.mdb"));
    TmainDBoper db;
    EXPECT_EQ(db.Open(dir.file("main.mdb"), false), -1);
    EXPECT_EQ(db.Create(dir.file("main.mdb")), -1);
    EXPECT_EQ(db.ErrorText(), "Plik " + dir.file("main.mdb") + ": w miejscu pliku jest katalog.");
}

TEST(MainDBCreate, refusesAnExistingMainDatabaseToo) {
    TempDir dir;
    const std::string path = dir.file("main.mdb");
    {
        TmainDBoper first;
        ASSERT_EQ(first.Create(path), 0);
        // Changes a value from its default of 0, so a database made anew over this one would be
        // noticed by its contents.
        ASSERT_EQ(first.UpdateParam("WasInstall", 1), 0);
    }
    const std::string before = readFile(path);
    TmainDBoper db;
    EXPECT_EQ(db.Create(path), -1);
    EXPECT_EQ(readFile(path), before);
    // The refused Create leaves the object usable: it can open the very file it would not replace.
    ASSERT_EQ(db.Open(path, false), 0) << db.ErrorText();
    EXPECT_EQ(rowsOf(path, "select val from Params where Name='WasInstall'"),
              std::vector<std::string>{"1"});
}

TEST(MainDBCreate, failsWhenTheDirectoryCannotBeMade) {
    TempDir dir;
    // A plain file has the directory's name, so the directory cannot be made, whatever the user's
    // rights are.
    writeFile(dir.file("bases"), "a file where the directory should be");
    TmainDBoper db;
    EXPECT_EQ(db.Create(dir.file("bases/main.mdb")), -1);
    EXPECT_FALSE(db.ErrorText().empty());
}

TEST(MainDBOpen, missingFileFailsAndCreatesNothing) {
    TempDir dir;
    TmainDBoper db;
    EXPECT_EQ(db.Open(dir.file("main.mdb"), false), -1);
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

TEST(MainDBOpen, readOnlyConnectionRefusesWrites) {
    TempDir dir;
    const std::string path = dir.file("main.mdb");
    {
        TmainDBoper creator;
        ASSERT_EQ(creator.Create(path), 0);
    }
    TmainDBoper db;
    ASSERT_EQ(db.Open(path, true), 0) << db.ErrorText();
    // The write is refused, and the read below must still work on the same connection: NoRepeats
    // is the first of the default settings.
    EXPECT_EQ(db.UpdateParam("COMPort", 4), -1);
    std::string name;
    std::int32_t value = 0;
    auto q = db.SelectParams();
    EXPECT_EQ(db.FirstParam(q, name, value), 0);
    EXPECT_EQ(name, "NoRepeats");
}

// The sqlite3 shell must read what the program wrote: names and dates are text.
TEST(MainDBShell, sqlite3ShellReadsNamesAndDatesAsText) {
    TempDir dir;
    const std::string path = dir.file("bases/main.mdb");
    TTypeListV4 types;
    types.Load("type.mdb");
    {
        TmainDBoper db;
        ASSERT_EQ(db.Create(path), 0) << db.ErrorText();
        TUnitListV4 units(&db, &types);
        TUnitV4* unit = units.AddUnit(types.FindById(7), 12, 1);
        // Fixed dates are set after AddUnit and again after MarkDeleted, so the values saved are
        // the ones expected below whatever those calls put there.
        unit->DateAdd = EncodeDateTime({2025, 3, 4, 5, 6, 7});
        // 007 would lose its zeros if it were stored as a number. The next name has letters
        // outside ASCII, quotes and a semicolon, which must reach the file as they are.
        unit->InUnits[0]->Name = "007";
        unit->InUnits[1]->Name = "Łódź \"hala\"; piec";
        // Saved once as a live unit and again after it is marked deleted. The shell must find a
        // single row with both dates, so the second save has to update and not add.
        unit->Save();
        unit->MarkDeleted();
        unit->DateDel = EncodeDateTime({2025, 12, 31, 23, 59, 59});
        unit->Save();
    }
    const std::string out = dir.file("shell.txt");
    // Needs the sqlite3 program on the search path. The path is in single quotes and the SQL in
    // double quotes, and error output goes to the same file, so a failed run shows its message in
    // the assertion.
    const std::string command =
        "sqlite3 -readonly -separator '|' '" + path +
        "' \"select Name, typeof(Name) from LogDevs order by IDLogDev; select DateAdd, "
        "DateDel, typeof(DateAdd) from PhDevs;\" > '" +
        out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(out);
    // The whole output is compared, so an extra row in either table would fail as well as a wrong
    // value. Dates must be readable text such as 2025-03-04 05:06:07, not a number.
    EXPECT_EQ(readFile(out), "007|text\n"
                             "Łódź \"hala\"; piec|text\n"
                             "2025-03-04 05:06:07|2025-12-31 23:59:59|text\n");
}

} // namespace
