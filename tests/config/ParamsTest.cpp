/*
 * Checks how rows of the Params table become the fields of TParams, and how TMainDBParamsV4 joins
 * the database, devices, settings and groups. The fixture creates a fresh database for each test;
 * the tests change it by SQL or UpdateParam, then call Load and look at the fields. The last test
 * runs the whole start twice on one file, so whatever the second start sees must have been saved
 * by the first. The database has to be open before anything is loaded from it.
 */
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "support/SqlPeek.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The member order matters: path is built from dir, and db is destroyed before the directory that
// holds its file.
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.Create(path), 0) << db.ErrorText(); }
    TempDir dir;
    std::string path = dir.file("main.mdb");
    TmainDBoper db;
};

TEST_F(ParamsTest, newDatabaseLoadsTheDefaults) {
    TParams params(&db);
    // Zero before Load shows that the 115200 below comes from the table, not from the constructor.
    EXPECT_EQ(params.BaudRate, 0);
    params.Load();
    EXPECT_EQ(params.COMPort, -1);
    EXPECT_FALSE(params.WasInstall);
    EXPECT_EQ(params.MesureTime, 900);
    EXPECT_EQ(params.ChartPoints, 100);
    EXPECT_EQ(params.CheckData, 0);
    EXPECT_EQ(params.BaudRate, 115200);
}

TEST_F(ParamsTest, storedValuesAreReadByExactKey) {
    struct Case {
        const char* what;
        const char* sql; // applied to a fresh database before loading
        // A plain function pointer, so the checks below must be lambdas without captures.
        void (*check)(const TParams&);
    };
    const Case cases[] = {
        {"WasInstall 1 is installed", "update Params set val=1 where Name='WasInstall'",
         [](const TParams& p) { EXPECT_TRUE(p.WasInstall); }},
        {"WasInstall 2 is not installed", "update Params set val=2 where Name='WasInstall'",
         [](const TParams& p) { EXPECT_FALSE(p.WasInstall); }},
        {"missing BaudRate stays 0", "delete from Params where Name='BaudRate'",
         [](const TParams& p) { EXPECT_EQ(p.BaudRate, 0); }},
        {"key differing in letter case is skipped",
         "update Params set Name='mesureTime' where Name='MesureTime'",
         [](const TParams& p) { EXPECT_EQ(p.MesureTime, 0); }},
        {"later duplicate wins", "insert into Params values('COMPort', 5)",
         [](const TParams& p) { EXPECT_EQ(p.COMPort, 5); }},
        {"unknown keys are ignored", "insert into Params values('Other', 77)",
         [](const TParams& p) {
             EXPECT_EQ(p.COMPort, -1);
             EXPECT_EQ(p.ChartPoints, 100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory and database, so one case's SQL cannot affect the next.
        TempDir caseDir;
        const std::string casePath = caseDir.file("main.mdb");
        TmainDBoper caseDb;
        ASSERT_EQ(caseDb.Create(casePath), 0);
        ASSERT_TRUE(execSql(casePath, c.sql));
        TParams params(&caseDb);
        params.Load();
        c.check(params);
    }
}

TEST_F(ParamsTest, checkDataIsResetWhenItsRowIsGone) {
    TParams params(&db);
    // Both fields start with values that differ from the defaults. With their rows gone, Load sets
    // CheckData back to 0 but leaves COMPort at 9.
    params.CheckData = 4;
    params.COMPort = 9;
    ASSERT_TRUE(execSql(path, "delete from Params where Name in ('CheckData','COMPort')"));
    params.Load();
    EXPECT_EQ(params.CheckData, 0);
    EXPECT_EQ(params.COMPort, 9);
}

TEST_F(ParamsTest, writtenSettingIsLoadedAfterARestart) {
    ASSERT_EQ(db.UpdateParam("COMPort", 3), 0);
    ASSERT_EQ(db.UpdateParam("BaudRate", 19200), 0);
    ASSERT_EQ(db.UpdateParam("WasInstall", 1), 0);
    // Closed and opened again through another object, so the values can only come from the file.
    db.Close();
    TmainDBoper reopened;
    ASSERT_EQ(reopened.Open(path, false), 0);
    TParams params(&reopened);
    params.Load();
    EXPECT_EQ(params.COMPort, 3);
    EXPECT_EQ(params.BaudRate, 19200);
    EXPECT_TRUE(params.WasInstall);
}

TEST_F(ParamsTest, unreadableTableLeavesTheFieldsAlone) {
    // With the database closed, Load has no rows to read and must keep 9600 instead of zeroing it.
    db.Close();
    TParams params(&db);
    params.BaudRate = 9600;
    params.Load();
    EXPECT_EQ(params.BaudRate, 9600);
}

// The controller's start: open the main database or create it, then load the
// devices, the settings and the groups.
bool openConfiguration(TMainDBParamsV4& config, const std::string& path) {
    // Create is tried only when Open fails. Units are loaded before Groups because group members
    // point at channels of the loaded devices.
    if (config.DB->Open(path, false) != 0 && config.DB->Create(path) != 0)
        return false;
    config.Units->Load();
    config.Params->Load();
    config.Groups->Load();
    return true;
}

TEST(MainDBParams, wiresItsPartsTogetherWithoutOpeningAnything) {
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    EXPECT_EQ(config.BasesDir, "bases/");
    EXPECT_EQ(config.MainDbPath(), "bases/main.mdb");
    // These checks compare addresses: the parts share one database and one type list. The
    // configuration refers to the caller's types object, which must therefore outlive it.
    EXPECT_EQ(config.TypeList, &types);
    EXPECT_FALSE(config.DB->IsOpen());
    EXPECT_EQ(config.Params->DB, config.DB.get());
    EXPECT_EQ(config.Units->DB, config.DB.get());
    EXPECT_EQ(config.Units->TypeList, &types);
    EXPECT_EQ(config.Groups->DB, config.DB.get());
    EXPECT_EQ(config.Groups->Units, config.Units.get());
}

TEST(MainDBParams, firstStartCreatesAndSecondStartLoadsTheInstallation) {
    TempDir dir;
    const std::string path = dir.file("bases/main.mdb");
    TTypeListV4 types;
    types.Load("type.mdb");
    {
        TMainDBParamsV4 config(&types);
        ASSERT_TRUE(openConfiguration(config, path));
        EXPECT_FALSE(config.Params->WasInstall);
        // 0x037A is 890, that is 3 * 256 + 122.
        TUnitV4* unit = config.Units->AddUnitByCode(0x037A, 4);
        unit->InUnits[2]->Name = "Temperatura";
        config.Units->SaveAll();
        TGroup* g = config.Groups->NewGroup("Nowa grupa");
        g->AddMember(unit->InUnits[2].get());
        g->Save();
        // The assignment changes the object in memory; UpdateParam writes the row that the second
        // start reads.
        config.Params->WasInstall = true;
        ASSERT_EQ(config.DB->UpdateParam("WasInstall", 1), 0);
        config.DB->Close();
    }
    TMainDBParamsV4 config(&types);
    ASSERT_TRUE(openConfiguration(config, path));
    EXPECT_TRUE(config.Params->WasInstall);
    ASSERT_EQ(config.Units->Count(), 1);
    EXPECT_EQ(config.Units->DeviceAt(0)->InUnits[2]->Name, "Temperatura");
    ASSERT_EQ(config.Groups->List.size(), 1u);
    // The member must be the very channel object owned by the reloaded device, not an equal copy.
    EXPECT_EQ(config.Groups->List[0]->Members[0]->Channel,
              config.Units->DeviceAt(0)->InUnits[2].get());
}

} // namespace
