// A first start end to end: the real controller, windows, operation thread
// and installation engine, two simulated recorders (addresses 3 and 17) on a
// pseudo-terminal named COM1 in ports.conf. The user walks the wizard's
// pages, scans, names a channel and finishes; the program must restart into
// logging with both devices and the typed name stored.
#include "Klt47Simulator.h"
#include "app/LogicObj.h"
#include "install/InstallLogic.h"
#include "install/NameGrid.h"
#include "install/UnitsInstallForm.h"
#include "logging/MBOpThrAdapter.h"
#include "support/SqlPeek.h"
#include "support/TempDir.h"
#include "support/TypeText.h"
#include "support/WorkDir.h"
#include "ui/EmiStringGridModel.h"
#include "ui/MainForm.h"
#include "ui/ScriptedDialogService.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Short enough that the silent addresses take seconds, with one repetition
// for a late answer on a loaded machine.
constexpr TMBTiming kScanTiming{30, 1};

class FirstStartE2E : public ::testing::Test {
protected:
    FirstStartE2E() : dialogScope(dialogs), sim({{3, 4, 11, 5}, {17, 2, 12, 5}}, 3) {}
    ~FirstStartE2E() override {
        logic.reset();
        sim.Stop();
    }

    // Runs the event loop and the controller's tick until `done` holds.
    bool tickUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
            logic->Step();
        }
        return true;
    }

    ScopedWorkDir dir;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService dialogScope;
    klt47sim::TKlt47Simulator sim;
    QWidget splash;
    ui::TMainForm mainForm;
    TUnitsInstallForm wizard;
    std::unique_ptr<TLogicObj> logic;
    int terminateRequests = 0;
};

TEST_F(FirstStartE2E, wizardScanNamingAndFinishEndInLoggingWithTheNamesStored) {
    ASSERT_TRUE(sim.Start());
    writeFile("ports.conf", "COM1=" + sim.SlavePath() + "\n");
    wizard.ComPortComboBox->Fill();

    TLogicOptions options;
    options.Terminate = [this] { ++terminateRequests; };
    options.Bus.MakeBusThread = [](TMainDBParamsV4* config) -> std::unique_ptr<IBusThread> {
        TMBOpThrOptions bus;
        bus.Timing = kScanTiming;
        return std::make_unique<TMBOpThrAdapter>(config, bus);
    };
    logic =
        std::make_unique<TLogicObj>(TAppWindows{&splash, &mainForm, &wizard}, std::move(options));

    ASSERT_TRUE(tickUntil([&] { return wizard.isVisible() && logic->State == 6; }));
    EXPECT_EQ(wizard.ActivePage(), wizard.StartTabSheet);
    wizard.NextButton->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.SetPortTabSheet);
    ASSERT_TRUE(wizard.ComPortComboBox->SelectPort(1));
    ASSERT_TRUE(wizard.baudRateCB->SelectSpeed(115200));
    wizard.NextButton->click();
    ASSERT_EQ(logic->State, TLogicObj::kInstalling) << "the port opened";

    ASSERT_TRUE(tickUntil([&] { return wizard.ActivePage() == wizard.InstallUnitsTabSheet; }));
    wizard.ScanNet->click();
    TInstallLogic* engine = logic->InstallLogic();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(tickUntil([&] { return engine->DetectedCount == 2; }))
        << "found " << engine->DetectedCount;
    // Both recorders are listed: the user goes on without waiting for the
    // rest of the addresses, which stops the scan.
    ASSERT_TRUE(tickUntil([&] { return wizard.NextButton->isEnabled(); }));
    wizard.NextButton->click();
    ASSERT_TRUE(tickUntil([&] { return wizard.ActivePage() == wizard.DefineNamesTabSheet; }));
    // The grid is complete once the engine waits for the user's names.
    constexpr std::uint8_t kNaming = 7;
    ASSERT_TRUE(tickUntil([&] { return engine->State == kNaming; }));

    const QString name = QStringLiteral("Piec – góra");
    const QModelIndex cell = wizard.NameGrid->GridModel().IndexOf(1, 1);
    wizard.NameGrid->setCurrentIndex(cell);
    if (!wizard.NameGrid->indexWidget(cell))
        wizard.NameGrid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(wizard.NameGrid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    typeText(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);

    wizard.NextButton->click();
    ASSERT_TRUE(tickUntil([&] { return wizard.ActivePage() == wizard.EndTabSheet; }));
    wizard.FinishButton->click();

    ASSERT_TRUE(tickUntil([&] { return logic->State == TLogicObj::kLogging; }))
        << "state " << int(logic->State);
    EXPECT_TRUE(mainForm.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(terminateRequests, 0);

    EXPECT_EQ(rowsOf("bases/main.mdb", "select Adr from PhDevs order by Adr"),
              (std::vector<std::string>{"3", "17"}));
    EXPECT_EQ(rowsOf("bases/main.mdb", "select val from Params where Name='WasInstall'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(rowsOf("bases/main.mdb", "select val from Params where Name='COMPort'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(rowsOf("bases/main.mdb", "select count(*) from LogDevs"),
              std::vector<std::string>{"6"});
    const auto names = rowsOf("bases/main.mdb", "select Name from LogDevs");
    EXPECT_NE(std::find(names.begin(), names.end(), name.toStdString()), names.end());
}

} // namespace
