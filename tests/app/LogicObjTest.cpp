// The application controller's paths, stepped by hand.
#include "app/LogicFixture.h"

#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "logging/MeasureLog.h"
#include "model/TypeListV4.h"

#include <QPushButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Shown = ui::ScriptedDialogService::Shown;

// Caption and text are decoded from UTF-8, so Polish letters in the expected literals compare
// correctly. The checks are non-fatal: one wrong box reports its caption, text and icon together.
// Buttons and the default button aren't compared here, so tests that depend on them check them
// separately.
void expectMessage(const Shown& shown, const char* caption, const char* text, ui::MsgIcon icon) {
    EXPECT_EQ(shown.message.Caption, QString::fromUtf8(caption));
    EXPECT_EQ(shown.message.Text, QString::fromUtf8(text));
    EXPECT_EQ(shown.message.Icon, icon);
}

// The plain tests' name for the shared fixture; CloseRequestTest builds on the same fixture but
// adds a parameter.
class LogicObjTest : public LogicFixture {};

// From the moment this is called the test plays the installation engine's
// part: the engine's own thread is stopped, so only the test changes its state.
void stopEngineThread(TInstallLogic& engine) {
    // Terminate is followed by a bounded wait, because a test may write engine.State only after
    // the thread has ended; otherwise the engine could overwrite the value before the next Step
    // reads it. The ten seconds turn a hanging engine into a failure instead of a hanging test.
    engine.Terminate();
    ASSERT_TRUE(engine.WaitFor(std::chrono::seconds(10)));
}

TEST_F(LogicObjTest, FirstStartWithoutBasesMakesTheDatabaseAndShowsTheWizard) {
    makeLogic();
    splash.show();
    // The working directory is fresh and has no main database, so state 3 leads to 5. With a
    // finished installation, as prepareInstalled leaves it, the same state leads to 11.
    EXPECT_EQ(stepStates(3), (std::vector<int>{1, 3, 5}));
    // The wizard shows only once it takes Next, with the start page's buttons.
    EXPECT_FALSE(wizard.isVisible());
    // The splash must stay up until the wizard can replace it, which takes one more step; in
    // between, the user would see no window at all.
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(stepStates(1), (std::vector<int>{6}));
    EXPECT_TRUE(fs::exists("bases/main.mdb"));
    EXPECT_FALSE(logic->Config()->Params->WasInstall);
    // In a new database -1 stands for no port chosen yet; the wizard's port page replaces it, for
    // example with 2 in FirstInstallationRunsToLogging.
    EXPECT_EQ(logic->Config()->Params->COMPort, -1);
    ASSERT_NE(logic->InstallLogic(), nullptr);
    EXPECT_TRUE(logic->InstallLogic()->FirstInstall());
    EXPECT_EQ(logic->MeasureLog(), nullptr);
    EXPECT_EQ(bus->Made, 1) << "the installation's bus thread";
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.ActivePage(), wizard.StartTabSheet);
    EXPECT_TRUE(wizard.NextButton->isEnabled());
    EXPECT_FALSE(wizard.PrevButton->isEnabled());
    EXPECT_FALSE(mainForm.isVisible());
    EXPECT_TRUE(messages().empty());
}

TEST_F(LogicObjTest, WizardPagesNextAndPrevious) {
    makeLogic();
    stepStates(4);
    // The click changes state and page at once: no Step is needed between it and the checks.
    wizard.NextButton->click(); // through the engine's forwarding
    EXPECT_EQ(logic->State, TLogicObj::kWizardPort);
    EXPECT_EQ(wizard.ActivePage(), wizard.SetPortTabSheet);
    EXPECT_TRUE(wizard.PrevButton->isEnabled());

    wizard.PrevButton->click();
    EXPECT_EQ(logic->State, TLogicObj::kWizardStart);
    EXPECT_EQ(wizard.ActivePage(), wizard.StartTabSheet);
    EXPECT_FALSE(wizard.PrevButton->isEnabled());

    logic->Next();
    // A further Step on the port page must change nothing; the controller stays there until the
    // user acts.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kWizardPort);
    EXPECT_EQ(wizard.ActivePage(), wizard.SetPortTabSheet);
}

TEST_F(LogicObjTest, PortThatCannotBeOpenedKeepsThePortPage) {
    makeLogic();
    stepStates(4);
    logic->Next();
    wizard.ComPortComboBox->clear(); // no adapter: nothing to pick
    wizard.ComPortComboBox->addItem(QStringLiteral("Brak"));
    // Next on the port page tries to open the chosen port before it leaves the page. The one item
    // left in the box stands for no port, so the attempt fails, the message names the reason and
    // the user can choose again.
    logic->Next();
    EXPECT_EQ(logic->State, TLogicObj::kWizardPort);
    EXPECT_EQ(wizard.ActivePage(), wizard.SetPortTabSheet);
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    expectMessage(shown[0], "Blad otwarcia portu komunikacyjnego",
                  "Blad otwarcia portu komunikacyjnego.\nNie wybrano portu komunikacyjnego.",
                  ui::MsgIcon::Error);
    // Speeds gets its entry even though no port was opened, so its size counts attempts to set the
    // port up: one click, one attempt.
    EXPECT_EQ(bus->Speeds.size(), 1u);
}

TEST_F(LogicObjTest, FirstInstallationRunsToLogging) {
    // The order matters: ports.conf must exist before Fill builds the list, and the list must hold
    // COM2 before SelectPort can find it.
    writeFile(dir.path() + "/ports.conf", "COM2=/dev/null\n");
    wizard.ComPortComboBox->Fill();
    makeLogic();
    stepStates(4);
    logic->Next();
    ASSERT_TRUE(wizard.ComPortComboBox->SelectPort(2));
    ASSERT_TRUE(wizard.baudRateCB->SelectSpeed(9600));
    logic->Next();
    EXPECT_EQ(logic->State, TLogicObj::kInstalling);
    // The fake bus reports its own device name for COM2, not the /dev/null from ports.conf; that
    // entry is there for the wizard's list.
    EXPECT_EQ(bus->Opened, std::vector<std::string>{"/dev/fake-COM2"});
    EXPECT_EQ(bus->Speeds, std::vector<int>{9600});
    // Next has already put the page's choice into the configuration when it returns, so the
    // installation works with the same port and speed as the opened bus.
    EXPECT_EQ(logic->Config()->Params->COMPort, 2);
    EXPECT_EQ(logic->Config()->Params->BaudRate, 9600);
    TInstallLogic* engine = logic->InstallLogic();
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->State, TInstallLogic::kStateWaiting) << "the engine was started";
    stopEngineThread(*engine);

    // With the engine's thread stopped and its state neither finished nor back to port, a Step
    // leaves the controller where it is.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kInstalling);

    // Previous on the scan page: the engine goes back to the port page.
    engine->State = TInstallLogic::kStateBackToPort;
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kWizardPort);
    // Going back asks for the port to be closed, so that the next attempt can open it again,
    // perhaps with another choice.
    EXPECT_EQ(bus->CloseRequests, 1);
    EXPECT_EQ(wizard.ActivePage(), wizard.SetPortTabSheet);
    logic->Next();
    ASSERT_EQ(logic->State, TLogicObj::kInstalling);

    // The engine saves and finishes.
    logic->Config()->DB->UpdateParam("WasInstall", 1);
    // The test has just written WasInstall itself, in place of the stopped engine. Without that
    // value the restart below would go 1, 3, 5, 6 into the wizard again instead of 1, 3, 11, 12.
    engine->State = TInstallLogic::kStateFinished;
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kInstallFinished);
    // Ending takes two steps: the first notices the finished engine, the second finds both threads
    // ended, frees the installation's objects and returns to the start state.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kStart);
    EXPECT_EQ(bus->Freed, 1) << "the installation's bus thread is gone";
    EXPECT_EQ(logic->Config(), nullptr);
    EXPECT_EQ(logic->InstallLogic(), nullptr);
    EXPECT_TRUE(splash.isVisible());

    EXPECT_EQ(stepStates(4), (std::vector<int>{1, 3, 11, 12}));
    EXPECT_TRUE(mainForm.isVisible());
    ASSERT_NE(logic->MeasureLog(), nullptr);
}

TEST_F(LogicObjTest, InstallationEndsOnlyWhenBothThreadsHaveEnded) {
    // The fake bus thread now ignores the request to end and keeps running until the test sets
    // Finished, which separates asking from having ended.
    bus->FinishOnTerminate = false;
    ASSERT_NO_FATAL_FAILURE(startInstalling());
    // The engine's own thread is ended first, so the bus thread is the one thing that can still
    // hold the controller back.
    stopEngineThread(*logic->InstallLogic());
    logic->InstallLogic()->State = TInstallLogic::kStateFinished;
    logic->Step();
    logic->Step();
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kInstallFinished) << "the bus thread still runs";
    // The bus thread is made with a pointer to this configuration, so the configuration must
    // outlive it.
    EXPECT_NE(logic->Config(), nullptr);
    // Three steps but one request: the controller asks the thread to end once and afterwards just
    // polls.
    EXPECT_EQ(bus->Terminates, 1);
    bus->Finished = true;
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kStart);
}

TEST_F(LogicObjTest, NormalStartShowsTheMainWindowAndLogs) {
    prepareInstalled();
    makeLogic();
    splash.show();
    EXPECT_EQ(stepStates(2), (std::vector<int>{1, 3}));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(logic->MeasureLog(), nullptr);
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kGoLogging);
    ASSERT_NE(logic->MeasureLog(), nullptr);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(mainForm.isVisible());
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kLogging);
    // The step that enters logging doesn't move the logger yet. Each of the next two steps moves
    // it by one state, which is why startLogging makes two extra steps before it expects an open
    // port.
    EXPECT_EQ(logic->MeasureLog()->State, TMeasureLog::kStateStart);
    logic->Step();
    EXPECT_EQ(logic->MeasureLog()->State, TMeasureLog::kStateOpenPort);
    logic->Step();
    EXPECT_EQ(logic->MeasureLog()->State, TMeasureLog::kStateRunning);
    // Port 3 and 19200 are the defaults prepareInstalled stored, so this shows that the values
    // come from the database and not from the wizard.
    EXPECT_EQ(bus->Opened, std::vector<std::string>{"/dev/fake-COM3"});
    EXPECT_EQ(bus->Speeds, std::vector<int>{19200});
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(logic->InstallLogic(), nullptr);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LogicObjTest, ShutdownWithoutDownloadAsksNothingAndWaitsForTheBusThread) {
    bus->FinishOnTerminate = false;
    startLogging();
    // The window passes the close on to the controller, which moves to closing during this call,
    // and itself stays open to show that the program is ending.
    mainForm.close();
    EXPECT_TRUE(mainForm.isVisible()) << "the window refuses to close";
    EXPECT_EQ(logic->State, TLogicObj::kClosing);
    EXPECT_EQ(bus->Aborts, 1);
    EXPECT_TRUE(messages().empty());

    for (int i = 0; i < 3; ++i)
        logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kClosing) << "polls, never waits";
    EXPECT_EQ(mainForm.StatusText(1), QStringLiteral(" Zamykanie aplikacji. Proszę czekać. "));
    EXPECT_FALSE(mainForm.isEnabled());
    EXPECT_EQ(terminateRequests, 0);

    bus->Finished = true;
    // Once the thread has ended, one step frees the configuration and reaches the terminate state;
    // the step after it is the one checked for the actual terminate request.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
    EXPECT_EQ(logic->Config(), nullptr);
    logic->Step();
    EXPECT_GE(terminateRequests, 1);
}

TEST_F(LogicObjTest, ShutdownDuringDownloadAsksWithNoAsDefault) {
    startLogging();
    bus->HistoryActive = true;
    // No answer is queued, so the scripted service gives the question's default button, No. A
    // careless Enter therefore can't break off a running download.
    mainForm.close();
    auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    expectMessage(shown[0], "Zamykanie Vintra Soft",
                  "Trwa odczytywanie danych z urządzeń.\n\rCzy na pewno zakończyć działanie "
                  "aplikacji ?",
                  ui::MsgIcon::Question);
    EXPECT_EQ(shown[0].message.DefaultButton, ui::MsgButton::No);
    EXPECT_EQ(shown[0].message.Buttons, ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No);
    EXPECT_EQ(logic->State, TLogicObj::kLogging) << "No keeps the application running";
    EXPECT_EQ(bus->Aborts, 0);
    EXPECT_TRUE(bus->HistoryActive);

    dialogs.QueueAnswer(ui::MsgButton::Yes);
    mainForm.close();
    EXPECT_EQ(logic->State, TLogicObj::kClosing);
    EXPECT_EQ(bus->Aborts, 1);
    // Here the fake thread ends as soon as it is asked, so two steps are enough to get through
    // closing.
    logic->Step();
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
}

TEST_F(LogicObjTest, SessionEndClosesWithoutAskingEvenDuringADownload) {
    startLogging();
    bus->HistoryActive = true;
    // RequestShutdown is the path without questions, unlike closing the window: the download is
    // aborted with no chance to refuse, since a session that is ending can't wait for an answer.
    logic->RequestShutdown();
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kClosing);
    EXPECT_EQ(bus->Aborts, 1);
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
    EXPECT_TRUE(messages().empty());
}

// The session ends at each tick of the first ten after start, with the port
// missing: ending never tries the port or shows a box, and takes at most
// three steps (closing steps come every 25 ms).
TEST_F(LogicObjTest, SessionEndAtAnyTickOfTheStartWithThePortMissingEndsWithoutABox) {
    prepareInstalled(17); // no such port
    // Round 0 asks to end before the first step, round 10 after ten steps, so the request also
    // meets the start-up states and the failing port.
    for (int ticks = 0; ticks <= 10; ++ticks) {
        SCOPED_TRACE(ticks);
        // A new record for each round makes Speeds, Opened, Made and Freed count that round alone.
        bus = std::make_shared<FakeBusRecord>();
        // makeLogic by itself would build the new controller before the assignment frees the old
        // one; the reset keeps two controllers from sharing the windows and the database.
        logic.reset();
        terminateRequests = 0;
        makeLogic();
        for (int i = 0; i < ticks; ++i)
            logic->Step();
        // A box for the missing port may already have been shown before the request. Comparing
        // counts from here on allows those boxes and catches new ones.
        const std::size_t boxes = messages().size();
        const std::size_t speeds = bus->Speeds.size();
        logic->RequestShutdown();
        int steps = 0;
        // The limit of ten keeps a controller that never ends from looping forever; the real bound
        // of three is checked below.
        while (terminateRequests == 0 && steps < 10) {
            logic->Step();
            ++steps;
        }
        EXPECT_GE(terminateRequests, 1);
        EXPECT_LE(steps, 3);
        EXPECT_EQ(messages().size(), boxes) << "no box while ending";
        EXPECT_EQ(bus->Speeds.size(), speeds) << "the port is not set up again while ending";
        EXPECT_TRUE(bus->Opened.empty());
        EXPECT_EQ(bus->Made, bus->Freed) << "every bus thread has gone";
    }
}

TEST_F(LogicObjTest, SessionEndDuringTheWizardEndsAtOnce) {
    makeLogic();
    stepStates(4);
    logic->RequestShutdown();
    // In the wizard there is no logging to close down, so one step reaches the terminate state and
    // makes the request as well.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
    EXPECT_GE(terminateRequests, 1);
    EXPECT_TRUE(messages().empty());
}

// One controller state by its number, and whether CloseRequest shows the installation question
// there. Where it doesn't ask, it must also leave the state alone.
struct CloseCase {
    int state;
    bool asks;
};

class CloseRequestTest : public LogicFixture, public ::testing::WithParamInterface<CloseCase> {};

// An asking state runs twice: No must keep the state, Yes must lead to terminate. A silent state
// leaves the loop after the first round, because the queued answer is not used and a second round
// would show nothing new.
TEST_P(CloseRequestTest, QuestionAndOutcomeByState) {
    const CloseCase& c = GetParam();
    for (const ui::MsgButton answer : {ui::MsgButton::No, ui::MsgButton::Yes}) {
        makeLogic();
        // The state is set directly and no Step follows, so CloseRequest is tested alone, without
        // the windows and objects a real run would have built by then.
        logic->State = static_cast<std::uint8_t>(c.state);
        dialogs.QueueAnswer(answer);
        // The dialog service keeps its messages across both rounds: before is 0 in the No round
        // and 1 in the Yes round.
        const std::size_t before = messages().size();
        logic->CloseRequest();
        if (!c.asks) {
            EXPECT_EQ(messages().size(), before);
            EXPECT_EQ(logic->State, c.state);
            break;
        }
        const auto shown = messages();
        ASSERT_EQ(shown.size(), before + 1);
        expectMessage(shown.back(), "Informacja",
                      "Do poprawnej pracy programu wymagane jest przeprowadzenie instalacji. "
                      "Czy zakonczyc instalacje?",
                      ui::MsgIcon::Question);
        EXPECT_EQ(shown.back().message.DefaultButton, ui::MsgButton::Yes);
        EXPECT_EQ(logic->State, answer == ui::MsgButton::Yes ? TLogicObj::kTerminate : c.state);
    }
}

// State 12, logging, is not in this list because its question depends on a running download; the
// two shutdown tests above cover it.
INSTANTIATE_TEST_SUITE_P(
    States, CloseRequestTest,
    ::testing::Values(CloseCase{0, true}, CloseCase{1, true}, CloseCase{2, true},
                      CloseCase{3, true}, CloseCase{4, true}, CloseCase{5, false},
                      CloseCase{6, true}, CloseCase{7, true}, CloseCase{9, false},
                      CloseCase{10, false}, CloseCase{11, false}, CloseCase{13, false},
                      CloseCase{14, false}, CloseCase{15, false}, CloseCase{16, false}),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(LogicObjTest, CloseWhileInstallingAsksUnlessTheEngineHasFinished) {
    ASSERT_NO_FATAL_FAILURE(startInstalling());

    logic->InstallLogic()->State = TInstallLogic::kStateFinished;
    wizard.close();
    logic->CloseRequest();
    EXPECT_TRUE(messages().empty()) << "the installation is ending normally";

    // 3 is used as an engine state other than finished, so closing now has to ask.
    logic->InstallLogic()->State = 3;
    dialogs.QueueAnswer(ui::MsgButton::No);
    logic->CloseRequest();
    ASSERT_EQ(messages().size(), 1u);
    // The wording differs from the one in CloseRequestTest: during the installation the box lacks
    // the closing sentence that asks whether to end it.
    expectMessage(messages()[0], "Informacja",
                  "Do poprawnej pracy programu wymagane jest przeprowadzenie instalacji.",
                  ui::MsgIcon::Question);
    EXPECT_EQ(logic->State, TLogicObj::kInstalling);
    logic->CloseRequest(); // default answer: Yes
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
}

TEST_F(LogicObjTest, ReinstallMovesTheBasesAndStartsTheWizard) {
    startLogging();
    mainForm.ReInstallButton->click();
    auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    expectMessage(shown[0], "Informacja",
                  "Uwaga!! Spowoduje to nieodwracalna zmiane konfiguracji. Czy napewno chcesz "
                  "to zrobic?",
                  ui::MsgIcon::Question);
    EXPECT_EQ(shown[0].message.DefaultButton, ui::MsgButton::Yes);
    EXPECT_EQ(logic->State, TLogicObj::kLogging) << "taken up by the next step";

    // The logger is stopped one step before the directory is renamed, so nothing is logging into
    // the bases while they move.
    EXPECT_EQ(stepStates(3), (std::vector<int>{TLogicObj::kReinstallStop,
                                               TLogicObj::kReinstallRename, TLogicObj::kStart}));
    EXPECT_EQ(logic->RenamedBasesDir(), "bases1111");
    EXPECT_TRUE(fs::exists("bases1111/main.mdb"));
    EXPECT_FALSE(fs::exists("bases"));
    EXPECT_EQ(logic->MeasureLog(), nullptr);

    // The rename left no bases directory, so the restart takes the path of a first start and makes
    // a new database.
    EXPECT_EQ(stepStates(4), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_TRUE(fs::exists("bases/main.mdb"));
    EXPECT_FALSE(logic->Config()->Params->WasInstall) << "a new empty main database";
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.ActivePage(), wizard.StartTabSheet);
    EXPECT_EQ(terminateRequests, 0);
}

TEST_F(LogicObjTest, ReinstallTakesAFreeNameWhenAnEarlierOneIsLeft) {
    // Empty directories are enough to occupy a name. With the plain name and suffix 2 taken, the
    // search goes on to bases1111-3; numbering starts at 2.
    fs::create_directories("bases1111");
    fs::create_directories("bases1111-2");
    startLogging();
    mainForm.ReInstallButton->click();
    stepStates(3);
    EXPECT_EQ(logic->State, TLogicObj::kStart);
    EXPECT_EQ(logic->RenamedBasesDir(), "bases1111-3");
    EXPECT_TRUE(fs::exists("bases1111-3/main.mdb"));
}

TEST_F(LogicObjTest, ReinstallRefusedKeepsLogging) {
    startLogging();
    dialogs.QueueAnswer(ui::MsgButton::No);
    mainForm.ReInstallButton->click();
    // An accepted reinstallation begins only in the step after the click, so without this Step the
    // check would pass even if No were ignored.
    logic->Step();
    EXPECT_EQ(logic->State, TLogicObj::kLogging);
}

TEST_F(LogicObjTest, FailedRenameEndsTheApplicationAfterTheMessage) {
    startLogging();
    mainForm.ReInstallButton->click();
    // Removed after the click and before the steps, so the user has already agreed and the failure
    // comes in the rename itself.
    fs::remove_all("bases"); // nothing left to move
    stepStates(3);
    const auto shown = messages();
    // The first message is the confirmation, the second the error.
    ASSERT_EQ(shown.size(), 2u);
    expectMessage(shown[1], "Blad przeinstalowania", "Brak mozliwosc przeinstalowania baz.",
                  ui::MsgIcon::Error);
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
    logic->Step();
    EXPECT_GE(terminateRequests, 1);
    EXPECT_EQ(messages().size(), 2u) << "the message is shown once";
}

TEST_F(LogicObjTest, TypeCatalogueError) {
    TLogicOptions options;
    // A negative result from the loader stands for a catalogue that can't be opened. The options
    // carry no bus, so makeLogic still adds the fake one.
    options.LoadTypes = [](TTypeListV4&) { return -1; };
    makeLogic(std::move(options));
    EXPECT_EQ(stepStates(2), (std::vector<int>{TLogicObj::kTypesError, TLogicObj::kTerminate}));
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    expectMessage(shown[0], "Blad bazy typow",
                  "Blad otwarcia bazy typow. Aplikacja nie moze kontynuowac", ui::MsgIcon::Error);
    EXPECT_EQ(terminateRequests, 0) << "the next tick terminates";
    logic->Step();
    EXPECT_GE(terminateRequests, 1);
}

TEST_F(LogicObjTest, MainDatabaseErrorWhenBasesCannotBeMade) {
    // A plain file called bases occupies the directory's name, so neither the directory nor the
    // database in it can be made.
    writeFile(dir.path() + "/bases", "not a directory");
    makeLogic();
    EXPECT_EQ(stepStates(3), (std::vector<int>{1, TLogicObj::kMainDbError, TLogicObj::kTerminate}));
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message.Caption, QStringLiteral("Błąd bazy typów"));
    EXPECT_TRUE(shown[0].message.Text.startsWith(
        QStringLiteral("Błąd tworzenia bazy main. Aplikacja nie może kontynuować")));
    EXPECT_EQ(shown[0].message.Icon, ui::MsgIcon::Error);
    // Unlike the type catalogue error, which needs one more tick, this error has already made its
    // terminate request within the three steps.
    EXPECT_EQ(terminateRequests, 1) << "asked to terminate at once";
    EXPECT_EQ(readFile(dir.path() + "/bases"), "not a directory");
}

TEST_F(LogicObjTest, ForeignFileAtTheMainDatabasePathIsLeftAlone) {
    fs::create_directories("bases");
    // 15 characters of text and 200 bytes of value 1: 215 bytes that are not a main database. The
    // start must report an error instead of creating a new database over them.
    const std::string foreign = std::string("Standard Jet DB") + std::string(200, '\x01');
    writeFile(dir.path() + "/bases/main.mdb", foreign);
    makeLogic();
    stepStates(3);
    EXPECT_EQ(logic->State, TLogicObj::kTerminate);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(readFile(dir.path() + "/bases/main.mdb"), foreign);
}

} // namespace
