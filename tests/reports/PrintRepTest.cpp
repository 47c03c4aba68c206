// Text export compared byte for byte, table and chart printed to PDF files.
#include "ReportFixture.h"

#include "charting/ReportChart.h"
#include "reports/PrintRep.h"
#include "reports/TableTextExport.h"
#include "support/Mnemonic.h"
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"
#include "ui/ScriptedDialogService.h"

#include <QApplication>
#include <QHeaderView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

// Minutes count on from midnight and may exceed 59: minute(98) is 01:38 and minute(120) is 02:00,
// which the page header and last-row checks rely on.
TDateTime minute(int m) {
    return at(2024, 1, 1, 0, m);
}

// The text of a PDF, page by page (pdftotext ends every page with a form feed).
QStringList pdfPages(const std::string& path) {
    // The "-" argument sends the text to standard output, and -layout keeps table columns side by
    // side on a line, so a row or the header span can be matched as one line.
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QString::fromStdString(path), QStringLiteral("-")});
    // A tool that can't be started or takes over a minute gives an empty list, so the callers'
    // page count checks fail instead of the test hanging.
    if (!p.waitForFinished(60000))
        return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // Splitting "A\fB\f" leaves an empty piece after the last form feed. Dropping blank pieces
    // from the end makes the list size the page count, which also means that a blank last page
    // isn't counted.
    while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.pop_back();
    return pages;
}

// The result of the wait is ignored: if the tool gives no output the string is empty, and every
// pattern looked for in it then fails to match.
QString pdfInfo(const std::string& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QString::fromStdString(path)});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Sets an environment variable while it lives, then restores the old value.
class ScopedEnv {
public:
    // The old state is read in the initialiser list, before the body overwrites the variable. Only
    // the pointer to the name is kept, so the name must outlive the object; the callers pass
    // string literals.
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        // qgetenv gives an empty array both for an unset and for an empty variable. The flag tells
        // them apart, so a variable that wasn't there is removed again rather than left behind
        // empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Fixture that answers dialogs from a script and sends printouts to a PDF in the test's directory.
// A test queues its answers before it triggers an export or print, then inspects the dialogs shown
// and the file written.
class PrintRep : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // The hook reads pdf and pageSize when it is called, not here, so a test can still choose
        // a page size after SetUp, as long as it does so before printing.
        page->PrintRep().PrinterSetup = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            // With no size set, the printer keeps the page size it came with.
            if (pageSize)
                printer.setPageSize(*pageSize);
        };
    }

    ui::ScriptedDialogService dialogs;
    // Declared after dialogs because it holds a reference to it; members are destroyed in reverse
    // order, so the scope ends while the scripted service still exists.
    ui::ScopedDialogService scoped{dialogs};
    std::string pdf = dir.file("report.pdf");
    std::optional<QPageSize> pageSize;
};

// Channel names with a Polish letter, a tab and a line break, plus a negative value, go through
// the export, so encoding, separators and number format all count in the byte comparison.
TEST_F(PrintRep, textFileMatchesTheExpectedBytes) {
    channel(0).Name = "Ciśnienie";
    channel(0).PhUnit = "bar";
    channel(1).Name = "B\tx\ny"; // a tab and a line break inside a name
    store({row(minute(0), 0x3, {125, 7}, 0x0002), row(minute(1), 0x3, {-30, 1})});
    page->TableGroup = group("G", {0, 1});
    table(minute(0), minute(10));

    // The answer has no extension, yet the result is read from raport.txt: the export has to add
    // ".txt" itself.
    dialogs.QueueFileName(QString::fromStdString(dir.file("raport")));
    form.ToFileBtnClick();
    const auto shown = dialogs.shown();
    // One dialog only: the file question, with no error message after it.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].file.Filter, QStringLiteral("Plik raportu tekstowego (*.txt)"));
    const std::string written = readFile(dir.file("raport.txt"));
    const std::string expected = readFile(VS_REPORTS_TEST_DATA "/report-export.txt");
    // An empty reference would compare equal to an empty export and prove nothing, so it is ruled
    // out first.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(written, expected);
}

TEST_F(PrintRep, cancelledDialogsWriteNothing) {
    page->TableGroup = group("G", {0});
    table(minute(0), minute(10));
    form.ToFileBtnClick(); // the file dialog is cancelled
    dialogs.QueuePrintAccepted(false);
    page->PrintRep().PrintTable();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The two entries are the file dialog and the print dialog; a cancel must not bring up a
    // further message.
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(PrintRep, unwritableFileIsReported) {
    page->TableGroup = group("G", {0});
    table(minute(0), minute(10));
    // The parent directory doesn't exist, so the file can't be opened for writing. Entry 0 is then
    // the file dialog and entry 1 the error message.
    dialogs.QueueFileName(QString::fromStdString(dir.file("no-such-dir/raport.txt")));
    form.ToFileBtnClick();
    const auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, ui::ScriptedDialogService::Kind::Message);
    EXPECT_EQ(shown[1].message.Icon, ui::MsgIcon::Error);
}

// Runs one form through a chain of file dialogs. The steps share the remembered folder and the
// directories on disk, so their order matters: each expected start folder follows from what the
// earlier steps wrote or removed.
TEST_F(PrintRep, toFileStartsInTheDocumentsFolderThenInTheLastFolderWritten) {
    page->TableGroup = group("G", {0});
    table(minute(0), minute(10));
    const std::string home = dir.file("dom");
    const std::string documents = home + "/Dokumenty";
    const std::string other = dir.file("inne");
    for (const std::string& d : {documents, other, dir.file("config")})
        std::filesystem::create_directories(d);
    // The documents folder as the desktop's xdg-user-dirs names it.
    writeFile(dir.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n");
    // Both variables point into the test's directory, so the user's real home and desktop settings
    // neither affect the result nor get touched. They are restored when the test ends.
    const ScopedEnv homeEnv("HOME", home);
    const ScopedEnv configEnv("XDG_CONFIG_HOME", dir.file("config"));
    form.show();

    // What the user answers in the file dialog, and where it should open.
    const struct {
        const char* step;
        std::optional<std::string> answer;
        std::string startsIn;
        std::function<void()> before;
    } steps[] = {
        {"first time, cancelled", std::nullopt, documents, {}},
        {"a file in another folder", other + "/raport.txt", documents, {}},
        {"after a file was written", std::nullopt, other, {}},
        {"a file that cannot be written", dir.file("brak/raport.txt"), other, {}},
        {"a failed write is not remembered", std::nullopt, other, {}},
        {"the folder was removed", std::nullopt, documents,
         [&] { std::filesystem::remove_all(other); }},
        {"no documents folder", std::nullopt, home,
         [&] { std::filesystem::remove_all(documents); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.before)
            s.before();
        // Entries pile up over the steps, and the failed write adds a message after its file
        // dialog. Counting before the click finds this step's file dialog whatever came earlier.
        const std::size_t before = dialogs.shown().size();
        dialogs.QueueFileName(s.answer ? std::optional(QString::fromStdString(*s.answer))
                                       : std::nullopt);
        // The button must be usable in every round, including the one after a failed write.
        ASSERT_TRUE(form.ToFileBtn->isEnabled());
        QTest::mouseClick(form.ToFileBtn, Qt::LeftButton);
        const auto shown = dialogs.shown();
        ASSERT_GT(shown.size(), before);
        EXPECT_EQ(shown[before].kind, ui::ScriptedDialogService::Kind::SaveFile);
        EXPECT_EQ(shown[before].file.Directory, QString::fromStdString(s.startsIn));
    }
    // The failed write must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.file("brak")));
}

// Checks the name rules on pairs of input and result. Runs of blanks and unsuitable characters
// become one underscore, none is left at the ends, and a name with nothing left becomes "raport".
TEST(ExportFileName, namesTheReportAndItsSpanAndStaysInItsFolder) {
    const TDateTime jan1 = at(2024, 1, 1, 8, 0);
    const TDateTime jan1Evening = at(2024, 1, 1, 20, 30);
    const TDateTime jan31 = at(2024, 1, 31, 23, 59);
    const struct {
        std::optional<std::string> name;
        TDateTime from, to;
        const char* expected;
    } cases[] = {
        {"Kotłownia", jan1, jan31, "Kotłownia_2024-01-01_2024-01-31.txt"},
        {"Kotłownia", jan1, jan1Evening, "Kotłownia_2024-01-01.txt"},
        {"Piec 2 / strona: północ", jan1, jan31, "Piec_2_strona_północ_2024-01-01_2024-01-31.txt"},
        {"../../etc/passwd", jan1, jan31, "etc_passwd_2024-01-01_2024-01-31.txt"},
        {"a\tb\nc*?<>|\"\\", jan1, jan1, "a_b_c_2024-01-01.txt"},
        {"..", jan1, jan1, "raport_2024-01-01.txt"},
        {std::nullopt, jan1, jan31, "raport_2024-01-01_2024-01-31.txt"},
        {"", jan1, jan31, "raport_2024-01-01_2024-01-31.txt"},
    };
    for (const auto& c : cases) {
        const QString name = reports::ExportFileName(c.name, c.from, c.to);
        EXPECT_EQ(name.toStdString(), c.expected) << c.name.value_or("(none)");
        // These two hold for each case whatever its expected text: no slash means the name can't
        // lead to another directory, and no leading dot means it is neither ".." nor a hidden
        // file.
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
    }
}

// "Do pliku" proposes a name of the report and its span, says in the status
// bar where it wrote, and the next start of the program opens the dialog in
// that folder again (two windows over one settings file).
TEST_F(PrintRep, toFileProposesANameSaysWhereItWroteAndRemembersTheFolder) {
    const std::string settingsFile = dir.file("config/vintra-soft.conf");
    // Each call makes a separate QSettings on the same file. Qt lets such objects in one process
    // see each other's changes at once, so the second window finds the folder although the first
    // is still open.
    const auto memory = [&] {
        return std::make_unique<QSettings>(QString::fromStdString(settingsFile),
                                           QSettings::IniFormat);
    };
    form.SetUserMemory(memory());
    store({row(minute(0), 0x1, {10})});
    page->TableGroup = group("Kotłownia / strona 2", {0});
    // The only row is at midnight on 1 January, but the span asked for ends on the 31st. The
    // proposed name must follow the span, not the rows found.
    table(minute(0), at(2024, 1, 31, 12, 0));
    const std::string folder = dir.file("raporty");
    std::filesystem::create_directories(folder);

    // The user picks a name other than the proposed one, so the status text below can only be
    // right if it shows the file really written.
    const QString written = QString::fromStdString(folder + "/wybrany.txt");
    dialogs.QueueFileName(written);
    QTest::mouseClick(form.ToFileBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].file.FileName,
              QStringLiteral("Kotłownia_strona_2_2024-01-01_2024-01-31.txt"));
    ASSERT_TRUE(std::filesystem::exists(written.toStdString()));
    EXPECT_EQ(form.StatusText(0), QStringLiteral("Raport"));
    EXPECT_EQ(form.StatusText(1), QStringLiteral("Zapisano raport w pliku ") + written);

    // The program started again: a new window and page over the same file.
    ui::TMainForm again;
    again.SetUserMemory(memory());
    TReportThr generator2(&again);
    TRaportUI page2(&config, &generator2, &again);
    again.SetPrinting(page2.Printing());
    // The second generator has to be idle before the page's fields are set, and again after the
    // request, so that the table is complete when the button is clicked.
    ASSERT_TRUE(generator2.WaitForIdle(kWait));
    page2.TableGroup = page->TableGroup;
    // The span is ten minutes here, so the same group now gets a name with one date.
    page2.TableFrom = minute(0);
    page2.TableTo = minute(10);
    page2.RequestTable();
    ASSERT_TRUE(generator2.WaitForIdle(kWait));
    // Cancelling is enough, since the dialog's folder and proposed name are recorded whatever the
    // answer.
    dialogs.QueueFileName(std::nullopt);
    QTest::mouseClick(again.ToFileBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].file.Directory, QString::fromStdString(folder));
    EXPECT_EQ(dialogs.shown()[1].file.FileName,
              QStringLiteral("Kotłownia_strona_2_2024-01-01.txt"));
    // The generator is stopped and waited for while page2 and the window still exist; they are
    // destroyed only at the end of the test.
    generator2.Terminate();
    EXPECT_TRUE(generator2.WaitFor(kWait));
}

TEST_F(PrintRep, tableOfHundredRowsPrintsThreePagesWithHeaders) {
    std::vector<TDBMeasRec> rows;
    // Row m carries the raw value m, so the last one holds 98, shown as "9,8" with a decimal
    // comma, at 01:38. Finding both on the third page shows that the print reached the end.
    for (int m = 0; m < 99; ++m)
        rows.push_back(row(minute(m), 0x3, {static_cast<std::int16_t>(m), 1}));
    store(rows);
    page->TableGroup = group("Kotłownia", {0, 1});
    table(minute(0), minute(120));
    // 99 data rows and the header row.
    ASSERT_EQ(form.ShowDataGrid->RowCount(), 100);

    // A page that holds about forty rows below its header.
    pageSize = QPageSize(QSizeF(8.27, 9.2), QPageSize::Inch, QStringLiteral("test"));
    dialogs.QueuePrintAccepted(true);
    form.PrintRepBtnClick();
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3) << pages.join(QStringLiteral("\n----\n")).toStdString();
    for (const QString& text : pages) {
        EXPECT_TRUE(text.contains(QStringLiteral("Tabela raportowa grupy: \"Kotłownia\"")));
        // (pdftotext joins the two blanks before "Do" into one.)
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("Od: 2024-01-01 00:00:00 +Do: 2024-01-01 02:00:00"))));
        EXPECT_TRUE(text.contains(QStringLiteral("Data Pomiaru")));
        EXPECT_TRUE(text.contains(QStringLiteral("K2")));
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("2024-01-01 00:00:00")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("2024-01-01 01:38:00")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("9,8")));
    // The columns fill the page: two channel columns of 100 pixels and the
    // time column of 150 share the printable width.
    const TPrintRep& rep = page->PrintRep();
    EXPECT_EQ(rep.ColumnWidths[1], rep.ColumnWidths[2]);
    // With widths in the ratio 150 to 100, two thirds of the time column equals a channel column.
    // The tolerance of one unit allows for rounding to whole numbers.
    EXPECT_NEAR(rep.ColumnWidths[0] * 2.0 / 3.0, rep.ColumnWidths[1], 1.0);
    EXPECT_TRUE(form.isEnabled());
}

// Every page's bottom margin says which page of how many it is and when it
// was printed (the page's clock); the PDF is titled as the printout.
TEST_F(PrintRep, everyPrintedPageIsNumberedAndDated) {
    // The print date lies two years after the data, so it can't be mistaken for a row's time or
    // the span in the header.
    now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
    std::vector<TDBMeasRec> rows;
    for (int m = 0; m < 99; ++m)
        rows.push_back(row(minute(m), 0x3, {static_cast<std::int16_t>(m), 1}));
    store(rows);
    page->TableGroup = group("Kotłownia", {0, 1});
    table(minute(0), minute(120));
    pageSize = QPageSize(QSizeF(8.27, 9.2), QPageSize::Inch, QStringLiteral("test"));
    dialogs.QueuePrintAccepted(true);
    QTest::mouseClick(form.PrintRepBtn, Qt::LeftButton);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3) << pages.join(QStringLiteral("\n----\n")).toStdString();
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Exactly one page number on each page; the next check then ties it to the page's
        // position.
        EXPECT_EQ(pages[n].count(QRegularExpression(QStringLiteral("Strona \\d+ z \\d+"))), 1);
        EXPECT_TRUE(pages[n].contains(QStringLiteral("Strona %1 z 3").arg(n + 1)))
            << pages[n].toStdString();
        EXPECT_TRUE(pages[n].contains(QStringLiteral("Data wydruku: 2026-03-14 09:26:53")));
        // The footer is the page's last line, below the rows.
        const QStringList lines = pages[n].trimmed().split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.back().contains(QStringLiteral("Strona"))) << lines.back().toStdString();
    }
    // The pattern ends in a line break, so a title with anything added after the group name fails.
    EXPECT_TRUE(pdfInfo(pdf).contains(
        QRegularExpression(QStringLiteral("Title:\\s+Tabela raportowa grupy: \"Kotłownia\"\n"))))
        << pdfInfo(pdf).toStdString();

    // The chart: one page, "Strona 1 z 1", titled as printed.
    page->ChartMode = 1;
    page->ChartChannel = &channel(0);
    chart(minute(0), minute(10));
    // The same button prints whichever sheet is current, so the graph sheet must be selected
    // before the click. The chart goes to the same PDF path, where one page replaces the table's
    // three.
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    dialogs.QueuePrintAccepted(true);
    QTest::mouseClick(form.PrintRepBtn, Qt::LeftButton);
    const QStringList chartPages = pdfPages(pdf);
    ASSERT_EQ(chartPages.size(), 1);
    EXPECT_TRUE(chartPages[0].contains(QStringLiteral("Strona 1 z 1")));
    EXPECT_TRUE(chartPages[0].contains(QStringLiteral("Data wydruku: 2026-03-14 09:26:53")));
    EXPECT_TRUE(pdfInfo(pdf).contains(
        QRegularExpression(QStringLiteral("Title:\\s+Wykres raportowy kanału: K1\n"))));
}

// Checks the page arithmetic without a printer. With height 900, a row at 860 ends at 890 and
// fits, while one at 880 would end at 910; hence (860 - 100) / 20 + 1 = 39 rows a page, and 99
// rows fill 39 + 39 + 21.
TEST(PrintRepLayout, tablePagesCountTheRowsEachPageHolds) {
    const struct {
        int rows, first, step, line, height, pages;
    } cases[] = {
        {0, 100, 20, 30, 1000, 1},
        {1, 100, 20, 30, 1000, 1},
        // Rows at 100, 120, ... 860: 39 per page.
        {39, 100, 20, 30, 900, 1},
        {40, 100, 20, 30, 900, 2},
        {99, 100, 20, 30, 900, 3},
        {5, 100, 20, 30, 100, 5}, // one row per page
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPrintRep::TablePageCount(c.rows, c.first, c.step, c.line, c.height), c.pages)
            << c.rows << " rows, page " << c.height;
}

TEST_F(PrintRep, tablePrintTakesTheColumnWidthsTheUserDragged) {
    store({row(minute(0), 0x3, {1, 2})});
    page->TableGroup = group("G", {0, 1});
    table(minute(0), minute(10));
    form.resize(900, 600);
    form.show();
    ui::TEmiStringGrid& grid = *form.ShowDataGrid;
    ASSERT_TRUE(grid.isVisible());
    QHeaderView& header = *grid.horizontalHeader();
    // The header section of the first channel's column (grid column 1).
    const int section = 1 - grid.GridModel().HeaderCols();
    const int before = header.sectionSize(section);

    // The user drags its right edge 150 pixels to the right.
    const int edge = header.sectionViewportPosition(section) + before - 1;
    const int y = header.height() / 2;
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header.viewport(), QPoint(edge + 75, y));
    QTest::mouseMove(header.viewport(), QPoint(edge + 150, y));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(edge + 150, y));
    // Stops here if the drag didn't take effect, as the comparison of proportions would then say
    // nothing about a dragged width.
    ASSERT_EQ(header.sectionSize(section), before + 150);

    dialogs.QueuePrintAccepted(true);
    QTest::mouseClick(form.PrintRepBtn, Qt::LeftButton);
    const TPrintRep& rep = page->PrintRep();
    // K2's printed width is the divisor below, so it must not be zero.
    ASSERT_GT(rep.ColumnWidths[2], 0);
    // The printed columns keep the proportions shown: K1 is now wider than K2
    // by the dragged amount.
    EXPECT_NEAR(static_cast<double>(rep.ColumnWidths[1]) / rep.ColumnWidths[2],
                static_cast<double>(before + 150) / header.sectionSize(section + 1), 0.05);
}

TEST_F(PrintRep, tablePrintCanBeCancelledFromItsProgressWindow) {
    std::vector<TDBMeasRec> rows;
    for (int m = 0; m < 99; ++m)
        rows.push_back(row(minute(m), 0x1, {static_cast<std::int16_t>(m)}));
    store(rows);
    page->TableGroup = group("Kotłownia", {0});
    table(minute(0), minute(120));
    pageSize = QPageSize(QSizeF(8.27, 9.2), QPageSize::Inch, QStringLiteral("test"));
    form.show();

    // The user presses "Anuluj" in the progress window as soon as it shows.
    bool cancelled = false;
    // The click on the print button returns only when the print is over, so the cancel has to come
    // from inside it. A timer with interval 0 fires whenever the print lets events be processed,
    // and looks for the progress window each time.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && w->isVisible())
                for (auto* button : progress->findChildren<QPushButton*>())
                    if (!cancelled && ShownText(*button) == QStringLiteral("Anuluj")) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        cancelled = true;
                        user.stop();
                    }
    });
    user.start(0);
    dialogs.QueuePrintAccepted(true);
    QTest::mouseClick(form.PrintRepBtn, Qt::LeftButton);
    // Also covers the case where the window never appeared, so that the timer can't fire during
    // the rest of the test.
    user.stop();
    ASSERT_TRUE(cancelled) << "no progress window with \"Anuluj\" during the print";
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Tabela raportowa grupy: \"Kotłownia\"")));
    // A full first page holds about forty rows and would include 00:30, so its absence shows that
    // the print stopped partway down the page. The page begun so far stays in the PDF.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("2024-01-01 00:30:00")));
    EXPECT_TRUE(form.isEnabled());

    // The next print runs to its end.
    dialogs.QueuePrintAccepted(true);
    // The timer is stopped, so nobody cancels this time. Three pages show that the earlier cancel
    // isn't carried over.
    QTest::mouseClick(form.PrintRepBtn, Qt::LeftButton);
    EXPECT_EQ(pdfPages(pdf).size(), 3);
}

TEST_F(PrintRep, chartPrintsLandscapeWithTitleAndSpanThenLooksAsBefore) {
    store({row(minute(0), 0x1, {10}), row(minute(1), 0x1, {20}), row(minute(2), 0x1, {15})});
    page->ChartMode = 1;
    page->ChartChannel = &channel(0);
    chart(minute(0), minute(10));
    charting::TReportChart& c = *form.ShowDataChart;
    // Taken before the print, to check afterwards that nothing added to the layout for paper is
    // left in the chart on screen.
    const int rows = c.plotLayout()->rowCount();

    dialogs.QueuePrintAccepted(true);
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    form.PrintRepBtnClick();
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Wykres raportowy kanału: K1")));
    EXPECT_TRUE(pages[0].contains(
        QRegularExpression(QStringLiteral("Od: 2024-01-01 00:00:00 +Do: 2024-01-01 00:10:00"))));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("K1 [mA]"))); // the legend
    const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
    // The tool reports width, then height; the page is landscape when the first is the larger.
    const auto match = size.match(pdfInfo(pdf));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GT(match.captured(1).toDouble(), match.captured(2).toDouble());

    EXPECT_EQ(c.plotLayout()->rowCount(), rows);
    // The legend's text was found in the PDF, yet on screen it must be hidden once the print is
    // done.
    EXPECT_FALSE(c.legend->visible());
}

// The printed chart chooses its time labels for the page's width, not the
// screen's: two days of minutes get more of them on paper than on the
// window's first-size chart.
TEST_F(PrintRep, printedTimeAxisIsLabelledForThePage) {
    charting::TReportChart& c = chartOfManyPositions();
    // A small chart has room for few time labels. If the print kept the screen's choice, the count
    // below would come out lower.
    c.resize(380, 220);
    c.replot();

    dialogs.QueuePrintAccepted(true);
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    form.PrintRepBtnClick();
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    // The span line names the first and the third day; the second appears
    // only in the axis's labels, every six hours on the page.
    EXPECT_EQ(pages[0].count(QStringLiteral("2024-01-02")), 4) << pages[0].toStdString();
}

TEST_F(PrintRep, withoutPrintersTheDialogStartsFromAPdfFile) {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    const QByteArray home = qgetenv("HOME");
    // The proposed PDF is expected in the home directory, so home is moved into the test's
    // directory for the print.
    qputenv("HOME", QByteArray::fromStdString(dir.path()));
    page->TableGroup = group("G", {0});
    table(minute(0), minute(10));
    // Without the fixture's hook, the output file is the one that the print itself sets up.
    page->PrintRep().PrinterSetup = nullptr;
    dialogs.QueuePrintAccepted(true);
    page->PrintRep().PrintTable();
    // Restored before the assertions, because a failed ASSERT leaves the test at once and would
    // skip it.
    qputenv("HOME", home);
    const QStringList pages = pdfPages(dir.file("raport.pdf"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Tabela raportowa grupy: \"G\"")));
}
