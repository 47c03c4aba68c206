// The splash window and the shutdown signals.
#include "app/LogicFixture.h"

#include "app/ShutdownSignals.h"
#include "app/SplashScreenForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <csignal>

namespace {

class SplashTest : public LogicFixture {};

TEST_F(SplashTest, ShowsTheVersionMakesTheControllerAndStartsTheTimer) {
    TSplashScreenForm form([this] {
        TLogicOptions options;
        options.Terminate = [this] { ++terminateRequests; };
        options.Bus = FakeBusOptions(bus);
        return std::make_unique<TLogicObj>(TAppWindows{}, std::move(options));
    });
    EXPECT_EQ(form.Logic(), nullptr);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.size(), QSize(393, 278));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    form.show();
    EXPECT_EQ(form.VerLabel->text(), QStringLiteral("v" VS_VERSION_TEXT));
    EXPECT_TRUE(QStringLiteral(VS_VERSION_TEXT).count(QLatin1Char('.')) == 3);
    EXPECT_TRUE(form.VerLabel->alignment().testFlag(Qt::AlignRight));
    ASSERT_NE(form.Logic(), nullptr);
    TLogicObj* logic = form.Logic();
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);

    form.hide();
    form.show();
    EXPECT_EQ(form.Logic(), logic) << "made only when first shown";

    form.Timer1Timer();
    EXPECT_EQ(logic->State, TLogicObj::kOpenConfiguration);

    // A close attempt goes to the controller, which asks; No keeps everything.
    dialogs.QueueAnswer(ui::MsgButton::No);
    form.close();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(logic->State, TLogicObj::kOpenConfiguration);
}

TEST_F(SplashTest, TickIntervalIsInjectable) {
    TSplashScreenForm form([] { return std::make_unique<TLogicObj>(); },
                           std::chrono::milliseconds(20));
    EXPECT_EQ(form.Timer1->interval(), 20);
}

TEST(ShutdownSignalsTest, SignalBecomesACallOnTheEventLoop) {
    int calls = 0;
    TShutdownSignals signalsSeen([&calls] { ++calls; });
    ASSERT_TRUE(signalsSeen.Installed());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const int before = calls;
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(calls, before) << "nothing runs inside the handler";
        QElapsedTimer clock;
        clock.start();
        while (calls == before && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(calls, before + 1);
    }
}

} // namespace
