// vintra-download --setup drives the same installation engine as the wizard:
// on the same simulated line it must store the same devices and channels
// (PhDevs and LogDevs rows, the times of adding aside) as the wizard does
// when the user takes the found devices with their channels as they are.
#include "ChildProcess.h"
#include "Klt47Simulator.h"

#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "install/UiHandover.h"
#include "install/UnitsInstallForm.h"
#include "model/TypeListV4.h"
#include "support/TempDir.h"
#include "ui/ScriptedDialogService.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>

namespace {

using namespace std::chrono_literals;

// The child run further down is given the same 30 as its --answer-timeout, so change both together
// or the two sides no longer scan on equal terms.
constexpr TMBTiming kScanTiming{30, 1};

// Every row of `sql` as text, columns joined by '|'.
std::vector<std::string> Rows(const std::string& db, const char* sql) {
    // Stays empty when the file cannot be opened or the query cannot be prepared, and no error is
    // reported; two failed reads would compare equal, so the test checks the number of rows as
    // well.
    std::vector<std::string> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const auto* text = sqlite3_column_text(st, c);
                    // sqlite3_column_text gives a null pointer for SQL NULL, which must not reach
                    // std::string; the word NULL also keeps such a column apart from an empty
                    // text.
                    row += (c ? "|" : "") +
                           std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return rows;
}

constexpr const char* kPhDevs = "select IDPhDev, IDType, Adr, DelFlag from PhDevs order by IDPhDev";
constexpr const char* kLogDevs = "select * from LogDevs order by IDLogDev";

TEST(SetupMatchesWizard, sameDevicesAndChannelsAsTheWizard) {
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped(dialogs);
    // Two devices, with 8 and 4 channels: the 2 PhDevs rows and the 8 + 4 = 12 LogDevs rows
    // expected below come from here.
    klt47sim::TKlt47Simulator sim({{3, 8, 31, 5}, {17, 4, 32, 5}}, 7);
    ASSERT_TRUE(sim.Start());
    TempDir wizardDir;
    TempDir setupDir;
    {
        // The block destroys the engine first, then the form, the bus and the configuration, so
        // the engine does not outlive what it points to and the wizard's side is gone before the
        // child uses the same line.
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = wizardDir.path() + "/bases/";
        ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
        config.Params->Load();
        config.Units->Load();
        TMBOpThrOptions options;
        options.Timing = kScanTiming;
        TMBOpThr bus(config.Units.get(), config.BasesDir, options);
        ASSERT_EQ(bus.OpenPort(sim.SlavePath()), 0) << bus.OpenErrorText();
        bus.SetSpeed(115200);
        TUnitsInstallForm form;
        TInstallLinks links;
        links.Wizard = &form;
        links.Ui = std::make_shared<TUiHandover>(&form);
        TInstallLogic engine(&config, false, &bus, links);
        engine.ShowWizard();
        QTest::mouseClick(form.ScanNet, Qt::LeftButton);
        // qWaitFor keeps this thread's events running, which the engine needs because its
        // notifications to the window are carried out here.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return engine.ScanAddress >= TInstallLogic::kScanEnd; }, 120000));
        // Nothing is edited on the way through the pages, so the names and limits stored are the
        // ones the engine proposed.
        QTest::mouseClick(form.NextButton, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form.ActivePage() == form.DefineNamesTabSheet; }, 10000));
        QTest::mouseClick(form.NextButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.ActivePage() == form.EndTabSheet; }, 10000));
        QTest::mouseClick(form.FinishButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
        engine.Terminate();
    }
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the child starts.
    std::ofstream(setupDir.file("ports.conf")) << "COM1=" << sim.SlavePath() << "\n";
    ChildProcess setup({VINTRA_DOWNLOAD, "--dir", setupDir.path(), "--setup", "--port", "COM1",
                        "--speed", "115200", "--answer-timeout", "30"});
    ASSERT_EQ(setup.finish(240s), 0) << setup.out() << setup.err();
    EXPECT_NE(setup.out().find("Zapisano instalację: 2 urządz., port COM1"), std::string::npos)
        << setup.out();

    const std::string wizardDb = wizardDir.file("bases/main.mdb");
    const std::string setupDb = setupDir.file("bases/main.mdb");
    const auto devices = Rows(setupDb, kPhDevs);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices, Rows(wizardDb, kPhDevs));
    const auto channels = Rows(setupDb, kLogDevs);
    EXPECT_EQ(channels.size(), 12u);
    EXPECT_EQ(channels, Rows(wizardDb, kLogDevs));
    // The bars on both sides demand a whole column, so a name such as "Kanał 10" would not match.
    EXPECT_NE(channels.front().find("|Kanał 1|"), std::string::npos) << channels.front();
    const auto params =
        Rows(setupDb, "select Name, val from Params where Name in ('COMPort', 'BaudRate', "
                      "'WasInstall') order by Name");
    EXPECT_EQ(params, (std::vector<std::string>{"BaudRate|115200", "COMPort|1", "WasInstall|1"}));

    // The installation is not replaced without --reinstall.
    ChildProcess again({VINTRA_DOWNLOAD, "--dir", setupDir.path(), "--setup", "--port", "COM1"});
    // Exit code 3 is the refusal; the rows are then compared with those read before it to show
    // that the stored installation was left alone.
    EXPECT_EQ(again.finish(60s), 3);
    EXPECT_NE(again.err().find("--reinstall"), std::string::npos) << again.err();
    EXPECT_EQ(Rows(setupDb, kLogDevs), channels);
}

} // namespace
