// The splash window and the shutdown signals.
#include "app/LogicFixture.h"

#include "app/ShutdownSignals.h"
#include "app/SplashScreenForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <csignal>

namespace {

// Uses the fixture for its dialogs, bus record and terminate counter. The controllers here are
// made by the splash window through the function passed to it, and not by makeLogic, so the
// fixture's own logic stays empty.
class SplashTest : public LogicFixture {};

TEST_F(SplashTest, ShowsTheVersionMakesTheControllerAndStartsTheTimer) {
    TSplashScreenForm form([this] {
        TLogicOptions options;
        options.Terminate = [this] { ++terminateRequests; };
        options.Bus = FakeBusOptions(bus);
        return std::make_unique<TLogicObj>(TAppWindows{}, std::move(options));
    });
    // Constructing the window makes no controller and starts no timer; the first show does both.
    EXPECT_EQ(form.Logic(), nullptr);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.size(), QSize(393, 278));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    form.show();
    EXPECT_EQ(form.VerLabel->text(), QStringLiteral("v" VS_VERSION_TEXT));
    // Three dots mean four parts, as in 1.2.3.4.
    EXPECT_TRUE(QStringLiteral(VS_VERSION_TEXT).count(QLatin1Char('.')) == 3);
    EXPECT_TRUE(form.VerLabel->alignment().testFlag(Qt::AlignRight));
    ASSERT_NE(form.Logic(), nullptr);
    TLogicObj* logic = form.Logic();
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);

    form.hide();
    form.show();
    EXPECT_EQ(form.Logic(), logic) << "made only when first shown";

    // Calls the timer's handler directly, which steps the controller once without a wait of a
    // second.
    form.Timer1Timer();
    EXPECT_EQ(logic->State, TLogicObj::kOpenConfiguration);

    // A close attempt goes to the controller, which asks; No keeps everything.
    dialogs.QueueAnswer(ui::MsgButton::No);
    form.close();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(logic->State, TLogicObj::kOpenConfiguration);
}

// The interval is set when the window is constructed, before any show.
TEST_F(SplashTest, TickIntervalIsInjectable) {
    TSplashScreenForm form([] { return std::make_unique<TLogicObj>(); },
                           std::chrono::milliseconds(20));
    EXPECT_EQ(form.Timer1->interval(), 20);
}

// Once the controller is closing it is stepped on a short tick, so that the
// program ends a moment after its window; whoever listens hears it once.
TEST_F(SplashTest, ClosingStepsTheControllerOnTheClosingTick) {
    // The ordinary tick is 1000 ms and the closing tick 5 ms, far enough apart to tell which one
    // ends the program.
    TSplashScreenForm form(
        [this] {
            TLogicOptions options;
            options.Terminate = [this] { ++terminateRequests; };
            options.Bus = FakeBusOptions(bus);
            return std::make_unique<TLogicObj>(TAppWindows{}, std::move(options));
        },
        std::chrono::milliseconds(1000), nullptr, std::chrono::milliseconds(5));
    int closing = 0;
    form.OnClosing = [&closing] { ++closing; };
    form.show();
    ASSERT_NE(form.Logic(), nullptr);
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_FALSE(form.Logic()->Closing());

    form.Logic()->RequestShutdown();
    // Closing begins with the request itself, before any Step, and the window changes its tick at
    // once. The repeated request below must not notify the listener again.
    EXPECT_TRUE(form.Logic()->Closing());
    EXPECT_EQ(form.Timer1->interval(), 5);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(closing, 1);
    form.Logic()->RequestShutdown();
    EXPECT_EQ(closing, 1);

    // The next ticks end the application: no second wait of a whole second.
    QElapsedTimer clock;
    clock.start();
    // The limit of 5000 ms just keeps a failure from hanging. The real demand is the one below: at
    // the ordinary tick even the first step would come after 1000 ms.
    while (terminateRequests == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_GT(terminateRequests, 0);
    EXPECT_LT(clock.elapsed(), 1000);
}

// While another program closes, the window shows it and makes no controller.
TEST_F(SplashTest, WaitingForAClosingProgramMakesNoControllerYet) {
    TSplashScreenForm form([] { return std::make_unique<TLogicObj>(); });
    form.SetWaiting(true);
    form.show();
    EXPECT_EQ(form.Logic(), nullptr);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("zamykanie")));
    // The window is already shown, so ending the wait must itself make the controller and start
    // the timer; no further show event comes.
    form.SetWaiting(false);
    EXPECT_NE(form.Logic(), nullptr);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("uruchamianie")));
}

TEST(ShutdownSignalsTest, SignalBecomesACallOnTheEventLoop) {
    int calls = 0;
    TShutdownSignals signalsSeen([&calls] { ++calls; });
    // Must stop the test on failure: without a handler, SIGTERM or SIGINT would end the whole test
    // program.
    ASSERT_TRUE(signalsSeen.Installed());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const int before = calls;
        ASSERT_EQ(::raise(signalNumber), 0);
        // raise returns after the handler has run, so an unchanged count proves that the call was
        // put off to the event loop. Each signal must then give exactly one call.
        EXPECT_EQ(calls, before) << "nothing runs inside the handler";
        QElapsedTimer clock;
        clock.start();
        while (calls == before && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(calls, before + 1);
    }
}

} // namespace
