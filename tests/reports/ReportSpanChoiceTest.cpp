// The span's quick choices, the dates the archive holds for the chosen group
// or channel, and what the page remembers of the span and the choice from
// one start of the program to the next.
#include "ReportFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

std::string shown(TDateTime t) {
    return FormatDateTime(t);
}

// Opens "Okres…" with a click and clicks the entry with this text.
void choose(QComboBox& combo, const QString& entry) {
    QTest::mouseClick(&combo, Qt::LeftButton);
    QAbstractItemView* list = combo.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    // A list that has just opened takes no release (so that a press on the
    // field can be dragged onto an entry): the user's click comes later.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const int row = combo.findText(entry);
    ASSERT_GE(row, 0) << entry.toStdString();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
}

void clickItem(QTreeWidget& tree, QTreeWidgetItem* item) {
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
}

void clickTab(QTabWidget& tabs, QWidget* page) {
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {},
                      tabs.tabBar()->tabRect(tabs.indexOf(page)).center());
}

} // namespace

class ReportSpanChoice : public ReportTest {
protected:
    // The page anew on the fixture's window, as at a start.
    void restartPage() {
        detachPage();
        page.reset();
        page = std::make_unique<TRaportUI>(&config, generator.get(), &form, [this] { return now; });
        logger.page = page.get();
        form.SetReportPage(page.get());
        form.SetReportModes(page->ReportModes());
        form.SetPrinting(page->Printing());
        page->RefreshChannelList();
        page->RefreshGroupTree();
    }
    void detachPage() {
        form.SetReportPage(nullptr);
        form.SetReportModes(nullptr);
        form.SetPrinting(nullptr);
        logger.page = nullptr;
    }
    void showForm() {
        form.resize(ui::TMainForm::kDesignedSize);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    std::string span() const { return shown(page->SpanStart()) + " .. " + shown(page->SpanEnd()); }
};

TEST_F(ReportSpanChoice, quickChoicesEndAtTheClocksNow) {
    const struct {
        QDateTime now;
        const char* choice;
        const char* expected;
    } cases[] = {
        {{{2027, 1, 3}, {10, 20, 30, 999}},
         "Ostatnia doba",
         "2027-01-02 10:20:30 .. 2027-01-03 10:20:30"},
        {{{2027, 1, 3}, {10, 20, 30}},
         "Ostatni tydzień",
         "2026-12-27 10:20:30 .. 2027-01-03 10:20:30"},
        {{{2027, 1, 3}, {10, 20, 30}},
         "Ostatni miesiąc",
         "2026-12-03 10:20:30 .. 2027-01-03 10:20:30"},
        {{{2024, 3, 31}, {23, 59, 59}},
         "Ostatni miesiąc",
         "2024-02-29 23:59:59 .. 2024-03-31 23:59:59"},
        {{{2027, 1, 3}, {10, 20, 30}},
         "Bieżący miesiąc",
         "2027-01-01 00:00:00 .. 2027-01-03 10:20:30"},
        {{{2024, 2, 29}, {0, 0, 0}},
         "Bieżący miesiąc",
         "2024-02-01 00:00:00 .. 2024-02-29 00:00:00"},
    };
    showForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        now = c.now;
        choose(*form.RepSpanChoice, QString::fromUtf8(c.choice));
        EXPECT_EQ(span(), c.expected);
        // The field offers the list again.
        EXPECT_EQ(form.RepSpanChoice->currentIndex(), -1);
    }
    // "Odśwież" reports the chosen span.
    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    EXPECT_EQ(shown(page->TableFrom), "2024-02-01 00:00:00");
    EXPECT_EQ(shown(page->TableTo), "2024-02-29 00:00:00");

    // By keyboard: the field takes the focus and Down chooses the next entry.
    now = QDateTime(QDate(2027, 1, 3), QTime(10, 20, 30));
    form.RepSpanChoice->setFocus();
    QTest::keyClick(form.RepSpanChoice, Qt::Key_Down);
    EXPECT_EQ(span(), "2027-01-02 10:20:30 .. 2027-01-03 10:20:30");
    // The list opened with Alt+Down, an entry picked with the arrows and
    // taken with Enter.
    QTest::keyClick(form.RepSpanChoice, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = form.RepSpanChoice->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    const int week = form.RepSpanChoice->findText(QStringLiteral("Ostatni tydzień"));
    for (int key = 0; key < 10 && list->currentIndex().row() < week; ++key)
        QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), week);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
    EXPECT_EQ(span(), "2026-12-27 10:20:30 .. 2027-01-03 10:20:30");
    // It stands left of the dates, and Tab goes on to them.
    QTest::keyClick(form.RepSpanChoice, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.RepStartDate);
}

// The archive's dates follow the chosen group or channel; "Całe archiwum"
// spans them.
TEST_F(ReportSpanChoice, wholeArchiveSpansTheChosenChannelsDates) {
    store({row(at(2023, 12, 30, 8, 15), 0x1, {10}), row(at(2024, 1, 5, 6, 0), 0x3, {1, 2}),
           row(at(2024, 2, 10, 18, 45, 30), 0x1, {20})});
    group("Kotłownia", {0});
    group("Pompy", {1});
    group("Puste", {7});
    page->RefreshGroupTree();
    page->RefreshChannelList();
    showForm();
    QLabel& dates = *form.RepArchiveSpan;
    EXPECT_TRUE(dates.text().isEmpty()); // nothing chosen yet

    QTreeWidget& tree = *form.RepGrpTree;
    const auto held = [&](QTreeWidgetItem* node, const QString& expected) {
        clickItem(tree, node);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dates.text() == expected; }, 5000))
            << dates.text().toStdString();
    };
    held(tree.topLevelItem(0), QStringLiteral("W archiwum: 2023-12-30 – 2024-02-10"));
    EXPECT_TRUE(dates.toolTip().contains(QStringLiteral("2024-02-10 18:45:30")));
    held(tree.topLevelItem(1), QStringLiteral("W archiwum: 2024-01-05 – 2024-01-05"));
    held(tree.topLevelItem(2), QStringLiteral("W archiwum: brak pomiarów"));
    // "Całe archiwum" of a group without readings leaves the span.
    const std::string before = span();
    choose(*form.RepSpanChoice, QStringLiteral("Całe archiwum"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->HeldSpanPending(); }, 5000));
    EXPECT_EQ(span(), before);

    clickItem(tree, tree.topLevelItem(0));
    choose(*form.RepSpanChoice, QStringLiteral("Całe archiwum"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return span() == "2023-12-30 08:15:00 .. 2024-02-10 18:45:30"; }, 5000))
        << span();

    // A channel on "Kanały".
    clickTab(*form.RepPageControl, form.RepInUnitsTabSheet);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dates.text().isEmpty(); }, 5000));
    clickItem(*form.RepInUnitList, form.RepInUnitList->topLevelItem(1));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dates.text() == QStringLiteral("W archiwum: 2024-01-05 – 2024-01-05"); },
        5000))
        << dates.text().toStdString();
}

// Two starts of the program over one settings file: the second opens with
// the span, the page ("Grupy" or "Kanały") and the group or channel the
// first was left with.
TEST_F(ReportSpanChoice, spanAndChoiceAreRememberedAcrossARestart) {
    const QString file = QString::fromStdString(dir.file("config/vintra-soft/vintra-soft.conf"));
    const auto memory = [&] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
    store({row(at(2024, 1, 5, 6, 0), 0x3, {1, 2})});
    group("Kotłownia", {0});
    group("Pompy", {1});
    form.SetUserMemory(memory());
    now = QDateTime(QDate(2027, 1, 3), QTime(10, 20, 30));
    restartPage();
    showForm();
    // Nothing remembered yet: now..now, nothing chosen.
    EXPECT_EQ(span(), "2027-01-03 10:20:30 .. 2027-01-03 10:20:30");
    EXPECT_EQ(page->TableGroup, nullptr);

    clickItem(*form.RepGrpTree, form.RepGrpTree->topLevelItem(1));
    choose(*form.RepSpanChoice, QStringLiteral("Ostatni tydzień"));
    // The start's day typed over by the user: "30" (with the caret at the
    // day) is remembered as well.
    form.RepStartDate->setFocus();
    form.RepStartDate->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(form.RepStartDate, QStringLiteral("30"));
    QTest::keyClick(form.RepStartDate, Qt::Key_Tab);
    const std::string chosen = span();
    EXPECT_EQ(chosen, "2026-12-30 10:20:30 .. 2027-01-03 10:20:30");

    // The next start, a day later: a new window and page over the same file.
    form.hide();
    ui::TMainForm second;
    second.SetUserMemory(memory());
    {
        ReportLogger secondLogger;
        TReportThr secondGenerator(&second);
        now = QDateTime(QDate(2027, 1, 4), QTime(8, 0));
        TRaportUI secondPage(&config, &secondGenerator, &second, [this] { return now; });
        second.SetReportPage(&secondPage);
        second.SetReportModes(secondPage.ReportModes());
        secondPage.RefreshChannelList();
        secondPage.RefreshGroupTree();
        EXPECT_EQ(shown(secondPage.SpanStart()) + " .. " + shown(secondPage.SpanEnd()), chosen);
        EXPECT_EQ(secondPage.TableGroup, config.Groups->List[1].get());
        EXPECT_EQ(secondPage.ChartGroup, config.Groups->List[1].get());
        EXPECT_EQ(second.RepGrpTree->currentItem(), second.RepGrpTree->topLevelItem(1));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return second.RepArchiveSpan->text() ==
                       QStringLiteral("W archiwum: 2024-01-05 – 2024-01-05");
            },
            5000));

        // This time the user reports a channel.
        second.resize(ui::TMainForm::kDesignedSize);
        second.show();
        QApplication::setActiveWindow(&second);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
        clickTab(*second.RepPageControl, second.RepInUnitsTabSheet);
        clickItem(*second.RepInUnitList, second.RepInUnitList->topLevelItem(2));
        EXPECT_EQ(secondPage.TableMode, 1);
        EXPECT_EQ(secondPage.TableChannel, &channel(2));
        secondGenerator.Terminate();
        EXPECT_TRUE(secondGenerator.WaitFor(kWait));
        second.SetReportPage(nullptr);
        second.SetReportModes(nullptr);
    }

    // The third start shows "Kanały" with that channel chosen.
    detachPage();
    page.reset();
    ui::TMainForm third;
    third.SetUserMemory(memory());
    TReportThr thirdGenerator(&third);
    TRaportUI thirdPage(&config, &thirdGenerator, &third, [this] { return now; });
    third.SetReportModes(thirdPage.ReportModes());
    thirdPage.RefreshChannelList();
    thirdPage.RefreshGroupTree();
    EXPECT_EQ(third.RepPageControl->currentWidget(), third.RepInUnitsTabSheet);
    EXPECT_EQ(thirdPage.TableMode, 1);
    EXPECT_EQ(thirdPage.ChartMode, 1);
    EXPECT_EQ(thirdPage.TableChannel, &channel(2));
    EXPECT_EQ(thirdPage.ChartChannel, &channel(2));
    EXPECT_EQ(third.RepInUnitList->currentItem(), third.RepInUnitList->topLevelItem(2));
    thirdGenerator.Terminate();
    EXPECT_TRUE(thirdGenerator.WaitFor(kWait));
    third.SetReportModes(nullptr);
    restartPage(); // the fixture's tear-down wants a page
}
