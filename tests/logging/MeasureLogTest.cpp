// The measurement logger stepped by hand against a scripted bus thread.
#include "logging/MeasureLog.h"
#include "logging/FakeBusThread.h"

#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "install/UnitsInstallForm.h"
#include "model/TypeListV4.h"
#include "support/WorkDir.h"
#include "ui/MainForm.h"
#include "ui/ScriptedDialogService.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Forwards the main window's page and status calls to the logger, as the
// controller does.
class LoggerClient final : public ui::IMainFormClient {
public:
    // Null until a logger has been made. The fixture hands this client to the form before that, so
    // both forwards have to check it.
    TMeasureLog* Log = nullptr;
    int CloseRequests = 0;
    void CloseRequest() override { ++CloseRequests; }
    void RequestReinstall() override {}
    void SetActivePage(int page) override {
        if (Log)
            Log->SetActivePage(page);
    }
    void ShowStatus() override {
        if (Log)
            Log->ShowStatus();
    }
};

// The logger moves on only when a test calls Step, so each state can be looked at in turn. The
// fake bus thread and the test share one record: the test writes into it what the bus shall answer
// and reads from it what the logger asked for.
class MeasureLogTest : public ::testing::Test {
protected:
    // Port 3 and 19200 are the stored settings that tests find again as /dev/fake-COM3 and as the
    // speed set. The database is checked with EXPECT because a fatal ASSERT cannot be used in a
    // constructor.
    MeasureLogTest() : config(&types), dialogScope(dialogs) {
        types.Load("type.mdb");
        EXPECT_EQ(config.DB->Create(config.MainDbPath()), 0);
        config.Params->COMPort = 3;
        config.Params->BaudRate = 19200;
        form.SetClient(&client);
    }
    // The order matters: first the form loses its client, so no page or status call can reach a
    // logger that is going away; then the logger is destroyed while the database, form and wizard
    // it was given still exist; the database is closed last.
    ~MeasureLogTest() override {
        form.SetClient(nullptr);
        log.reset();
        config.DB->Close();
    }

    // Makes the logger without stepping it, so a test can see what the constructor alone has done.
    // The fixture owns the logger; the client gets a plain pointer to it.
    TMeasureLog& makeLog() {
        log = std::make_unique<TMeasureLog>(&config, &form, &wizard, nullptr, FakeBusOptions(bus));
        client.Log = log.get();
        return *log;
    }
    // Steps until the logger has opened (or tried) the port.
    TMeasureLog& running() {
        makeLog();
        // The first step makes the pages and the second tries the port. A test that wants another
        // outcome therefore sets the record and the configuration before it calls running().
        log->Step();
        log->Step();
        return *log;
    }
    std::vector<ui::ScriptedDialogService::Shown> messages() const { return dialogs.shown(); }

    // Members are destroyed in reverse order, so the working directory, declared first, outlives
    // the objects that may have files in it. In the same way the type list outlives the
    // configuration that holds its address.
    ScopedWorkDir dir;
    TTypeListV4 types;
    TMainDBParamsV4 config;
    ui::ScriptedDialogService dialogs;
    // Declared after the dialog service it refers to, so the scope ends before that service is
    // destroyed.
    ui::ScopedDialogService dialogScope;
    ui::TMainForm form;
    TUnitsInstallForm wizard;
    LoggerClient client;
    // Shared with the fake made from FakeBusOptions, so the test can change the answers between
    // two steps and still read the calls afterwards.
    std::shared_ptr<FakeBusRecord> bus = std::make_shared<FakeBusRecord>();
    std::unique_ptr<TMeasureLog> log;
};

TEST_F(MeasureLogTest, FirstStepMakesThePagesAndTheNextOpensTheStoredPort) {
    TMeasureLog& logger = makeLog();
    // The bus thread is made in the logger's constructor, before any step; the pages are not.
    EXPECT_EQ(bus->Made, 1);
    EXPECT_TRUE(bus->HasSink) << "the bus thread's $8066 goes to the main window";
    EXPECT_EQ(logger.ReportPage(), nullptr);

    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateOpenPort);
    EXPECT_NE(logger.ReportThread(), nullptr);
    EXPECT_NE(logger.ReportPage(), nullptr);
    EXPECT_NE(logger.DevicePage(), nullptr);
    EXPECT_NE(logger.GroupPage(), nullptr);
    EXPECT_TRUE(bus->Opened.empty()) << "the port is opened on the next step";

    // Disabled by hand, so that the check below shows the opening step enabling the window again.
    form.setEnabled(false);
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateRunning);
    EXPECT_EQ(bus->Opened, std::vector<std::string>{"/dev/fake-COM3"});
    EXPECT_EQ(bus->Speeds, std::vector<int>{19200});
    // The code is 0 until the port has been tried and -2 afterwards, whether or not the opening
    // worked. RequestStop has an effect only from then on.
    EXPECT_EQ(logger.StopCode, -2);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(messages().empty());
}

TEST_F(MeasureLogTest, PagesAreWiredIntoTheMainWindow) {
    TMeasureLog& logger = running();
    // "Dodaj" reaches the device page, which asks the logger for an installation.
    form.NewButton->click();
    ASSERT_NE(logger.InstallLogic(), nullptr);
    EXPECT_FALSE(logger.InstallLogic()->FirstInstall());
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.ActivePage(), wizard.InstallUnitsTabSheet);

    // An earlier engine is kept when another is made once its wizard was hidden.
    TInstallLogic* first = logger.InstallLogic();
    // A request made while the wizard is open keeps the present engine, as the next test shows, so
    // the wizard has to be hidden before a new engine can be expected.
    wizard.HideWizard();
    logger.StartInstallation();
    // Comparing addresses is enough as long as the first engine is still alive: a second object
    // cannot be given the same address.
    EXPECT_NE(logger.InstallLogic(), first);

    logger.Detach();
    TInstallLogic* second = logger.InstallLogic();
    form.NewButton->click();
    EXPECT_EQ(logger.InstallLogic(), second) << "a detached logger gets no events";
}

TEST_F(MeasureLogTest, DodajWhileTheWizardIsOpenKeepsItsOneEngine) {
    TMeasureLog& logger = running();
    // mouseClick sends mouse events to the widget, unlike the click() call used in the test above,
    // so the window and the panel holding the button must be shown first.
    form.show();
    form.AdvConfPanel->show(); // the advanced mode, where "Dodaj" is
    QTest::mouseClick(form.NewButton, Qt::LeftButton);
    TInstallLogic* engine = logger.InstallLogic();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(wizard.isVisible());
    // Puts the engine to work, so that the second press comes in the middle of a scan. The wait
    // that follows handles events only; the logger is not stepped meanwhile.
    engine->RequestScan();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return engine->State == TInstallLogic::kStateScanning; }, 5000));

    // A second press while the first engine scans: the same engine, its
    // wizard brought forward.
    QTest::mouseClick(form.NewButton, Qt::LeftButton);
    EXPECT_EQ(logger.InstallLogic(), engine);
    EXPECT_TRUE(wizard.isVisible());

    // Once the wizard is gone, "Dodaj" starts a fresh installation.
    QTest::mouseClick(wizard.FinishButton, Qt::LeftButton);
    // The engine was scanning when the button was pressed, so the wizard is given up to five
    // seconds to go away instead of being expected hidden at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.isVisible(); }, 5000));
    QTest::mouseClick(form.NewButton, Qt::LeftButton);
    EXPECT_NE(logger.InstallLogic(), engine);
    EXPECT_TRUE(wizard.isVisible());
}

// One way for the opening to fail. The rows below fill the fields by position, so a field added in
// the middle has to be added to each row at the same place.
struct PortFailureCase {
    const char* name;
    int comPort;
    // What the fake answers to an open. It is 0 in the rows where no open is expected, so the
    // failure there comes from the logger's own checks and not from the fake.
    int openResult;
    const char* openError;
    const char* expectedText;
    // 1 when the open itself fails, 0 when the port number or the speed is refused before an open
    // is tried.
    std::size_t expectedOpens;
    std::int32_t baud;
    std::size_t expectedSpeeds; // a speed the port cannot take is never set
};

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PortFailureTest : public MeasureLogTest,
                        public ::testing::WithParamInterface<PortFailureCase> {};

TEST_P(PortFailureTest, MessageOnceThenStaysInStateTwo) {
    const PortFailureCase& c = GetParam();
    // Settings and answers are put in place before running(), because its second step already uses
    // them.
    config.Params->COMPort = c.comPort;
    config.Params->BaudRate = c.baud;
    bus->OpenResult = c.openResult;
    bus->OpenError = c.openError;
    TMeasureLog& logger = running();
    EXPECT_EQ(logger.State, TMeasureLog::kStatePortFailed);
    // Three more steps must neither try the port again nor show another box: the logger rests in
    // the failed state until a reconnect is requested.
    for (int i = 0; i < 3; ++i)
        logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStatePortFailed);
    EXPECT_EQ(bus->Opened.size(), c.expectedOpens) << "no retry without a request";
    EXPECT_EQ(bus->Speeds.size(), c.expectedSpeeds)
        << "a speed the port can take is set whatever the result";
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(logger.StopCode, -2);

    const auto shown = messages();
    // One box after five steps in all: the two in running() and the three in the loop.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message.Caption, QStringLiteral("Blad otwarcia portu komunikacyjnego"));
    EXPECT_EQ(shown[0].message.Text, QString::fromUtf8(c.expectedText));
    EXPECT_EQ(shown[0].message.Icon, ui::MsgIcon::Error);
    EXPECT_EQ(shown[0].message.Buttons, ui::MsgButtons(ui::MsgButtonFlag::Ok));
}

// Three kinds of failure: an open that returns -1, a port number that leads to no device, and a
// speed outside the accepted list. The first line of the text stays the same and the reason
// follows on a second line; with an empty error, as in NoReason, there is no second line. PortZero
// expects 0 opens but 1 speed, since 115200 is acceptable even though the port is not.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortFailureTest,
    ::testing::Values(
        PortFailureCase{"NoReason", 3, -1, "", "Blad otwarcia portu komunikacyjnego.", 1, 115200,
                        1},
        PortFailureCase{"Rights", 3, -1,
                        "Brak uprawnień do /dev/fake-COM3: dodaj użytkownika do grupy dialout.",
                        "Blad otwarcia portu komunikacyjnego.\nBrak uprawnień do "
                        "/dev/fake-COM3: dodaj użytkownika do grupy dialout.",
                        1, 115200, 1},
        PortFailureCase{"PortZero", 0, 0, "",
                        "Blad otwarcia portu komunikacyjnego.\nNie wybrano portu "
                        "komunikacyjnego.",
                        0, 115200, 1},
        PortFailureCase{"NotInTable", 17, 0, "",
                        "Blad otwarcia portu komunikacyjnego.\nBrak portu COM17 w systemie.", 0,
                        115200, 1},
        PortFailureCase{"SpeedZero", 3, 0, "",
                        "Blad otwarcia portu komunikacyjnego.\nNiedozwolona prędkość transmisji "
                        "w ustawieniach: 0 b/s (port przyjmuje 1200, 2400, 4800, 9600, 19200, "
                        "38400, 57600, 115200, 230400 b/s).",
                        0, 0, 0},
        PortFailureCase{"SpeedOdd", 3, 0, "",
                        "Blad otwarcia portu komunikacyjnego.\nNiedozwolona prędkość transmisji "
                        "w ustawieniach: 12345 b/s (port przyjmuje 1200, 2400, 4800, 9600, "
                        "19200, 38400, 57600, 115200, 230400 b/s).",
                        0, 12345, 0},
        PortFailureCase{"SpeedNegative", 3, 0, "",
                        "Blad otwarcia portu komunikacyjnego.\nNiedozwolona prędkość transmisji "
                        "w ustawieniach: -9600 b/s (port przyjmuje 1200, 2400, 4800, 9600, "
                        "19200, 38400, 57600, 115200, 230400 b/s).",
                        0, -9600, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasureLogTest, ReconnectWaitsForTheCloseThenReopensWithTheNewSpeed) {
    TMeasureLog& logger = running();
    bus->CloseAtOnce = false; // a download is still running
    // Changed from 19200 while the port is open, so the last speed recorded shows that the setting
    // is read again when the port is reopened.
    config.Params->BaudRate = 9600;
    logger.RequestReconnect();

    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateReconnect);
    EXPECT_FALSE(form.isEnabled());
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateReconnect) << "asks again while the port is open";
    // One close request for each of the two steps: the logger asks and returns, and does not block
    // until the thread has closed the port.
    EXPECT_EQ(bus->CloseRequests, 2);

    bus->PortOpen = false; // the thread closed it after its cycle
    // Finding the port closed takes one step and opening it takes the next, so the logger passes
    // through kStateOpenPort before it runs again.
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateOpenPort);
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateRunning);
    EXPECT_EQ(bus->Opened.size(), 2u);
    EXPECT_EQ(bus->Speeds.back(), 9600);
    // The window was disabled and showed the wait cursor for as long as the reconnect lasted; both
    // must be undone once the port is open.
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MeasureLogTest, ReconnectAfterAFailedPortTriesAgain) {
    bus->OpenResult = -1;
    TMeasureLog& logger = running();
    ASSERT_EQ(logger.State, TMeasureLog::kStatePortFailed);
    bus->OpenResult = 0;
    logger.RequestReconnect();
    logger.Step(); // port already closed: straight to opening
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateRunning);
    // The single box belongs to the first failure; the successful second try adds none.
    EXPECT_EQ(messages().size(), 1u);
}

// The adapter was unplugged (the thread closed the dead port): the port is
// opened again without a box when its node is back, and, with the node there,
// on the next "Pobierz dane".
TEST_F(MeasureLogTest, LostPortIsOpenedAgainWhenItsNodeIsBackOrADownloadWaits) {
    // An ordinary file plays the device node: writing it is plugging in, removing it is
    // unplugging.
    const std::string node = dir.path() + "/ttyUSB0";
    TBusOptions options = FakeBusOptions(bus);
    options.PortPath = [node](int port) { return port == 3 ? node : std::string(); };
    // Built here and not with makeLog(), because the port path must lead to the file above. The
    // client therefore has to be connected by hand as well.
    log = std::make_unique<TMeasureLog>(&config, &form, &wizard, nullptr, options);
    client.Log = log.get();
    writeFile(node, "");
    log->Step();
    log->Step();
    ASSERT_EQ(bus->Opened.size(), 1U);
    ASSERT_EQ(log->State, TMeasureLog::kStateRunning);

    // Unplugged: the thread has closed the port, the node is gone.
    bus->PortOpen = false;
    // Closed and lost together mean that the port failed under the thread. Closed alone is what
    // the reconnect test uses for a port closed on request.
    bus->PortLost = true;
    std::filesystem::remove(node);
    log->Step();
    log->Step();
    EXPECT_EQ(bus->Opened.size(), 1U) << "nothing to open";
    bus->HistoryWaiting = true; // "Pobierz dane" meanwhile
    log->Step();
    // A waiting download does not force an open while the node is missing, so the count stays at
    // 1.
    EXPECT_EQ(bus->Opened.size(), 1U) << "still nothing to open";

    // Plugged in again: opened at the next step, at the stored speed.
    writeFile(node, "");
    log->Step();
    ASSERT_EQ(bus->Opened, (std::vector<std::string>{node, node}));
    EXPECT_EQ(bus->Speeds.back(), 19200);
    // The flag must be cleared by the successful opening; left set, it would make the logger treat
    // the open port as lost.
    EXPECT_FALSE(bus->PortLost);
    EXPECT_EQ(log->State, TMeasureLog::kStateRunning);

    // Lost again, the node stays, and the first open fails: tried again only
    // when a download waits.
    log->Step();
    bus->PortOpen = false;
    bus->PortLost = true;
    bus->HistoryWaiting = false;
    // From here the opens are counted as follows: the third fails, two further steps add none, and
    // the fourth succeeds once a download waits.
    bus->OpenResult = -1;
    log->Step();
    EXPECT_EQ(bus->Opened.size(), 3U) << "the node is there: one try";
    // The node was there all along and no download waits, so nothing has changed that would
    // justify another try at each step.
    log->Step();
    log->Step();
    EXPECT_EQ(bus->Opened.size(), 3U);
    bus->OpenResult = 0;
    bus->HistoryWaiting = true;
    log->Step();
    EXPECT_EQ(bus->Opened.size(), 4U);
    EXPECT_TRUE(bus->PortOpen);
    EXPECT_TRUE(messages().empty()) << "no box for a port that comes back";
}

// Devices sharing an archive identifier are refused before the port is opened.
TEST_F(MeasureLogTest, DevicesSharingAnIdentifierKeepThePortClosedAndSayWhy) {
    // The last argument is the identifier, 5 for both. The addresses 3 and 17 differ, so they
    // cannot be the reason for the refusal.
    config.Units->AddUnit(types.FindById(1), 3, 5);
    config.Units->AddUnit(types.FindById(1), 17, 5);
    TMeasureLog& logger = running();
    EXPECT_EQ(logger.State, TMeasureLog::kStatePortFailed);
    EXPECT_TRUE(bus->Opened.empty());
    ASSERT_EQ(messages().size(), 1U);
    // The state is the same as after a failed open, but the caption names the device configuration
    // and not the port.
    EXPECT_EQ(messages()[0].message.Caption, QStringLiteral("Błąd konfiguracji urządzeń"));
    EXPECT_TRUE(messages()[0].message.Text.contains(QStringLiteral("IDPhDev 5")))
        << messages()[0].message.Text.toStdString();
}

TEST_F(MeasureLogTest, StopBeforeThePortWasTriedChangesNothing) {
    TMeasureLog& logger = makeLog();
    // The request is dropped, not remembered: it returns 0, and the two steps below open the port
    // as if it had not been made.
    EXPECT_EQ(logger.RequestStop(), 0);
    EXPECT_EQ(logger.StopCode, 0);
    logger.Step();
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateRunning) << "the port is opened as usual";
    EXPECT_EQ(bus->Terminates, 0);

    // The first accepted request returns -2, the code set when the port was tried; a repeated one
    // returns -1. The state changes only at the next step.
    EXPECT_EQ(logger.RequestStop(), -2);
    EXPECT_EQ(logger.RequestStop(), -1) << "a second request changes nothing";
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateStopping);
}

TEST_F(MeasureLogTest, StoppingShowsTheClosingTextAndEndsWhenTheThreadHasFinished) {
    // With both switches off the fake thread neither ends nor closes its port when asked, which
    // holds the logger in the stopping state long enough to look at it.
    bus->FinishOnTerminate = false;
    bus->CloseAtOnce = false;
    TMeasureLog& logger = running();
    // Both requests are made before the step, so that a single step has to choose between them.
    logger.RequestReconnect();
    logger.RequestStop();
    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateStopping) << "a stop wins over a reconnect";
    EXPECT_EQ(logger.StopCode, -1) << "the result of RequestClosePort";
    EXPECT_GE(bus->Terminates, 1);
    EXPECT_GE(bus->Wakes, 1);
    EXPECT_FALSE(form.isEnabled());
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(form.StatusText(1), QStringLiteral(" Zamykanie aplikacji. Proszę czekać. "));
    EXPECT_FALSE(logger.IsStopped());

    logger.Step();
    EXPECT_EQ(logger.State, TMeasureLog::kStateStopping);
    EXPECT_FALSE(logger.IsStopped());
    bus->Finished = true;
    // No step is needed between the thread's end and this answer; IsStopped follows the thread
    // itself.
    EXPECT_TRUE(logger.IsStopped());
}

struct StatusCase {
    const char* name;
    int page; // 0: none reported yet
    const char* panel0;
};

// Uses the logger fixture with a page as the parameter; each case gets a new window and logger.
class ShowStatusTest : public MeasureLogTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ShowStatusTest, StatusBarForTheActivePage) {
    const StatusCase& c = GetParam();
    TMeasureLog& logger = running();
    // Old texts and a visible gauge are put there first, since an untouched status bar could not
    // show that ShowStatus clears it.
    form.SetStatusText(0, QStringLiteral("old"));
    form.SetStatusText(1, QStringLiteral("old"));
    form.ProgressGauge->show();
    // Written directly, so that only ShowStatus is tested and not the way a page change reaches
    // the logger.
    logger.ActivePage = static_cast<std::uint8_t>(c.page);
    logger.ShowStatus();
    EXPECT_EQ(form.StatusText(0), QString::fromUtf8(c.panel0));
    EXPECT_EQ(form.StatusText(1), QString());
    // The window is not shown in this test, so isVisible() would be false in any case. isVisibleTo
    // tells whether the gauge would appear if the window did.
    EXPECT_FALSE(form.ProgressGauge->isVisibleTo(&form));
}

INSTANTIATE_TEST_SUITE_P(Pages, ShowStatusTest,
                         ::testing::Values(StatusCase{"None", 0, ""},
                                           StatusCase{"Info", 3, "Informacje o programie"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasureLogTest, PageChangeReachesTheLoggerAndShowsItsStatus) {
    TMeasureLog& logger = running();
    // No tab has been changed yet, so the view is refreshed by hand before the logger is asked for
    // the page shown at start.
    logger.RefreshView();
    EXPECT_EQ(logger.ActivePage, ui::kPageReports) << "the page shown at start";

    // The change goes from the tab control through the form and LoggerClient to the logger's
    // SetActivePage; the status text must follow without a step.
    form.MainPageControl->setCurrentWidget(form.InfoSheet);
    EXPECT_EQ(logger.ActivePage, ui::kPageInfo);
    EXPECT_EQ(form.StatusText(0), QStringLiteral("Informacje o programie"));

    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    EXPECT_EQ(logger.ActivePage, ui::kPageConfiguration);
}

} // namespace
