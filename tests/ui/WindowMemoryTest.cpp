// The main window keeps its place, size and maximised state between starts.
#include "ui/WindowMemory.h"
#include "charting/ReportChart.h"
#include "ui/MainForm.h"
#include "ui/MainFormMessages.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using ui::WindowPlace;

namespace {

// Checks that a main window's place, size, maximised state, splitter width and a chart option
// survive from one run to the next, and that a stored place which cannot be used gives way to the
// designed one. One test calls the on-screen rule directly with a table of places. The others act
// out restarts: a Start is built, changed and destroyed in an inner block, then another is built
// on the same settings file. This rectangle is the screen given to each Start, so the expected
// results do not hang on the real desktop's size.
const QRect kScreen(0, 0, 1280, 800);

} // namespace

TEST(WindowMemory, aPlaceCountsAsOnScreenWhenItsTitleBarCanBeTaken) {
    // Adjoins kScreen on its right, covering x from 1280 to 3199, so the point (2000, 500) lies on
    // it and not on kScreen.
    const QRect second(1280, 0, 1920, 1080);
    struct Case {
        QPoint position;
        QSize size;
        QList<QRect> screens;
        bool onScreen;
    };
    // The sideways cases bracket the limit without fixing it: a window 560 wide at x = -520 shows
    // 40 pixels and is refused, at x = -500 it shows 60 and is accepted.
    const Case cases[] = {
        {{226, 127}, {560, 385}, {kScreen}, true},
        {{0, 0}, {1280, 800}, {kScreen}, true},
        {{5000, 5000}, {560, 385}, {kScreen}, false},
        {{-520, 100}, {560, 385}, {kScreen}, false}, // 40 pixels left on the screen
        {{-500, 100}, {560, 385}, {kScreen}, true},  // 60
        {{1240, 100}, {560, 385}, {kScreen}, false}, // 40 on the right
        {{300, -20}, {560, 385}, {kScreen}, false},  // title bar above the screen
        {{300, 760}, {560, 385}, {kScreen}, false},  // 40 pixels high
        {{2000, 500}, {560, 385}, {kScreen}, false}, // on a screen no longer there
        {{2000, 500}, {560, 385}, {kScreen, second}, true},
    };
    // EXPECT_EQ lets the loop go on after a failed row, and the position printed with it tells
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(ui::IsOnSomeScreen({c.position, c.size, false}, c.screens), c.onScreen)
            << c.position.x() << "," << c.position.y();
}

class WindowMemoryRestart : public testing::Test {
protected:
    // Each call opens a new QSettings on the one file in dir, which is how a later start sees what
    // an earlier one stored and the user's own settings stay out of it.
    std::unique_ptr<QSettings> settings() const {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("vintra-soft.conf")),
                                           QSettings::IniFormat);
    }

    // One start of the program: the window made at its specified place, then
    // put where it was left.
    struct Start {
        explicit Start(const WindowMemoryRestart& test)
            : form(nullptr, kScreen.size()), memory(form, test.settings(), {kScreen}) {}
        ui::TMainForm form;
        // Must stay declared after form: it is built on a form that already exists and is
        // destroyed before it.
        ui::TWindowMemory memory;
    };

    // GoogleTest makes a new fixture for each test, so every test begins with an empty directory,
    // shared only by the starts within it.
    QTemporaryDir dir;
};

TEST_F(WindowMemoryRestart, theFirstStartUsesTheSpecifiedPlace) {
    Start first(*this);
    EXPECT_FALSE(first.memory.Restored());
    EXPECT_EQ(first.form.pos(), ui::TMainForm::kDesignedPosition);
    EXPECT_EQ(first.form.size(), ui::TMainForm::kDesignedSize);
}

TEST_F(WindowMemoryRestart, theWindowComesBackWhereItWasLeft) {
    {
        Start first(*this);
        first.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.form));
        first.form.move(100, 60);
        first.form.resize(900, 600);
        // Delivers the pending move and resize events before the block ends and destroys the
        // window.
        QCoreApplication::processEvents();
    }
    Start second(*this);
    EXPECT_TRUE(second.memory.Restored());
    EXPECT_EQ(second.form.pos(), QPoint(100, 60));
    EXPECT_EQ(second.form.size(), QSize(900, 600));
    EXPECT_FALSE(second.form.windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowMemoryRestart, aMaximisedWindowComesBackMaximisedAndKeepsItsNormalPlace) {
    {
        Start first(*this);
        first.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.form));
        first.form.move(120, 80);
        first.form.resize(700, 450);
        // The normal place has to settle before the window is maximised, since that is the place
        // expected back at the end.
        QCoreApplication::processEvents();
        first.form.showMaximized();
        QCoreApplication::processEvents();
    }
    Start second(*this);
    EXPECT_TRUE(second.form.windowState().testFlag(Qt::WindowMaximized));
    second.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second.form));
    // Leaving the maximised state is what brings out the normal place underneath, 700 by 450 at
    // (120, 80).
    second.form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(second.form.pos(), QPoint(120, 80));
    EXPECT_EQ(second.form.size(), QSize(700, 450));
}

TEST_F(WindowMemoryRestart, aPlaceOffEveryScreenGivesTheSpecifiedPlace) {
    {
        // The inner block destroys the QSettings, which writes its pending changes, before the
        // start reads the file.
        auto s = settings();
        // Saved as maximised on purpose: when the place is refused, the maximised state must be
        // dropped with it.
        ui::SaveWindowPlace(*s, {QPoint(3000, 2000), QSize(900, 600), true});
    }
    Start start(*this);
    EXPECT_FALSE(start.memory.Restored());
    EXPECT_EQ(start.form.pos(), ui::TMainForm::kDesignedPosition);
    EXPECT_EQ(start.form.size(), ui::TMainForm::kDesignedSize);
    EXPECT_FALSE(start.form.windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowMemoryRestart, unreadableSettingsGiveTheSpecifiedPlace) {
    {
        auto s = settings();
        // Only this one key is written, with text that is no point, so the file holds no size
        // either.
        s->setValue(QStringLiteral("MainWindow/position"), QStringLiteral("nonsense"));
    }
    Start start(*this);
    EXPECT_FALSE(start.memory.Restored());
    EXPECT_EQ(start.form.pos(), ui::TMainForm::kDesignedPosition);
}

// The width between the report and the group and channel lists is dragged
// with the splitter and comes back so at the next start.
TEST_F(WindowMemoryRestart, theReportSplitterComesBackWhereItWasDragged) {
    int listsWidth = 0;
    {
        Start first(*this);
        first.form.resize(900, 600);
        first.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.form));
        QCoreApplication::processEvents();
        QSplitter* splitter = first.form.Splitter2;
        const int before = first.form.RepPageControl->width();
        // In a QSplitter handle(1) lies between the first and second widgets; handle(0) is always
        // hidden.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(60, 0));
        // Mouse positions are relative to the handle, which can itself move during the drag, so
        // the test asks for a minimum gain and not an exact one.
        QTest::mouseMove(handle, grip - QPoint(120, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(120, 0));
        QCoreApplication::processEvents();
        listsWidth = first.form.RepPageControl->width();
        // Shows that the drag took effect; without it, a width that never changed would also pass
        // the comparison after the restart.
        EXPECT_GE(listsWidth, before + 100);
    }
    Start second(*this);
    second.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second.form));
    QCoreApplication::processEvents();
    // The widths can be compared only if the window has the same size in both starts.
    EXPECT_EQ(second.form.size(), QSize(900, 600));
    EXPECT_EQ(second.form.RepPageControl->width(), listsWidth);
}

// "Oś czasu rzeczywistego", ticked in the chart's context menu, is ticked
// again at the next start.
TEST_F(WindowMemoryRestart, theRealTimeAxisChoiceComesBack) {
    {
        Start first(*this);
        // The option must start unticked, or the tick found at the second start would prove
        // nothing.
        EXPECT_FALSE(first.form.ShowDataChart->RealTimeAxisAction()->isChecked());
        first.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.form));
        first.form.ShowDataPageControl->setCurrentWidget(first.form.ShowGraphSheet);
        first.form.SendMessage(ui::kMsgReportState, ui::kReportChartReady);
        QCoreApplication::processEvents();
        charting::TReportChart* chart = first.form.ShowDataChart;
        // A click aimed at a hidden chart would land on another widget, so the test stops here if
        // the chart is not showing.
        ASSERT_TRUE(chart->isVisible());
        // Through the window, as the desktop delivers it: the right button
        // then also asks for the context menu.
        QTest::mouseClick(first.form.windowHandle(), Qt::RightButton, {},
                          chart->mapTo(&first.form, chart->rect().center()));
        // Null when no popup is open or the popup is not a QMenu; the assertion below ends the
        // test before the menu is used.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* item = chart->RealTimeAxisAction();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_TRUE(item->isChecked());
    }
    Start second(*this);
    // Read without showing the window, so the choice must already be restored once Start is built.
    EXPECT_TRUE(second.form.ShowDataChart->RealTimeAxisAction()->isChecked());
}
