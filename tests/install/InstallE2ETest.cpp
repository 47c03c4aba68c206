// Adding devices end to end: two simulated recorders on a real
// pseudo-terminal, the real operation thread, engine and wizard; the user
// scans, names channels in the grid and finishes; the main database must
// then hold both devices with their channels and the typed names.
#include "Klt47Simulator.h"
#include "support/Mnemonic.h"

#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "install/NameGrid.h"
#include "install/UiHandover.h"
#include "install/UnitsInstallForm.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/MainDB.h"
#include "support/TempDir.h"
#include "support/TypeText.h"
#include "ui/EmiStringGridModel.h"
#include "ui/ScriptedDialogService.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using klt47sim::TKlt47Simulator;

// Short enough that the 251 silent addresses take seconds, long enough for
// the simulator to answer on a loaded machine; one repetition covers a
// late answer.
constexpr TMBTiming kScanTiming{30, 1};
// An upper bound, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kScanWaitMs = 120000;

// Member order matters here. The scoped service is built from dialogs, and config keeps to types,
// so both must be declared after what they use. The wizard form is built after the scripted
// dialogs are in place.
class InstallE2ETest : public ::testing::Test {
protected:
    // Device 3 has 8 channels and device 17 has 4; the row count of the grid and the stored
    // channel counts below follow from these.
    InstallE2ETest() : scoped(dialogs), sim({{3, 8, 31, 5}, {17, 4, 32, 5}}, 7) {
        // The default locale belongs to the whole process, so the old one is kept and put back in
        // the destructor. Polish writes decimals with a comma, as in the typed -12,5.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        types.Load("type.mdb");
        config = std::make_unique<TMainDBParamsV4>(&types);
        config->BasesDir = dir.path() + "/bases/";
    }
    // The engine was given a pointer to the bus, so it goes first. The bus is reset by hand
    // because member order alone would destroy the form before it.
    ~InstallE2ETest() override {
        engine.reset();
        bus.reset();
        QLocale::setDefault(previousLocale);
    }

    // Enters text as a user would, through the cell's own editor: selecting everything makes the
    // typing replace the old content, and Return commits it.
    void typeInto(int col, int row, const QString& text) {
        const QModelIndex index = form.NameGrid->GridModel().IndexOf(col, row);
        // Moving the cursor opens the editor already (the grid edits on any trigger).
        form.NameGrid->setCurrentIndex(index);
        if (!form.NameGrid->indexWidget(index))
            form.NameGrid->edit(index);
        // The cast gives null both when no editor opened and when it is some other widget, so one
        // check covers the two.
        auto* editor = qobject_cast<QLineEdit*>(form.NameGrid->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    TempDir dir;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped;
    QLocale previousLocale;
    TKlt47Simulator sim;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> config;
    std::unique_ptr<TMBOpThr> bus;
    TUnitsInstallForm form;
    std::unique_ptr<TInstallLogic> engine;
};

TEST_F(InstallE2ETest, addingDevices_scanNameFinish_storedInMainDatabase) {
    // The simulator has to run before its SlavePath can be opened as the port, and the database
    // has to exist before Params and Units are loaded from it.
    ASSERT_TRUE(sim.Start());
    ASSERT_EQ(config->DB->Create(config->MainDbPath()), 0) << config->DB->ErrorText();
    config->Params->Load();
    config->Units->Load();

    TMBOpThrOptions options;
    options.Timing = kScanTiming;
    bus = std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, options);
    ASSERT_EQ(bus->OpenPort(sim.SlavePath()), 0) << bus->OpenErrorText();
    bus->SetSpeed(115200);

    // Atomic because the callback may run on another thread, which is the very thing being
    // checked. The thread flag is set before the counter goes up.
    std::atomic<int> reloads{0};
    std::atomic<bool> reloadOnUiThread{false};
    TInstallLinks links;
    links.Wizard = &form;
    links.Ui = std::make_shared<TUiHandover>(&form);
    links.DevicesChanged = [&] {
        reloadOnUiThread = QThread::currentThread() == form.thread();
        ++reloads;
    };
    engine = std::make_unique<TInstallLogic>(config.get(), false, bus.get(), links);
    engine->ShowWizard();
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.ActivePage(), form.InstallUnitsTabSheet);
    EXPECT_FALSE(form.PrevButton->isEnabled());
    EXPECT_FALSE(form.NextButton->isEnabled());

    // Scan: both recorders listed in address order.
    QTest::mouseClick(form.ScanNet, Qt::LeftButton);
    const auto started = std::chrono::steady_clock::now();
    // The scan ends by itself after address 253 and the page is at rest again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both conditions are needed: the address alone can reach the end while the page is
            // still busy, and the idle state alone does not show that the scan went through.
            return engine->ScanAddress >= TInstallLogic::kScanEnd &&
                   engine->State == TInstallLogic::kStateScanIdle;
        },
        kScanWaitMs));
    const double scanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The duration goes into the test report for information; no limit is checked on it.
    RecordProperty("scan_seconds", std::to_string(scanSeconds));
    // Lets updates still queued for the form arrive before its widgets are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(form.DevListView->topLevelItemCount(), 2);
    // Numeric order: sorted as text, 17 would come before 3.
    EXPECT_EQ(form.DevListView->topLevelItem(0)->text(0), QStringLiteral("3"));
    EXPECT_EQ(form.DevListView->topLevelItem(1)->text(0), QStringLiteral("17"));
    EXPECT_FALSE(form.DevListView->topLevelItem(0)->text(1).isEmpty());
    EXPECT_EQ(form.NoUnitsLabel->text(), QStringLiteral("2"));
    EXPECT_EQ(ShownText(*form.ScanNet), QStringLiteral("Skanuj siec"));
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("..."));
    // isVisibleTo asks whether the bar would show with the form, so it tests the bar's own hidden
    // state.
    EXPECT_FALSE(form.ScanProgress->isVisibleTo(&form));
    ASSERT_TRUE(form.NextButton->isEnabled());

    // Naming page: 8 + 4 channels.
    QTest::mouseClick(form.NextButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return engine->State == TInstallLogic::kStateNaming &&
                   form.ActivePage() == form.DefineNamesTabSheet;
        },
        10000));
    // One heading row plus 8 + 4 channels makes 13. Rows 1 to 8 belong to device 3 and rows 9 to
    // 12 to device 17.
    ASSERT_EQ(form.NameGrid->RowCount(), 13);
    typeInto(nameedit::kColName, 1, QStringLiteral("Kocioł A"));
    typeInto(nameedit::kColUnit, 1, QStringLiteral("°C"));
    typeInto(nameedit::kColMin, 1, QStringLiteral("-12,5"));
    typeInto(nameedit::kColMax, 1, QStringLiteral("99,5"));
    // Row 9 is the first channel of device 17. These values go straight into the model, so the
    // path without an editor is covered too.
    auto& model = form.NameGrid->GridModel();
    model.setData(model.IndexOf(nameedit::kColName, 9), QStringLiteral("Ciśnienie"));
    model.setData(model.IndexOf(nameedit::kColMax, 9), QStringLiteral("6"));
    // No message box may have appeared: the values entered so far were all accepted.
    EXPECT_TRUE(dialogs.shown().empty());

    // End page, Finish.
    QTest::mouseClick(form.NextButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ActivePage() == form.EndTabSheet; }, 10000));
    EXPECT_FALSE(form.NextButton->isEnabled());
    EXPECT_FALSE(form.PrevButton->isEnabled());
    QTest::mouseClick(form.FinishButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    // Finishing must announce the new devices exactly once, and on the form's thread.
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(reloadOnUiThread);
    EXPECT_EQ(engine->State, TInstallLogic::kStateComplete);

    // Engine before bus, as in the destructor. What follows is read through a new database object
    // and a new unit list, so it proves what reached the file and not what config holds in memory.
    engine.reset();
    bus.reset();

    // Reopen and load as the next start would.
    TmainDBoper db;
    ASSERT_EQ(db.Open(config->MainDbPath(), true), 0);
    TUnitListV4 stored(&db, &types);
    stored.Load();
    ASSERT_EQ(stored.Count(), 2);
    TUnitV4* first = stored.DeviceAt(0);
    TUnitV4* second = stored.DeviceAt(1);
    EXPECT_EQ(first->Address, 3);
    EXPECT_EQ(second->Address, 17);
    ASSERT_EQ(first->InUnits.size(), 8u);
    ASSERT_EQ(second->InUnits.size(), 4u);
    EXPECT_EQ(first->InUnits[0]->Name, "Kocioł A");
    EXPECT_EQ(first->InUnits[0]->PhUnit, "°C");
    // Exact comparison works because -12.5, 99.5 and 6 have exact binary forms. The typed decimal
    // comma must have been read as the decimal point.
    EXPECT_EQ(first->InUnits[0]->MinValue, -12.5);
    EXPECT_EQ(first->InUnits[0]->MaxValue, 99.5);
    // The first channel of the second device is what grid row 9 held, so this also proves that
    // rows map back to the right device.
    EXPECT_EQ(second->InUnits[0]->Name, "Ciśnienie");
    EXPECT_EQ(second->InUnits[0]->MaxValue, 6.0);
}

} // namespace
