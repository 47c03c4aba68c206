// The device page over the real main window: tree, advanced mode, deletion,
// properties, port and speed, and the download status.
#include "PagesFixture.h"
#include "support/Mnemonic.h"

#include "comm/MBOpThr.h"
#include "model/UnitV4.h"
#include "pages/ConfigUI.h"
#include "pages/OutUnitSettingsForm.h"
#include "pages/PasswordDlg.h"
#include "pages/UnitsSettingsForm.h"
#include "ui/RecordingClient.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Takes the place of the real logger behind the page. Each request is counted and nothing else
// happens, so a test can tell how often the page asked for a reconnect or an installation.
class RecordingLogger final : public ILoggerControl {
public:
    void RequestReconnect() override { ++reconnects; }
    void StartInstallation() override { ++installations; }
    int reconnects = 0;
    int installations = 0;
};

class ConfigUITest : public PagesTest {
protected:
    // The order matters: the page is built over the form, so the form comes first, and the form
    // must know its page before kMsgDevicesChanged is sent, since that message brings the tree and
    // the output dialog's input list in line with the devices.
    void SetUp() override {
        // install takes the address and then the channel count: install(5, 3) becomes the node
        // "KLT47-3 (adr:5)" with three children.
        devices = {install(1, 2), install(5, 3), install(7, 1)};
        form = std::make_unique<ui::TMainForm>(nullptr, QSize(1024, 768));
        // The null second argument means no bus thread. Tests that need one build a second page
        // over the same form.
        page = std::make_unique<TConfigUI>(config.get(), nullptr, form.get(), &logger);
        form->SetDevicePage(page.get());
        form->SetReportPage(&reportPage);
        page->RefreshButtons();
        form->SendMessage(ui::kMsgDevicesChanged);
    }

    // The form and the page point at each other, so the form lets go of the page first and the
    // page is destroyed before the form it was built on. A test that has already reset the page
    // passes through here again without harm, as resetting an empty pointer does nothing.
    void TearDown() override {
        form->SetDevicePage(nullptr);
        page.reset();
        form.reset();
    }

    QTreeWidget& tree() { return *form->TreeView; }

    std::vector<QString> topTexts() {
        std::vector<QString> texts;
        for (int i = 0; i < tree().topLevelItemCount(); ++i)
            texts.push_back(tree().topLevelItem(i)->text(0));
        return texts;
    }

    // Reads the channel ID attached to each entry of the output dialog's input list. IDs are
    // compared instead of names because two devices may have channels with the same name.
    std::vector<qint64> inputChoiceTags() {
        std::vector<qint64> tags;
        const QComboBox* list = page->OutUnitSettingsForm()->inUnitNameComboBox;
        for (int i = 0; i < list->count(); ++i)
            tags.push_back(TOutUnitSettingsForm::EntryTag(list, i));
        return tags;
    }

    // Builds the expected counterpart of inputChoiceTags: device by device in the order given, and
    // within a device in the order of InUnits. The three devices of SetUp give 2 + 3 + 1 = 6 tags.
    std::vector<qint64> channelTags(std::initializer_list<TUnitV4*> units) {
        std::vector<qint64> tags;
        for (TUnitV4* unit : units)
            for (const auto& in : unit->InUnits)
                tags.push_back(in->IDLogDev);
        return tags;
    }

    // Answers the password dialog: the typed text, or cancel for nullptr.
    void answerPassword(const char* typed) {
        // This registers the answer and returns, so it has to be called before the action that
        // opens the dialog. The lambda keeps the pointer and not the text, so the string must live
        // until then, as a literal does.
        OnNextModal([this, typed](QDialog&) {
            // The dialog is reached through the fixture's own page, so this helper does not fit a
            // password dialog opened by a second page.
            TPasswordDlg& dlg = *page->PasswordDlg();
            if (typed == nullptr) {
                dlg.cancel->click();
                return;
            }
            dlg.PasswordEdit->setText(QString::fromUtf8(typed));
            dlg.OK->click();
        });
    }

    void select(QTreeWidgetItem* node) { tree().setCurrentItem(node); }

    // Plain pointers in the order of installation, not owned here. They must not be used once the
    // configuration has been reset; the deletion test looks its devices up again after reopening.
    std::vector<TUnitV4*> devices;
    RecordingLogger logger;
    RecordingClient reportPage;
    std::unique_ptr<ui::TMainForm> form;
    std::unique_ptr<TConfigUI> page;
};

TEST_F(ConfigUITest, treeShowsEveryDeviceWithItsChannelsAndFollowsTheList) {
    EXPECT_EQ(topTexts(),
              (std::vector<QString>{"KLT47-2 (adr:1)", "KLT47-3 (adr:5)", "KLT47-1 (adr:7)"}));
    QTreeWidgetItem* second = tree().topLevelItem(1);
    ASSERT_EQ(second->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The expected caption is built from the model, so the check covers the "name [ unit ]"
        // format and the order of the channels without fixing their default names.
        const TInUnitV4& in = *devices[1]->InUnits[static_cast<std::size_t>(i)];
        EXPECT_EQ(second->child(i)->text(0), QString::fromStdString(in.Name) + " [ " +
                                                 QString::fromStdString(in.PhUnit) + " ]");
    }

    // Remembered by address, so that after the refresh a node that was kept can be told from one
    // rebuilt with the same text.
    QTreeWidgetItem* first = tree().topLevelItem(0);
    TUnitV4* added = install(9, 2);
    form->SendMessage(ui::kMsgDevicesChanged);
    ASSERT_EQ(tree().topLevelItemCount(), 4);
    EXPECT_EQ(tree().topLevelItem(0), first) << "matching nodes are kept";
    EXPECT_EQ(tree().topLevelItem(3)->text(0), QStringLiteral("KLT47-2 (adr:9)"));
    EXPECT_EQ(tree().topLevelItem(3)->childCount(), 2);
    // The input list has to follow the device list as well: 2 + 3 + 1 + 2 = 8 entries, with the
    // new device's channels last.
    EXPECT_EQ(inputChoiceTags(), channelTags({devices[0], devices[1], devices[2], added}));
}

TEST_F(ConfigUITest, initialButtonsFollowTheModeAndTheSettings) {
    EXPECT_FALSE(page->AdvancedOn);
    // isHidden reports the panel's own state. isVisible would also be false whenever the window
    // around the panel is not shown.
    EXPECT_FALSE(!form->AdvConfPanel->isHidden());
    EXPECT_EQ(ShownText(*form->AdvancedMode), QStringLiteral("Pokaż opcje zaawansowane"));
    EXPECT_FALSE(form->ComPortComboBox->isEnabled());
    EXPECT_FALSE(form->baudRateCB->isEnabled());
    EXPECT_EQ(form->baudRateCB->GetSpeed(), 115200);
    EXPECT_FALSE(form->DelButton->isEnabled());
}

// Two gates lie before advanced mode: the password, then a warning to be answered with Yes. The
// cases stop at each gate in turn, and the last one passes both.
TEST_F(ConfigUITest, advancedModeAsksForThePasswordAndWarns) {
    struct Case {
        const char* name;
        const char* typed; // nullptr: the password dialog is cancelled
        // None means that the warning is not expected, so no answer is queued for it.
        ui::MsgButton warningAnswer;
        bool advanced;
        std::vector<QString> messages; // captions in order
    };
    // The wrong password differs from the right one in the case of its last letter alone, so the
    // comparison must respect case.
    const Case cases[] = {
        {"cancelled", nullptr, ui::MsgButton::None, false, {}},
        {"wrong password", "kal vorteX", ui::MsgButton::None, false, {"Blad autoryzacji"}},
        {"right, then No", "kal vortex", ui::MsgButton::No, false, {"OSTRZEŻENIE"}},
        {"right, then Yes", "kal vortex", ui::MsgButton::Yes, true, {"OSTRZEŻENIE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is reset through the field, without the button, so that every case starts from
        // "off" whatever the one before left; RefreshButtons then brings the widgets in line.
        page->AdvancedOn = false;
        page->RefreshButtons();
        // The recorded messages pile up over the cases, so each case looks only at those after
        // this count. In the last case it is 2, and the warning is shown[2].
        const std::size_t before = Messages(dialogs).size();
        if (c.warningAnswer != ui::MsgButton::None)
            dialogs.QueueAnswer(c.warningAnswer);
        answerPassword(c.typed);
        // The click returns after the dialogs it opens are closed, which is why both answers had
        // to be prepared above.
        form->AdvancedMode->click();
        EXPECT_EQ(page->AdvancedOn, c.advanced);
        const auto shown = Messages(dialogs);
        // An ASSERT, because the loop below indexes the recorded messages by the expected count.
        ASSERT_EQ(shown.size() - before, c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(shown[before + i].Caption, c.messages[i]);
        EXPECT_EQ(!form->AdvConfPanel->isHidden(), c.advanced);
        EXPECT_EQ(form->ComPortComboBox->isEnabled(), c.advanced);
        EXPECT_EQ(form->baudRateCB->isEnabled(), c.advanced);
        EXPECT_EQ(ShownText(*form->AdvancedMode), c.advanced
                                                      ? QStringLiteral("Ukryj opcje zaawansowane")
                                                      : QStringLiteral("Pokaż opcje zaawansowane"));
    }
    // The cancelled case shows no message and the other three one each: index 0 is the wrong
    // password, 1 the refused warning and 2 the accepted one.
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].Text, QStringLiteral("Podane haslo jest nie prawidlowe."));
    EXPECT_EQ(shown[0].Icon, ui::MsgIcon::Error);
    EXPECT_EQ(shown[1].Text,
              QStringLiteral("UWAGA !\n\rZmiana ustawień konfiguracji urządzeń może doprowadzić do "
                             "niepoprawnego działania systemu. Czy chcesz kontynuować?"));
    EXPECT_EQ(shown[1].Icon, ui::MsgIcon::Warning);
    EXPECT_EQ(shown[1].Buttons, ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No);
    // With No as the default, pressing Return at the warning leaves the mode off.
    EXPECT_EQ(shown[1].DefaultButton, ui::MsgButton::No);

    // On: the button turns it off without asking.
    form->AdvancedMode->click();
    EXPECT_FALSE(page->AdvancedOn);
    EXPECT_EQ(Messages(dialogs).size(), 3U);
}

TEST_F(ConfigUITest, deletingADeviceInTheMiddleRemovesExactlyItsEntriesAndPersists) {
    // The group takes the first channel of every device, so its middle member belongs to the
    // device about to be deleted and has a neighbour on either side that must stay.
    TGroup* group = config->Groups->NewGroup("G");
    for (TUnitV4* unit : devices)
        group->AddMember(unit->InUnits[0].get());
    group->Save();
    // Kept as a number, because the pointers into the configuration are no longer valid after it
    // is reset further down.
    const std::uint32_t goneChannel = devices[1]->InUnits[0]->IDLogDev;

    select(tree().topLevelItem(1));
    EXPECT_EQ(page->SelectedDevice, devices[1]);
    EXPECT_TRUE(form->DelButton->isEnabled());
    // Drops the calls recorded so far, so that the list checked below comes from the deletion
    // alone.
    reportPage.clear();
    dialogs.QueueAnswer(ui::MsgButton::Yes);
    page->DeleteDevice();

    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].Text, QStringLiteral("Czy napewno chcesz skasowac urzadzenie?"));
    EXPECT_EQ(shown[0].Caption, QStringLiteral("Kasowanie"));
    EXPECT_EQ(shown[0].Icon, ui::MsgIcon::Question);
    EXPECT_EQ(shown[0].Buttons, ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No);
    EXPECT_EQ(topTexts(), (std::vector<QString>{"KLT47-2 (adr:1)", "KLT47-1 (adr:7)"}));
    EXPECT_EQ(inputChoiceTags(), channelTags({devices[0], devices[2]}));
    EXPECT_EQ(reportPage.calls(),
              (std::vector<std::string>{"RefreshChannelList", "RefreshGroupTree"}))
        << "$8064, then $8065";
    // Three members less one leaves two, and the last device's channel moves up from index 2 to 1.
    ASSERT_EQ(group->Count(), 2);
    EXPECT_EQ(group->MemberAt(1)->Channel, devices[2]->InUnits[0].get());

    // After a restart the device is still there, marked deleted, so that its
    // archived history keeps its device; the groups stay without it.
    form->SetDevicePage(nullptr);
    // The page was built over the configuration, so it goes first, after the form has let go of
    // it. The form itself stays until TearDown.
    page.reset();
    config.reset();
    openConfig();
    // Still three after loading, though the tree showed two: deletion marks the stored device and
    // does not remove it.
    ASSERT_EQ(config->Units->Count(), 3);
    TUnitV4* reloaded = config->Units->DeviceAt(1);
    EXPECT_TRUE(reloaded->Deleted);
    EXPECT_NE(reloaded->DateDel, 0.0);
    EXPECT_FALSE(config->Units->DeviceAt(0)->Deleted);
    EXPECT_FALSE(config->Units->DeviceAt(2)->Deleted);
    // A channel of a deleted device can still be found by its ID and leads back to that device.
    EXPECT_EQ(config->Units->FindChannel(goneChannel)->Device, reloaded);
    ASSERT_EQ(config->Groups->List.size(), 1U);
    const TGroup& stored = *config->Groups->List[0];
    ASSERT_EQ(stored.Count(), 2);
    for (const auto& member : stored.Members)
        EXPECT_NE(member->IDLogDev, goneChannel);
}

TEST_F(ConfigUITest, deletionDoesNothingWhenRefusedOrForAChannel) {
    select(tree().topLevelItem(0)->child(0));
    EXPECT_FALSE(form->DelButton->isEnabled());
    // With a channel selected the call must return before asking anything, so no answer is queued
    // and no message may be recorded.
    page->DeleteDevice();
    EXPECT_TRUE(Messages(dialogs).empty());

    select(tree().topLevelItem(0));
    dialogs.QueueAnswer(ui::MsgButton::No);
    page->DeleteDevice();
    // Here the question was asked, unlike for the channel above, and the answer No left both the
    // model and the tree as they were.
    EXPECT_EQ(Messages(dialogs).size(), 1U);
    EXPECT_FALSE(devices[0]->Deleted);
    EXPECT_EQ(tree().topLevelItemCount(), 3);
}

TEST_F(ConfigUITest, renamingAChannelChangesItsNodeWhichStaysSelected) {
    // The pointer is used again after the dialog, so the refresh has to change this node in place.
    // Rebuilding the children would leave it dangling.
    QTreeWidgetItem* node = tree().topLevelItem(1)->child(2);
    select(node);
    ASSERT_EQ(page->SelectedInput, devices[1]->InUnits[2].get());
    reportPage.clear();
    // Runs while the click on ModButton further down is still waiting in the dialog. Pressing OK
    // there stores the values and lets the click return.
    OnNextModal([this](QDialog&) {
        page->UnitsSettingsForm()->name->setText(QStringLiteral("Przepływ"));
        page->UnitsSettingsForm()->jedPom->setText(QStringLiteral("m3/h"));
        page->UnitsSettingsForm()->OK->click();
    });
    form->ModButton->click();
    EXPECT_EQ(node->text(0), QStringLiteral("Przepływ [ m3/h ]"));
    EXPECT_EQ(tree().currentItem(), node);
    EXPECT_EQ(page->SelectedInput, devices[1]->InUnits[2].get());
    EXPECT_EQ(reportPage.calls(),
              (std::vector<std::string>{"RefreshChannelList", "RefreshGroupTree"}));
}

TEST_F(ConfigUITest, propertiesOfADeviceNodeShowThePhysicalDeviceDialog) {
    select(tree().topLevelItem(2));
    bool shown = false;
    // The flag proves that the dialog opened at all; an expectation placed only inside the
    // callback would pass unnoticed if it never ran.
    OnNextModal([&](QDialog& d) {
        shown = d.windowTitle() == QStringLiteral("Właściwości urządzenia fizycznego");
        d.reject();
    });
    page->EditProperties();
    EXPECT_TRUE(shown);
}

TEST_F(ConfigUITest, portAndSpeedChangesAreStoredAndReconnect) {
    // Known entries replace the list, so the result does not depend on the ports of the machine
    // running the test.
    form->ComPortComboBox->clear();
    form->ComPortComboBox->addItems({"COM1", "COM3"});
    form->ComPortComboBox->setCurrentIndex(1);
    page->PortChanged();
    // The number in the entry's name is stored and not its position: "COM3" stands at index 1 and
    // gives 3.
    EXPECT_EQ(config->Params->COMPort, 3);
    EXPECT_EQ(logger.reconnects, 1);
    form->baudRateCB->SelectSpeed(9600);
    page->SpeedChanged();
    EXPECT_EQ(config->Params->BaudRate, 9600);
    EXPECT_EQ(logger.reconnects, 2);
    form->ComPortComboBox->clear();
    form->ComPortComboBox->addItem(QStringLiteral("Brak"));
    page->PortChanged();
    EXPECT_EQ(config->Params->COMPort, -1) << "no valid entry is stored as -1";
    // Losing the port counts as a change too and asks for a reconnect like any other.
    EXPECT_EQ(logger.reconnects, 3);

    // A second TParams reads the same database, which shows that the values were written and not
    // just held in config->Params.
    TParams stored(config->DB.get());
    stored.Load();
    EXPECT_EQ(stored.COMPort, -1);
    EXPECT_EQ(stored.BaudRate, 9600);

    // The pickers show the settings again at the next refresh.
    form->ComPortComboBox->clear();
    form->ComPortComboBox->addItems({"COM1", "COM3"});
    // Changed in the model behind the page's back, so the picker can reach COM3 only through
    // RefreshButtons.
    config->Params->COMPort = 3;
    page->RefreshButtons();
    EXPECT_EQ(form->ComPortComboBox->GetPort(), 3);
    EXPECT_EQ(form->baudRateCB->GetSpeed(), 9600);
}

// The click travels from the form through its device page to the logger. The count is all there is
// to check, as the recording logger installs nothing.
TEST_F(ConfigUITest, addAsksTheLoggerForAnInstallation) {
    form->NewButton->click();
    EXPECT_EQ(logger.installations, 1);
}

TEST_F(ConfigUITest, changePasswordIsOfferedInAdvancedModeOnly) {
    ASSERT_NE(page->ChangePasswordButton(), nullptr);
    EXPECT_EQ(page->ChangePasswordButton()->parentWidget(), form->AdvConfPanel);
    // No answer is prepared here, because outside advanced mode the call must return without
    // opening a dialog.
    page->ChangePassword(); // not in advanced mode: no dialog
    dialogs.QueueAnswer(ui::MsgButton::Yes);
    answerPassword("kal vortex");
    // Opens the password dialog and then the warning. Their answers are kept apart, so it does not
    // matter which of the two was prepared first.
    page->ToggleAdvancedMode();
    ASSERT_TRUE(page->AdvancedOn);
    EXPECT_TRUE(!page->ChangePasswordButton()->isHidden() && !form->AdvConfPanel->isHidden());
    OnNextModal([](QDialog& d) { d.reject(); });
    page->ChangePasswordButton()->click();
}

// Every download status through the page, over a real (idle) bus thread whose
// published state the test sets.
TEST_F(ConfigUITest, downloadStatusShowsEveryCode) {
    TMBOpThr bus(config->Units.get(), config->BasesDir);
    // A second page on the same form, called directly by the test. The form keeps the fixture's
    // page as its device page.
    TConfigUI statusPage(config.get(), &bus, form.get(), &logger);
    struct Case {
        std::int32_t code;
        std::int32_t percent;
        bool showGauge;
        bool device;
        QString panel0, panel1;
        bool gaugeVisible;
        int gaugeValue; // -1: not checked
    };
    // Codes 1 to 3 put the device into the first panel, while 0, 0x1001 and 0x1003 show
    // "Konfiguracja", the last two even though a device is set. ShowGauge alone does not bring up
    // the gauge: code 1 with 40 percent shows it, with -1 it stays hidden.
    const Case cases[] = {
        {0, -1, false, false, "Konfiguracja", "", false, -1},
        {1, 40, true, true, "KLT47-3 (adr:5)", "Odczytywanie danych []", true, 40},
        {1, -1, true, true, "KLT47-3 (adr:5)", "Odczytywanie danych []", false, -1},
        {2, -1, false, true, "KLT47-3 (adr:5)", "Urządzenie nie odpowiada", false, -1},
        {3, -1, false, true, "KLT47-3 (adr:5)", "Odczytywanie danych - bład transmisji", false, -1},
        {0x1001, -1, false, true, "Konfiguracja", "Pobieranie danych zakończone prawidłowo", false,
         -1},
        {0x1003, -1, false, true, "Konfiguracja", "Zakończono - wystąpiły błędy transmisji", false,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        bus.History.StatusCode = c.code;
        bus.History.Percent = c.percent;
        bus.History.ShowGauge = c.showGauge;
        bus.History.Device = c.device ? devices[1] : nullptr;
        statusPage.ShowDownloadStatus();
        EXPECT_EQ(form->StatusText(0), c.panel0);
        EXPECT_EQ(form->StatusText(1), c.panel1);
        // isVisibleTo asks whether the gauge would be seen if the form were shown, so the result
        // does not depend on the form being on screen.
        EXPECT_EQ(form->ProgressGauge->isVisibleTo(form.get()), c.gaugeVisible);
        if (c.gaugeValue >= 0) {
            EXPECT_EQ(form->ProgressGauge->value(), c.gaugeValue);
        }
    }

    // An unknown code changes no text.
    bus.History.StatusCode = 77;
    statusPage.ShowDownloadStatus();
    // This is the text left by 0x1003, the last case of the table.
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Zakończono - wystąpiły błędy transmisji"));
    bus.History.Device = nullptr;
    bus.Terminate();
    // The wait is bounded, so a thread that does not end fails the test instead of hanging it.
    EXPECT_TRUE(bus.WaitFor(std::chrono::seconds(30)));
}

// "Pobierz dane" while the port is still being opened: the request waits for
// the port and the page says so.
TEST_F(ConfigUITest, downloadAskedForBeforeThePortIsOpenWaitsAndSaysSo) {
    TMBOpThr bus(config->Units.get(), config->BasesDir);
    TConfigUI busPage(config.get(), &bus, form.get(), &logger);
    // The form passes the button's click to its current device page, so the page with the bus has
    // to take the fixture page's place first.
    form->SetDevicePage(&busPage);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(bus.History.StartPending());
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Oczekiwanie na otwarcie portu - pobieranie "
                                                  "danych rozpocznie się po jego otwarciu"));
    // busPage is a local object; the form has to get the fixture's page back before busPage is
    // destroyed.
    form->SetDevicePage(page.get());
    bus.Terminate();
    EXPECT_TRUE(bus.WaitFor(std::chrono::seconds(30)));
}

// While a download waits for the port the button offers to stop it; the
// second click takes the request back instead of queueing another download.
TEST_F(ConfigUITest, secondClickTakesBackADownloadWaitingForThePort) {
    TMBOpThr bus(config->Units.get(), config->BasesDir);
    TConfigUI busPage(config.get(), &bus, form.get(), &logger);
    form->SetDevicePage(&busPage);
    EXPECT_EQ(ShownText(*form->Button1), QStringLiteral("Pobierz dane"));
    // The second round shows that taking a request back leaves the page and the bus ready for a
    // new one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // Running is already true while the request is merely waiting for the port, and the
        // button's caption goes with it.
        EXPECT_TRUE(bus.History.Running());
        EXPECT_EQ(ShownText(*form->Button1), QStringLiteral("Przerwij pobieranie"));
        EXPECT_TRUE(form->Button1->isEnabled());
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // Both must be false: the request is withdrawn and no download has been started in its
        // place.
        EXPECT_FALSE(bus.History.StartPending());
        EXPECT_FALSE(bus.History.Running());
        EXPECT_EQ(ShownText(*form->Button1), QStringLiteral("Pobierz dane"));
        EXPECT_TRUE(form->Button1->isEnabled());
        EXPECT_EQ(form->StatusText(1), QString()) << "no download waits any more";
    }
    form->SetDevicePage(page.get());
    bus.Terminate();
    EXPECT_TRUE(bus.WaitFor(std::chrono::seconds(30)));
}

} // namespace
