// The wizard window: its pages, its answer to the engine's notification, the
// naming grid's editing rules and the close rule.
#include "InstallFixture.h"
#include "support/Mnemonic.h"

#include "install/NameGrid.h"
#include "install/UiHandover.h"
#include "install/UnitsInstallForm.h"
#include "ui/EmiStringGridModel.h"
#include "ui/ScriptedDialogService.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "support/TypeText.h"
#include "support/WorkDir.h"
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using L = TInstallLogic;

// Searches all levels below the page, so a label nested in a layout widget is found too; callers
// look for one text in the list and do not depend on its order.
QStringList labelTexts(const QWidget& page) {
    QStringList texts;
    for (const QLabel* label : page.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Pairs a real wizard window with the engine of the base fixture. Most checks need no scan: a test
// writes the engine's state itself, or calls the form directly, and then reads the widgets, the
// channels or the calls recorded by the host.
class WizardFormTest : public EngineTest {
protected:
    WizardFormTest() : scoped(dialogs) {
        // The default locale belongs to the whole process, so the old one is kept for the
        // destructor to put back. Members are built before this body runs, which means the form
        // already exists when the locale changes.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }
    ~WizardFormTest() override {
        // The engine is held by the base class and would outlive the form, to which its links keep
        // a raw pointer. It has to go here, while the form still exists.
        engine.reset();
        QLocale::setDefault(previousLocale);
    }

    // A first-installation engine resting in state 0: the test sets the state
    // the page is to follow.
    void restingEngine() {
        TInstallLinks links;
        links.Wizard = &form;
        links.Ui = std::make_shared<TUiHandover>(&form);
        links.Host = &host;
        // There is no bus, so this engine cannot scan. The first-installation flag is given both
        // here and to Start below, and the two must agree for the form and the engine to follow
        // the same rules.
        engine = std::make_unique<TInstallLogic>(config.get(), true, nullptr, links);
        form.Start(engine.get(), true);
    }

    // A new device of two channels with an output channel, named for the grid.
    TUnitV4* newDeviceWithOutput() {
        // With the second input switched off, the device gives two naming rows: input "Abc" in row
        // 1 and output "Pompa" in row 2. The minimum of 7 is a value the typing test can recognise
        // as untouched.
        TUnitV4* device = install(7, 2);
        device->InUnits[0]->Name = "Abc";
        device->InUnits[0]->MinValue = 7;
        device->InUnits[1]->Active = false;
        device->OutUnits.push_back(std::make_unique<TOutUnitV4>(*device, outReg, "KLT"));
        device->OutUnits.back()->Name = "Pompa";
        return device;
    }

    // Takes grid coordinates, in which row 0 holds the titles, and returns null when the grid
    // refuses to edit the cell. outputRow_onlyTheNameOpensAnEditor relies on that null, so other
    // tests must assert the result before typing.
    QLineEdit* openEditor(int col, int row) {
        const QModelIndex index = form.NameGrid->GridModel().IndexOf(col, row);
        // Moving the cursor opens the editor already (the grid edits on any trigger).
        form.NameGrid->setCurrentIndex(index);
        if (!form.NameGrid->indexWidget(index))
            form.NameGrid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(form.NameGrid->indexWidget(index));
        // With the whole text selected, the first key typed replaces the old content instead of
        // being added to it.
        if (editor)
            editor->selectAll();
        return editor;
    }

    // Returns everything shown since the test began, not just what is new since the last call, so
    // expected counts add up over a test. Pending events run first so that a message still queued
    // is included.
    std::vector<QString> messages() {
        QCoreApplication::processEvents();
        std::vector<QString> texts;
        for (const auto& shown : dialogs.shown())
            texts.push_back(shown.message.Text);
        return texts;
    }

    // The order of these members matters: scoped refers to dialogs and must come after it, and the
    // form comes last so that it is destroyed first, while the scripted dialogs are still in
    // place.
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped;
    QLocale previousLocale;
    TOutRegV4 outReg;
    TUnitsInstallForm form;
};

TEST_F(WizardFormTest, pagesCarryTheirTextsAndNames) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Instalacja urządzeń"));
    EXPECT_EQ(form.size(), QSize(559, 379));
    EXPECT_EQ(form.StartMemo->toPlainText().split('\n').size(), 7);
    EXPECT_TRUE(form.StartMemo->toPlainText().startsWith(
        QStringLiteral("Pierwsze uruchomienie programu wymaga przeprowadzenia instalacji")));
    EXPECT_TRUE(labelTexts(*form.InstallUnitsTabSheet)
                    .contains(QStringLiteral("1. Upewnij się, że wszystkie urządzenia dołaczone "
                                             "są do sieci.\n2. Następnie kliknij przycisk "
                                             "\"Skanuj sieć\".\n3. Zaczekaj aż program wykryje "
                                             "wszystkie Twoje urządzenia.")));
    EXPECT_TRUE(labelTexts(*form.EndTabSheet)
                    .contains(QStringLiteral("Instalacja urządzeń zakończyła się pomyślnie.")));
    EXPECT_EQ(ShownText(*form.ScanNet), QStringLiteral("Skanuj sieć"));
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("..."));
    EXPECT_EQ(form.DevListView->headerItem()->text(2), QStringLiteral("Data/godzina instalacji"));
    EXPECT_EQ(form.NameGrid->ColTitles(),
              (QStringList{"Data inst.", "Nazwa", "Jed. Pom.", "Wart.Min.", "Wart.Max."}));
    // These controls show values or lists rather than a caption of their own, so a screen reader
    // has only the accessible name to announce.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.ComPortComboBox, form.baudRateCB, form.DevListView,
                                         form.NameGrid, form.StartMemo})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    // Looks the widgets up by object name, so renaming one of them in the form fails here even if
    // its member keeps its name.
    for (const char* name : {"StartTabSheet", "SetPortTabSheet", "InstallUnitsTabSheet",
                             "DefineNamesTabSheet", "EndTabSheet", "ScanNet", "DevListView",
                             "NameGrid", "NextButton", "PrevButton", "FinishButton"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(WizardFormTest, updatePageFollowsTheEngineState) {
    restingEngine();
    struct Case {
        int state;
        int count;
        int address;
        QWidget* page;
        QString scanText;
        QString status;
        bool next;
        bool probeShown;
    };
    // The rows run in this order on one form, and each starts from what the previous one left. The
    // last depends on that: state 5 changes nothing, so it still finds the end page that state 9
    // opened. The first and third rows differ in the count alone, and Next is enabled only for the
    // row with 2 devices. The expected scan caption ends in a plain "c", unlike the button's
    // initial caption checked in the test above.
    const Case cases[] = {
        {3, 0, 0, form.InstallUnitsTabSheet, "Skanuj siec", "...", false, false},
        {4, 2, 17, form.InstallUnitsTabSheet, "Przerwij skanowanie", "Trwa skanowanie sieci...",
         true, true},
        {3, 2, 0, form.InstallUnitsTabSheet, "Skanuj siec", "...", true, false},
        {7, 2, 0, form.DefineNamesTabSheet, "Skanuj siec", "...", true, false},
        {9, 2, 0, form.EndTabSheet, "Skanuj siec", "...", false, false},
        {5, 2, 0, form.EndTabSheet, "Skanuj siec", "...", false, false}, // nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The engine is at rest, so its fields can be set from here and stay as set until the form
        // reads them in WizardMessage.
        engine->State = static_cast<std::uint8_t>(c.state);
        engine->DetectedCount = c.count;
        engine->ScanAddress = static_cast<std::uint8_t>(c.address);
        form.WizardMessage(UserMsg::kWizardNotify, 10, 90000);
        EXPECT_EQ(form.ActivePage(), c.page);
        EXPECT_EQ(ShownText(*form.ScanNet), c.scanText);
        EXPECT_EQ(form.StatusLabel->text(), c.status);
        EXPECT_EQ(form.NextButton->isEnabled(), c.next);
        // isVisibleTo also turns false when the page holding the widget is not the current one, so
        // the naming and end page rows pass by page alone; the state 3 rows show that the widgets
        // themselves are hidden outside a scan.
        EXPECT_EQ(form.ScaningAdrLabel->isVisibleTo(&form), c.probeShown);
        EXPECT_EQ(form.ScanProgress->isVisibleTo(&form), c.probeShown);
        if (c.probeShown) {
            // The label and the bar both follow the address being probed: for 17 the text is "17"
            // and the bar stands at 17 of its range 1 to 254.
            EXPECT_EQ(form.ScaningAdrLabel->text(), QString::number(c.address));
            EXPECT_EQ(form.ScanProgress->value(), c.address);
            EXPECT_EQ(form.ScanProgress->minimum(), 1);
            EXPECT_EQ(form.ScanProgress->maximum(), 254);
        }
        // The count is compared only for the two scanning-page states; the other rows say nothing
        // about this label.
        if (c.state == 3 || c.state == 4) {
            EXPECT_EQ(form.NoUnitsLabel->text(), QString::number(c.count));
        }
    }
    EXPECT_FALSE(form.PrevButton->isEnabled());
}

TEST_F(WizardFormTest, namingGridRowsForNewDevicesOnly) {
    install(3, 4)->New = false; // stored earlier: not offered
    newDeviceWithOutput();
    form.FillNameGrid(*config->Units);
    ASSERT_EQ(form.NameGrid->RowCount(), 3); // titles, one active input, one output
    EXPECT_TRUE(form.NameGrid->isEnabled());
    EXPECT_EQ(form.NameGrid->FixedRows(), 1);
    EXPECT_EQ(form.NameGrid->FixedCols(), 1);
    // Cells takes the column first and the row second, so (3, 1) is the minimum of the first
    // channel and (4, 1) its maximum, which was never set and reads 0.
    EXPECT_EQ(form.NameGrid->Cells(1, 1), QStringLiteral("Abc"));
    EXPECT_EQ(form.NameGrid->Cells(3, 1), QStringLiteral("7"));
    EXPECT_EQ(form.NameGrid->Cells(4, 1), QStringLiteral("0"));
    EXPECT_EQ(form.NameGrid->Cells(1, 2), QStringLiteral("Pompa"));
    EXPECT_EQ(form.NameGrid->Cells(2, 2), QStringLiteral("[OUT]"));
    EXPECT_EQ(form.NameGrid->Cells(3, 2), QStringLiteral("-"));
    // Index 1 is the second device installed: the stored one keeps index 0 in the list although it
    // has no row in the grid.
    EXPECT_EQ(form.NameGrid->Cells(0, 1),
              nameedit::FormatDateTime(config->Units->DeviceAt(1)->DateAdd));
    ASSERT_NE(form.NameRowAt(2), nullptr);
    EXPECT_EQ(form.NameRowAt(2)->Kind, nameedit::RowKind::Out);
    EXPECT_EQ(form.NameRowAt(1)->Device, config->Units->DeviceAt(1));
}

TEST_F(WizardFormTest, noNewDevice_disabledGridWithOneEmptyRow) {
    install(3, 4)->New = false;
    form.FillNameGrid(*config->Units);
    // The grid keeps a blank row under the titles when there is nothing to name. No channel stands
    // behind that row, so NameRowAt returns null for it and its result has to be checked before
    // use.
    EXPECT_EQ(form.NameGrid->RowCount(), 2);
    EXPECT_FALSE(form.NameGrid->isEnabled());
    EXPECT_EQ(form.NameGrid->Cells(1, 1), QString());
    EXPECT_EQ(form.NameRowAt(1), nullptr);
}

TEST_F(WizardFormTest, typingIntoTheGrid_keystrokeByKeystroke) {
    TUnitV4* device = newDeviceWithOutput();
    TInUnitV4& channel = *device->InUnits[0];
    form.show();
    form.ShowPage(form.DefineNamesTabSheet);
    form.FillNameGrid(*config->Units);

    // "-5" into the minimum: "-" leaves the value, "-5" sets it.
    QLineEdit* editor = openEditor(nameedit::kColMin, 1);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Minus);
    // A lone "-" is not yet a number, so the channel keeps its 7. Values reach the channel with
    // each key, without waiting for the editor to be committed.
    EXPECT_EQ(channel.MinValue, 7.0);
    QTest::keyClick(editor, Qt::Key_5);
    EXPECT_EQ(channel.MinValue, -5.0);
    QTest::keyClick(editor, Qt::Key_Comma);
    QTest::keyClick(editor, Qt::Key_5);
    EXPECT_EQ(channel.MinValue, -5.5);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return closes the edit, and the cell shows the value with a decimal comma although the
    // channel holds -5.5.
    EXPECT_EQ(form.NameGrid->Cells(nameedit::kColMin, 1), QStringLiteral("-5,5"));
    // The half-typed texts "-" and "-5," passed without a message; only text that can no longer
    // become a number is reported, as the next step shows.
    EXPECT_TRUE(messages().empty());

    // "1x" into the maximum: message, cell and value 0.
    editor = openEditor(nameedit::kColMax, 1);
    ASSERT_NE(editor, nullptr);
    typeText(editor, QStringLiteral("1"));
    EXPECT_EQ(channel.MaxValue, 1.0);
    typeText(editor, QStringLiteral("x"));
    // The valid 1 from the previous key is not kept: the bad text resets the channel, the cell and
    // the open editor together, so none of the three shows a different value.
    EXPECT_EQ(channel.MaxValue, 0.0);
    EXPECT_EQ(form.NameGrid->Cells(nameedit::kColMax, 1), QStringLiteral("0"));
    EXPECT_EQ(editor->text(), QStringLiteral("0"));
    EXPECT_EQ(messages(), (std::vector<QString>{
                              QStringLiteral("Należy wprowadzić liczbę rzeczywistą (np. 10,5)")}));
    EXPECT_EQ(dialogs.shown().front().message.Caption, QString());
    EXPECT_EQ(dialogs.shown().front().message.Buttons, ui::MsgButtons(ui::MsgButtonFlag::Ok));

    // Clearing the name keeps the name as it was before the last deletion.
    editor = openEditor(nameedit::kColName, 1);
    ASSERT_NE(editor, nullptr);
    // Placing the cursor after the third letter also drops the selection made by openEditor.
    // Otherwise the first Backspace would clear "Abc" at once instead of shortening it to "Ab",
    // "A" and then nothing.
    editor->setCursorPosition(3);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(channel.Name, "A");
    QTest::keyClick(editor, Qt::Key_Backspace);
    // The editor is empty now, but an empty name is not passed on, so the channel stays at "A"
    // until the next letter is typed.
    EXPECT_EQ(channel.Name, "A");
    typeText(editor, QStringLiteral("Kocioł"));
    EXPECT_EQ(channel.Name, "Kocioł");
}

TEST_F(WizardFormTest, namingGridRebuilt_keepsWhatWasTyped) {
    TUnitV4* device = newDeviceWithOutput();
    form.show();
    form.ShowPage(form.DefineNamesTabSheet);
    form.FillNameGrid(*config->Units);
    QLineEdit* editor = openEditor(nameedit::kColMax, 1);
    ASSERT_NE(editor, nullptr);
    typeText(editor, QStringLiteral("2,25"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Back to the scan page and forwards again: the grid is built anew from
    // the channels, which hold what was typed.
    form.FillNameGrid(*config->Units);
    // The value was typed as "2,25" and is read from the channel, which is the only place it
    // survives: FillNameGrid discards the old rows.
    EXPECT_EQ(device->InUnits[0]->MaxValue, 2.25);
    EXPECT_EQ(form.NameGrid->Cells(nameedit::kColMax, 1), QStringLiteral("2,25"));
    EXPECT_EQ(form.NameGrid->Cells(nameedit::kColName, 1), QStringLiteral("Abc"));
}

TEST_F(WizardFormTest, namingGridRowTitlesNameTheRecorderAndChannel) {
    // Rows follow the order of installation, not the address, which is why 17 comes before 7 in
    // the labels. The count is 3 + 2 + 1 + 1 = 7 rows. Channels keep their own number when one is
    // left out, so k1 is followed by k3.
    TUnitV4* first = install(3, 4);
    first->InUnits[1]->Active = false; // channel 2 is not offered
    install(17, 2);
    newDeviceWithOutput(); // address 7: channel 1 and an output
    form.show();
    form.ShowPage(form.DefineNamesTabSheet);
    form.FillNameGrid(*config->Units);
    const QStringList labels{"adr 3 · k1",  "adr 3 · k3", "adr 3 · k4", "adr 17 · k1",
                             "adr 17 · k2", "adr 7 · k1", "adr 7 · wy1"};
    ASSERT_EQ(form.NameGrid->RowCount(), 1 + labels.size());
    QHeaderView* rows = form.NameGrid->verticalHeader();
    for (int row = 1; row < form.NameGrid->RowCount(); ++row) {
        SCOPED_TRACE(row);
        const QString date = nameedit::FormatDateTime(form.NameRowAt(row)->Device->DateAdd);
        // The specified columns stay: the fixed column still holds the date.
        EXPECT_EQ(form.NameGrid->Cells(nameedit::kColDate, row), date);
        const QString shown = labels[row - 1] + QStringLiteral(" — ") + date;
        EXPECT_EQ(form.NameGrid->RowTitleShown(row), shown);
        // The header has no section for the title row, so grid row 1 is section 0; this is where
        // the row - 1 here and in the click below comes from.
        EXPECT_EQ(rows->model()->headerData(row - 1, Qt::Vertical).toString(), shown);
        // The title is longer than the date alone, so the header must have widened to the full
        // text or part of it would be cut off.
        EXPECT_GE(rows->width(), rows->fontMetrics().horizontalAdvance(shown));
    }
    // Clicking the title of "adr 17 · k2" puts the cursor on that recorder's channel.
    const int row = 5;
    // Grid row 5 is section 4, the fifth label. The point is the middle of that section, in
    // coordinates of the header's viewport, which is the widget receiving the click.
    const int y = rows->sectionViewportPosition(row - 1) + rows->sectionSize(row - 1) / 2;
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(rows->width() / 2, y));
    const TNameRow* picked = form.NameRowAt(form.NameGrid->GridRow(form.NameGrid->currentIndex()));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->Device->Address, 17);
    EXPECT_EQ(picked->In, picked->Device->InUnits[1].get());
}

TEST_F(WizardFormTest, portPage_lonePortChosenAndEveryEntryNamesItsDevice) {
    ScopedWorkDir work;
    auto writePorts = [](const char* text) { std::ofstream("ports.conf") << text; };
    // The file has to exist before a form is built, because each form's list of ports is expected
    // right after construction. The path is relative, so the scoped working directory must be in
    // force as well.
    writePorts("COM1=/dev/null\n");
    {
        TUnitsInstallForm lone;
        EXPECT_EQ(lone.ComPortComboBox->currentText(), QStringLiteral("COM1"));
        EXPECT_EQ(lone.SelectedPort(), 1);
    }
    writePorts("COM1=/dev/null\nCOM3=/dev/zero\n");
    TUnitsInstallForm wizard;
    restingEngine();
    wizard.Start(engine.get(), true);
    wizard.ShowPage(wizard.SetPortTabSheet);
    TComPortComboBox* picker = wizard.ComPortComboBox;
    ASSERT_EQ(picker->count(), 2);
    // With a single entry the form chose it by itself; with two it must leave the choice open, and
    // -1 stands for no choice.
    EXPECT_EQ(wizard.SelectedPort(), -1) << "two ports: the user chooses";

    // Open the list as the user does and hover the second entry.
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    const QRect entry = list->visualRect(list->model()->index(1, 0));
    // The help event is sent directly to the list's viewport, which spares the test the pointer
    // movement and the delay that come before a real tooltip.
    QHelpEvent hover(QEvent::ToolTip, entry.center(),
                     list->viewport()->mapToGlobal(entry.center()));
    QApplication::sendEvent(list->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("COM3 — /dev/zero"));
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("COM1 — /dev/null"));
    // The popup ignores a click that follows its opening too closely: the
    // keyboard chooses instead.
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    // The result is the number in the name COM3, not the entry's position in the list, which is 1.
    EXPECT_EQ(wizard.SelectedPort(), 3);
    // The tooltip is shared by the whole application, so it is hidden here to keep its text out of
    // later tests.
    QToolTip::hideText();
}

TEST_F(WizardFormTest, resetScanPage_byKindOfInstallation) {
    restingEngine(); // first installation
    // Next starts disabled, the scan button hidden and the list filled, so each of these checks
    // proves that ResetScanPage acted. Previous is enabled beforehand, which shows only that a
    // first installation does not take it away.
    form.PrevButton->setEnabled(true);
    form.NextButton->setEnabled(false);
    // The tree takes ownership of the item, so nothing here has to delete it.
    new QTreeWidgetItem(form.DevListView, QStringList{"3"});
    form.ScanNet->hide();
    form.ResetScanPage();
    EXPECT_TRUE(form.NextButton->isEnabled());
    EXPECT_TRUE(form.PrevButton->isEnabled());
    EXPECT_EQ(form.DevListView->topLevelItemCount(), 0);
    // isHidden reports an explicit hide on the button itself and does not depend on whether its
    // page or the window is on screen.
    EXPECT_FALSE(form.ScanNet->isHidden());

    form.Start(engine.get(), false); // adding devices
    form.PrevButton->setEnabled(true);
    form.ResetScanPage();
    // When adding devices there is no earlier page to go back to and nothing found yet to go on
    // with, so both buttons are off, unlike in the first half.
    EXPECT_FALSE(form.NextButton->isEnabled());
    EXPECT_FALSE(form.PrevButton->isEnabled());
    EXPECT_EQ(form.ActivePage(), form.InstallUnitsTabSheet);
}

TEST_F(WizardFormTest, outputRow_onlyTheNameOpensAnEditor) {
    TUnitV4* device = newDeviceWithOutput();
    form.show();
    form.ShowPage(form.DefineNamesTabSheet);
    form.FillNameGrid(*config->Units);
    // The refusal has three effects checked below: a single message, the cursor moved to the name
    // in the same row, and the "[OUT]" text left as it was.
    EXPECT_EQ(openEditor(nameedit::kColUnit, 2), nullptr);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(dialogs.shown().front().message.Text,
              QStringLiteral("Na tym etapie, dla urządzeń wyjściowych, należy zdefiniować "
                             "jedynie ich nazwę."));
    EXPECT_EQ(form.NameGrid->GridCol(form.NameGrid->currentIndex()), nameedit::kColName);
    EXPECT_EQ(form.NameGrid->GridRow(form.NameGrid->currentIndex()), 2);
    EXPECT_EQ(form.NameGrid->Cells(nameedit::kColUnit, 2), QStringLiteral("[OUT]"));

    // Committed through the model, as a view commits an editor.
    auto& model = form.NameGrid->GridModel();
    // Going through setData proves that a name reaches the output when it is committed, not just
    // when keys are typed into an editor.
    model.setData(model.IndexOf(nameedit::kColName, 2), QStringLiteral("Zawór"));
    EXPECT_EQ(device->OutUnits[0]->Name, "Zawór");
}

TEST_F(WizardFormTest, closingTheWindow_isRefusedAndAsksTheEngineToFinish) {
    restingEngine();
    ASSERT_TRUE(form.isVisible());
    form.close();
    // Checked straight after close(), before any events run: the refusal happens in the form
    // itself and does not wait for the engine's answer.
    EXPECT_TRUE(form.isVisible());
    // The engine answers the Finish request of a first installation with the
    // controller's close handling, on this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.calls().empty(); }, 5000));
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"CloseRequest"}));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(WizardFormTest, startPage_onlyNextFromTheFirstMoment) {
    // Both buttons are first put in the opposite state, so the result can only come from starting
    // the form.
    form.PrevButton->setEnabled(true);
    form.NextButton->setEnabled(false);
    restingEngine();
    EXPECT_TRUE(form.NextButton->isEnabled());
    EXPECT_FALSE(form.PrevButton->isEnabled());
    // A click reaches the engine, which hands Next to the controller.
    QTest::mouseClick(form.NextButton, Qt::LeftButton);
    // Read without waiting, since Next is handed to the controller within the click itself; a
    // Finish request, by contrast, has to be awaited as in the test above.
    EXPECT_EQ(host.calls(), std::vector<std::string>{"Next"});
}

TEST_F(WizardFormTest, keyboard_returnEscapeAndMnemonics) {
    restingEngine();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Return on a focused button presses that button; elsewhere it presses
    // the default button, "Dalej >>".
    form.ShowPage(form.SetPortTabSheet);
    // Previous is disabled once the form starts, and a disabled button can neither take the focus
    // nor be pressed.
    form.PrevButton->setEnabled(true);
    form.PrevButton->setFocus();
    QTest::keyClick(form.PrevButton, Qt::Key_Return);
    form.ComPortComboBox->setFocus();
    // The combo box is not a button, so Return there acts as the window's default button and is
    // recorded as "Next".
    QTest::keyClick(form.ComPortComboBox, Qt::Key_Return);
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"Previous", "Next"}));

    // Alt and the underlined letter (the button shows itself pressed for a
    // moment, then clicks).
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    // The recorded calls add up over the test. Waiting for the third before sending the next
    // shortcut keeps the order fixed, because these clicks arrive with a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.calls().size() == 3; }, 5000));
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.calls().size() == 4; }, 5000));
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"Previous", "Next", "Previous", "Next"}));

    // Escape is a close attempt: the window stays, the engine is asked to
    // finish (a first installation's Finish asks the controller to close).
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.calls().size() == 5; }, 5000));
    EXPECT_EQ(host.calls().back(), "CloseRequest");
    EXPECT_TRUE(form.isVisible());

    // On the end page "Zakończ" is the default.
    EXPECT_TRUE(form.NextButton->isDefault());
    // ShowPage alone moves the default button, without any notification from the engine.
    form.ShowPage(form.EndTabSheet);
    EXPECT_TRUE(form.FinishButton->isDefault());
    EXPECT_FALSE(form.NextButton->isDefault());
}

TEST_F(WizardFormTest, accessibleAsADialogWithItsTitle) {
    restingEngine();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Instalacja urządzeń"));
    for (QPushButton* button : {form.PrevButton, form.NextButton, form.FinishButton}) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(QAccessible::Name), ShownText(*button));
    }
}

TEST_F(WizardFormTest, namingGridCornerShowsTheFirstColumnTitle) {
    newDeviceWithOutput();
    form.show();
    form.ShowPage(form.DefineNamesTabSheet);
    form.FillNameGrid(*config->Units);
    // The corner button of a table view has no public accessor. It is looked up by type among the
    // direct children, so that a button deeper in the grid is not taken for it.
    auto* corner =
        form.NameGrid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    ASSERT_TRUE(corner->isVisible());
    // Text is drawn in the button text colour; an empty header section has
    // only its light face and grey edges.
    const QImage image = corner->grab().toImage();
    const QColor ink = corner->palette().color(QPalette::ButtonText);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three colour differences are added and the sum must stay below 90, so the
            // softened edges of letters count in part. With black ink a pixel of (29, 29, 29)
            // gives 87 and counts, while (30, 30, 30) gives 90 and does not.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                    std::abs(c.blue() - ink.blue()) <
                90)
                ++inked;
        }
    // Asking for more than 20 such pixels keeps a few stray dark ones from passing as a title.
    EXPECT_GT(inked, 20) << "the corner shows no text";
    EXPECT_GE(corner->width(),
              corner->fontMetrics().horizontalAdvance(QStringLiteral("Data inst.")));
}

TEST_F(WizardFormTest, engineDestroyedWhileWaitingForThisThread_doesNotDeadlock) {
    // Unlike the resting engine, this one needs a bus, since only a running scan produces the
    // notification that blocks.
    startBus();
    TInstallLinks links;
    links.Wizard = &form;
    links.Ui = std::make_shared<TUiHandover>(&form);
    engine = std::make_unique<TInstallLogic>(config.get(), false, bus.get(), links);
    engine->ShowWizard();
    // The scan's first notification waits for this thread, which does not
    // process events until the engine is gone.
    engine->RequestScan();
    // Gives the engine time to reach its waiting call. A plain sleep is needed: qWaitFor would
    // process events and let the call through, and the blocked state would never arise.
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    engine.reset();
    // Catches a destructor that returns only after a long timeout; a complete deadlock would never
    // reach this line and would show as a hanging test.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    QCoreApplication::processEvents(); // the dropped call must not run
    form.ScanNet->click();             // nor may the button reach the engine
}

} // namespace

namespace {

bool IsWizardButton(const TUnitsInstallForm& form, const QWidget* w) {
    return w == form.PrevButton || w == form.NextButton || w == form.FinishButton;
}

} // namespace

// Every page arrives with the focus on a control, its frame shown; the naming
// grid on its first editable cell, and Tab from its last cell goes on to the
// buttons.
TEST_F(WizardFormTest, keyboard_focusOnArrivalAndTabOutOfTheNamingGrid) {
    // Both channels are active and there is no output, which makes the two rows of editable cells
    // that the Tab count below is based on.
    TUnitV4* device = install(7, 2);
    device->InUnits[1]->Active = true;
    restingEngine();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.NextButton);
    // Qt normally sets this attribute when the user moves the focus by keyboard, and styles may
    // draw the focus frame only then. No key has been pressed yet, so the form must have set it
    // itself.
    EXPECT_TRUE(form.testAttribute(Qt::WA_KeyboardFocusChange));

    // The naming page, as the engine leads to it: page first, rows after.
    engine->State = TInstallLogic::kStateBuildNames;
    // At this first notification the grid has no rows yet, so there is no cell to put the cursor
    // on. The second one, sent after FillNameGrid, finds the rows and can place it.
    form.WizardMessage(UserMsg::kWizardNotify, 10, 90000);
    form.FillNameGrid(*config->Units);
    engine->State = TInstallLogic::kStateNaming;
    form.WizardMessage(UserMsg::kWizardNotify, 10, 90000);
    ASSERT_EQ(form.NameGrid->RowCount(), 3);
    const auto* grid = form.NameGrid;
    // The focus may be on the grid or on the cell editor opened inside it, and either counts as
    // arriving there.
    EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()) || grid->hasFocus());
    EXPECT_EQ(grid->currentIndex(), grid->GridModel().IndexOf(nameedit::kColName, 1));

    // Two rows of four editable cells: seven Tabs walk them, the eighth
    // leaves for the buttons.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // From the name in row 1, three Tabs reach the unit, minimum and maximum, and four more pass
    // the name, unit and minimum of row 2 to end on its maximum. Every key goes to the widget
    // focused at that moment, because the editor changes from cell to cell.
    EXPECT_EQ(grid->currentIndex(), grid->GridModel().IndexOf(nameedit::kColMax, 2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Any of the three buttons is accepted, as which of them comes next depends on which are
    // enabled.
    EXPECT_TRUE(IsWizardButton(form, QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();

    // The end page: "Zakończ".
    engine->State = TInstallLogic::kStateComplete;
    form.WizardMessage(UserMsg::kWizardNotify, 10, 90000);
    EXPECT_EQ(QApplication::focusWidget(), form.FinishButton);
}
