// The main window by keyboard alone: Tab leaves the report grid, the page
// tabs and ">>"/"<<" have mnemonics that move the focus, the focus shows from
// the start, and the date editors take the month's number.
#include "RecordingClient.h"

#include "ui/EmiGridData.h"
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"
#include "ui/MainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class MainFormKeys : public testing::Test {
protected:
    void SetUp() override {
        ConnectEverySeam(form, client);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // A shown table of two channels and 200 rows.
    void showTable() {
        ui::TEmiGridData data;
        data.SetColCount(3);
        data.SetRowCount(201);
        data.FixedRows = 1;
        data.SetCell(0, 0, "Data Pomiaru");
        for (int r = 1; r <= 200; ++r) {
            data.SetCell(0, r,
                         QStringLiteral("2024-01-01 00:%1:00").arg(r % 60, 2, 10, QChar('0')));
            data.SetCell(1, r, "1 [mA]");
            data.SetCell(2, r, "2 [mA]");
        }
        form.ShowDataGrid->SetGridData(std::move(data));
        form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
        QCoreApplication::processEvents();
    }

    void clickCell(int col, int row) {
        auto* grid = form.ShowDataGrid;
        const QRect rect = grid->visualRect(grid->GridModel().IndexOf(col, row));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static bool Within(const QWidget* w, const QWidget* ancestor) {
        return w != nullptr && (w == ancestor || ancestor->isAncestorOf(w));
    }

    ui::TMainForm form{nullptr, QSize(1920, 1080)};
    RecordingClient client;
};

TEST_F(MainFormKeys, somethingHasAVisibleFocusWhenTheWindowOpens) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->window(), &form);
    // Qt draws the focus frame only once the window has seen a keyboard
    // focus change.
    EXPECT_TRUE(form.testAttribute(Qt::WA_KeyboardFocusChange));
}

TEST_F(MainFormKeys, tabAndShiftTabLeaveTheReportGridArrowsWalkIt) {
    showTable();
    auto* grid = form.ShowDataGrid;
    struct Case {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case leaving[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab", Qt::Key_Tab, Qt::ShiftModifier},
        {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const Case& c : leaving) {
        clickCell(1, 5);
        ASSERT_TRUE(grid->hasFocus()) << c.keys;
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_FALSE(Within(QApplication::focusWidget(), grid)) << c.keys;
        EXPECT_EQ(QApplication::focusWidget()->window(), &form) << c.keys;
    }

    // Arrows and Page keys walk the cells and keep the focus.
    clickCell(1, 5);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), grid->GridModel().IndexOf(1, 6));
    QTest::keyClick(grid, Qt::Key_PageDown);
    EXPECT_GT(grid->currentIndex().row(), grid->GridModel().IndexOf(1, 7).row());
    EXPECT_TRUE(grid->hasFocus());

    // Out of the grid backwards and on to the chart's tab.
    clickCell(1, 5);
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ShiftModifier);
    QWidget* bar = QApplication::focusWidget();
    ASSERT_EQ(bar, form.ShowDataPageControl->tabBar());
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(form.ShowDataPageControl->currentWidget(), form.ShowGraphSheet);
}

TEST_F(MainFormKeys, pageMnemonicsSwitchThePageAndMoveTheFocusIntoIt) {
    // Nested pages first reach their own page control.
    const std::vector<std::tuple<char, QTabWidget*, QWidget*>> steps = {
        {'k', form.MainPageControl, form.Konfiguracja},
        {'g', form.PageControl1, form.Grupy},
        {'e', form.PageControl1, form.Urzadzenia},
        {'i', form.MainPageControl, form.InfoSheet},
        {'a', form.MainPageControl, form.ShowDataSheet},
        {'w', form.ShowDataPageControl, form.ShowGraphSheet},
        {'t', form.ShowDataPageControl, form.ShowTableSheet},
        {'n', form.RepPageControl, form.RepInUnitsTabSheet},
        {'g', form.RepPageControl, form.RepGroupTabSheet},
    };
    for (const auto& [letter, tabs, page] : steps) {
        QTest::keyClick(QApplication::focusWidget(), letter, Qt::AltModifier);
        EXPECT_EQ(tabs->currentWidget(), page) << "Alt+" << letter;
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "Alt+" << letter;
        // Into the page, or onto its tabs when it has nothing to focus.
        EXPECT_TRUE(Within(focus, page) || focus == tabs->tabBar())
            << "Alt+" << letter << ": " << focus->objectName().toStdString();
    }
    // A page with controls gets the focus on its first one, not on tabs.
    QTest::keyClick(QApplication::focusWidget(), 'k', Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), 'g', Qt::AltModifier);
    EXPECT_TRUE(Within(QApplication::focusWidget(), form.Grupy));
    EXPECT_EQ(qobject_cast<QTabBar*>(QApplication::focusWidget()), nullptr);
}

TEST_F(MainFormKeys, channelButtonsHaveMnemonicsAndKeepTheirNames) {
    QTest::keyClick(QApplication::focusWidget(), 'k', Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), 'g', Qt::AltModifier);
    client.clear();
    QTest::keyClick(QApplication::focusWidget(), '>', Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), '<', Qt::AltModifier);
    QCoreApplication::processEvents();
    QTest::qWait(200); // the buttons' click animation
    const auto calls = client.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AddChannels"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RemoveChannel"), calls.end());
    // Drawn and read out as before.
    EXPECT_EQ(form.AddToGroup->text().remove('&'), ">>");
    EXPECT_EQ(form.DelFromChart->text().remove('&'), "<<");
}

TEST_F(MainFormKeys, theMonthFieldTakesTheMonthsNumber) {
    QDateEdit* edit = form.RepStartDate;
    edit->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    edit->setDate(QDate(2024, 3, 31));
    struct Case {
        const char* typed;
        QDate expected;
    };
    const Case cases[] = {
        {"12", QDate(2024, 12, 31)}, {"2", QDate(2024, 2, 29)},   {"03", QDate(2024, 3, 29)},
        {"1", QDate(2024, 1, 29)},   {"11", QDate(2024, 11, 29)},
    };
    // Into the field's day, then Tab to its month, as a user does.
    const auto toMonth = [edit] {
        auto* line = edit->findChild<QLineEdit*>();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
        QTest::keyClick(edit, Qt::Key_Tab);
    };
    for (const Case& c : cases) {
        toMonth();
        ASSERT_EQ(edit->currentSection(), QDateTimeEdit::MonthSection) << c.typed;
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->date(), c.expected) << c.typed;
        QTest::keyClick(edit, Qt::Key_Escape); // ends a number, as any other key
    }
    // The Polish name is still taken.
    edit->setDate(QDate(2024, 5, 10));
    toMonth();
    QTest::keyClicks(edit, "grudnia");
    EXPECT_EQ(edit->date().month(), 12);
}

} // namespace
