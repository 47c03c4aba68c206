/*
 * Drives TmainDBoper against a database file created afresh for each test. Rows go in through the
 * model objects (units, groups) or straight through db. They come back either through the
 * First/Next cursors of db, or through rowsOf, which reads the same file on a second connection
 * and so sees what was really stored. The cursor loops rest on one convention: 0 means a row was
 * delivered, -1 means there is none, and the statement handle is empty afterwards.
 */
#include "storage/MainDB.h"
#include "support/SqlPeek.h"
#include "support/TempDir.h"

#include "model/Groups.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Members are built in declaration order and destroyed in reverse: dir must exist before path is
// taken from it, and db goes away before TempDir deletes the directory under it.
class MainDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        types.Load("type.mdb");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // database that was not created.
        ASSERT_EQ(db.Create(path), 0) << db.ErrorText();
    }
    TempDir dir;
    std::string path = dir.file("main.mdb");
    TTypeListV4 types;
    TmainDBoper db;
};

TEST_F(MainDBTest, settingsCursorReadsEveryRowThenReleasesTheStatement) {
    auto q = db.SelectParams();
    ASSERT_TRUE(q);
    std::string name;
    std::int32_t value = 0;
    std::vector<std::string> seen;
    // FirstParam already delivers a row, so the body runs before NextParam is first called. The
    // call that finds no further row ends the loop with -1 and empties q.
    for (int rc = db.FirstParam(q, name, value); rc == 0; rc = db.NextParam(q, name, value))
        seen.push_back(name + "=" + std::to_string(value));
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen.front(), "NoRepeats=3");
    EXPECT_EQ(seen.back(), "BaudRate=115200");
    EXPECT_FALSE(q);
    // Asking again on the emptied handle must repeat the -1, so a caller may overrun the end by
    // one call.
    EXPECT_EQ(db.NextParam(q, name, value), -1);
}

TEST_F(MainDBTest, updateParamOfAnUnknownNameChangesNothing) {
    EXPECT_EQ(db.UpdateParam("COMPort", 7), 0);
    // Names are matched with regard to case, and a name that matches no row still returns 0.
    // COMPort therefore keeps the 7 from the line above and does not become 9.
    EXPECT_EQ(db.UpdateParam("comport", 9), 0);
    EXPECT_EQ(db.UpdateParam("Nowy'; drop table Params;--", 1), 0);
    // The filter looks for all three values written above, so a 9 or a 1 that had landed in some
    // row would show up as an extra line.
    EXPECT_EQ(rowsOf(path, "select Name,val from Params where val in (7,9,1) or Name like 'N%'"),
              (std::vector<std::string>{"NoRepeats|3", "COMPort|7"}));
    // Still eight rows: the table survived the quoted name, and an unknown name was not inserted
    // as a new parameter.
    EXPECT_EQ(rowsOf(path, "select count(*) from Params"), std::vector<std::string>{"8"});
}

TEST_F(MainDBTest, channelsOfADeviceAreReadInDisplayColumnOrder) {
    TUnitListV4 units(&db, &types);
    TUnitV4* unit = units.AddUnit(types.FindById(6), 1, 2); // three channels
    // A second device, whose channels must not appear in the query for device 2 below.
    TUnitV4* other = units.AddUnit(types.FindById(8), 2, 3);
    unit->InUnits[0]->NoCol = 5;
    unit->InUnits[1]->NoCol = 1;
    unit->InUnits[2]->NoCol = 3;
    unit->InUnits[2]->PosPoint = 2;
    unit->Save();
    other->Save();
    auto q = db.SelectLogDevs(2);
    TrawInUnit row;
    std::vector<std::uint32_t> ids;
    for (int rc = db.FirstLogDev(q, row); rc == 0; rc = db.NextLogDev(q, row)) {
        ids.push_back(row.IDLogDev);
        // A channel id is the device id times 65536 plus one bit for the channel: 1, 2, 4. The
        // third channel of device 2 is thus 131076, not 131075.
        if (row.IDLogDev == 2 * 65536 + 4) {
            EXPECT_EQ(row.PosPoint, 2);
            EXPECT_EQ(row.NoCol, 3);
            EXPECT_EQ(row.Name, "Kanał 3");
            EXPECT_EQ(row.PhUnit, "mA");
        }
    }
    // Sorted by NoCol 1, 3, 5, which were given to the second, third and first channel; hence the
    // low parts 2, 4, 1.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2 * 65536 + 2, 2 * 65536 + 4, 2 * 65536 + 1}));
}

TEST_F(MainDBTest, deviceRowsCarryTheirFieldsAndIsoDates) {
    TUnitListV4 units(&db, &types);
    // The address comes before the device id: address 200, id 6.
    TUnitV4* unit = units.AddUnit(types.FindById(2), 200, 6);
    unit->DateAdd = EncodeDateTime({2026, 1, 31, 12, 0, 1});
    ASSERT_EQ(db.InsertPhDev(unit->Row()), 0);
    // The deletion flag is stored as 0 and the deletion date, not set yet, as NULL; the NULL reads
    // back as 0.0 below.
    EXPECT_EQ(rowsOf(path, "select * from PhDevs"),
              std::vector<std::string>{"6|2|200|0|2026-01-31 12:00:01|<null>"});
    auto q = db.SelectPhDevs();
    TrawUnit row;
    EXPECT_EQ(row.Valid, 0);
    ASSERT_EQ(db.FirstPhDev(q, row), 0);
    EXPECT_EQ(row.Valid, 1);
    EXPECT_EQ(row.IDPhDev, 6);
    EXPECT_EQ(row.IDType, 2);
    EXPECT_EQ(row.Adr, 200);
    EXPECT_FALSE(row.DelFlag);
    EXPECT_EQ(FormatDateTime(row.DateAdd), "2026-01-31 12:00:01");
    EXPECT_EQ(row.DateDel, 0.0);
    EXPECT_EQ(db.NextPhDev(q, row), -1);
    EXPECT_FALSE(q);
}

TEST_F(MainDBTest, groupOperationsFollowTheNewFlags) {
    TUnitListV4 units(&db, &types);
    units.AddUnit(types.FindById(8), 1, 1)->Save();
    TGroups groups(&db, &units);
    TGroup* g = groups.NewGroup("g");
    // 65537 is 1 * 65536 + 1, the first channel of device 1.
    TDevGroup* m = g->AddMember(units.FindChannel(65537));
    ASSERT_NE(m, nullptr);

    EXPECT_EQ(db.SaveGroup(g->Row()), 0); // inserts while New
    // The flag alone decides between insert and update. With New cleared the same call rewrites
    // the row, so the table still holds one group, now named "h" and active.
    g->New = false;
    g->Name = "h";
    g->Active = true;
    EXPECT_EQ(db.SaveGroup(g->Row()), 0); // updates afterwards
    EXPECT_EQ(rowsOf(path, "select * from Groups"), std::vector<std::string>{"1|h|1"});

    // A copy of the row: InsertGroupDev clears New in the object it is given, and the second call
    // relies on that to write nothing.
    TrawGroupDev member = m->Row();
    EXPECT_EQ(db.InsertGroupDev(member), 0);
    EXPECT_FALSE(member.New);
    EXPECT_EQ(db.InsertGroupDev(member), 0); // stored already: nothing written
    EXPECT_EQ(rowsOf(path, "select * from GroupDevs"), std::vector<std::string>{"1|65537"});

    EXPECT_EQ(db.DeleteGroupDev(nullptr), -1);
    EXPECT_EQ(db.DeleteGroupDev(&member), 0);
    EXPECT_TRUE(rowsOf(path, "select * from GroupDevs").empty());
    EXPECT_EQ(db.DeleteGroup(g->Row()), 0);
    EXPECT_EQ(db.DeleteGroup(g->Row()), 0); // no row left: still 0
    EXPECT_TRUE(rowsOf(path, "select * from Groups").empty());
}

TEST_F(MainDBTest, membershipCursorOfAnEmptyGroupEndsAtOnce) {
    // Neither group 5 nor any other group exists here. An empty result gives -1 at the first call,
    // the same value a closed database gives.
    auto q = db.SelectGroupDevs(5);
    std::uint32_t id = 0;
    EXPECT_EQ(db.FirstGroupDev(q, id), -1);
    EXPECT_FALSE(q);
    auto groupsQuery = db.SelectGroups();
    std::int32_t gid = 0;
    bool active = false;
    std::string name;
    EXPECT_EQ(db.FirstGroup(groupsQuery, gid, active, name), -1);
}

TEST_F(MainDBTest, operationsOnAClosedDatabaseFailQuietly) {
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    auto q = db.SelectParams();
    EXPECT_FALSE(q);
    std::string name;
    std::int32_t value = 0;
    EXPECT_EQ(db.FirstParam(q, name, value), -1);
    // On a closed database the update returns -1, unlike an unknown name on an open one, which
    // returns 0.
    EXPECT_EQ(db.UpdateParam("COMPort", 1), -1);
    TUnitListV4 units(&db, &types);
    // Units can still be built in memory while the database is closed; it is the calls on db that
    // report -1.
    TUnitV4* unit = units.AddUnit(types.FindById(8), 1, 1);
    EXPECT_EQ(db.InsertPhDev(unit->Row()), -1);
    EXPECT_EQ(db.UpdateLogDev(unit->InUnits[0]->Row()), -1);
}

TEST_F(MainDBTest, cursorOpenedBeforeCloseEndsCleanly) {
    auto q = db.SelectParams();
    // q still holds its statement when the connection closes. The first read afterwards has to end
    // like an exhausted cursor, with -1 and an empty handle.
    db.Close();
    std::string name;
    std::int32_t value = 0;
    EXPECT_EQ(db.FirstParam(q, name, value), -1);
    EXPECT_FALSE(q);
}

// The user-interface thread and the installation thread share the connection.
TEST_F(MainDBTest, twoThreadsCanUseTheConnectionAtOnce) {
    TUnitListV4 units(&db, &types);
    constexpr int kRounds = 20;
    std::thread installer([&] {
        for (int i = 1; i <= kRounds; ++i) {
            // Only the installer thread touches units while both run; what the two threads share
            // is db.
            TUnitV4* unit = units.AddUnitByCode(0x027A, static_cast<std::uint8_t>(i));
            unit->Save();
            db.UpdateParam("COMPort", i);
        }
    });
    // The number of rows met depends on how the threads interleave, from none up to 20 in a pass.
    int reads = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto q = db.SelectPhDevs();
        TrawUnit row;
        for (int rc = db.FirstPhDev(q, row); rc == 0; rc = db.NextPhDev(q, row))
            ++reads;
        // A different parameter from the installer's, so the final COMPort value comes from that
        // thread alone: its last round, 20.
        db.UpdateParam("BaudRate", 9600 + i);
    }
    installer.join();
    EXPECT_GE(reads, 0);
    EXPECT_EQ(rowsOf(path, "select count(*) from PhDevs"),
              std::vector<std::string>{std::to_string(kRounds)});
    // Each unit of this type brings two channels, so 20 units leave 40 rows.
    EXPECT_EQ(rowsOf(path, "select count(*) from LogDevs"),
              std::vector<std::string>{std::to_string(2 * kRounds)});
    EXPECT_EQ(rowsOf(path, "select val from Params where Name='COMPort'"),
              std::vector<std::string>{std::to_string(kRounds)});
}

} // namespace
