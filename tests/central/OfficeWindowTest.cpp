// The office window as an engineer uses it: choose the line on the server,
// pick a channel, "Odśwież": the table is the line's own, the chart is drawn,
// the window opens no port and changes nothing, and closing ends at once.
#include "OfficeFixture.h"
#include "app/Office.h"
#include "charting/ReportChart.h"
#include "config/MainDBParams.h"
#include "model/Groups.h"
#include "reports/RaportUI.h"
#include "reports/ReportBuild.h"
#include "reports/ReportThr.h"
#include "storage/ArchiveDates.h"
#include "storage/DBreadMan.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"

#include <QDateEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Inodes of the sockets this process holds.
std::set<std::string> ownSockets() {
    // Each entry of /proc/self/fd is a symbolic link whose target names what the descriptor refers
    // to; sockets read as "socket:[inode]".
    std::set<std::string> inodes;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // The error code overload keeps a descriptor that closed in the meantime from throwing:
        // the target is then empty and fails the prefix test below.
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        // The prefix "socket:[" is 8 characters and the closing bracket one more: "socket:[12345]"
        // has 14, so substr(8, 5) gives "12345".
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Sockets of this process listening on TCP or bound for UDP.
int openPorts() {
    // The kernel's tables list sockets of other processes too, so rows are matched to this process
    // by inode.
    const std::set<std::string> own = ownSockets();
    int ports = 0;
    for (const char* table :
         {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
            // Fields are split at white space; the queue pair and the timer pair are each joined
            // by a colon and so read as one word, which makes the inode the tenth.
            fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
                inode;
            // For TCP, state 0A is LISTEN, so an outgoing connection is not counted. UDP has no
            // such state, so a UDP socket of this process counts whatever its state.
            const bool tcp = std::string(table).find("tcp") != std::string::npos;
            if (own.count(inode) != 0 && (!tcp || state == "0A"))
                ++ports;
        }
    }
    return ports;
}

// Keyed by path and walked recursively, so comparing two maps shows files and directories that
// were added, removed or given a new modification time.
std::map<std::string, fs::file_time_type> fileTimes(const std::string& dir) {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        times[e.path().string()] = e.last_write_time();
    return times;
}

class OfficeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so no server is created, and googletest then leaves out the
        // test body. A failed ASSERT below has the same effect on the body.
        REQUIRE_POSTGRES();
        std::string error;
        ASSERT_TRUE(plant.Create(error)) << error;
        line.AddRecords(2000, at(2026, 1, 31, 12, 0), 3);
        plant.Send(line);
    }

    // Twelve hours across the end of January, so a report over this span needs records of two
    // months.
    void pickSpan(ui::TMainForm& form) {
        form.RepStartDate->setDate(QDate(2026, 1, 31));
        form.RepStartTime->setTime(QTime(20, 0));
        form.RepEndDate->setDate(QDate(2026, 2, 1));
        form.RepEndTime->setTime(QTime(8, 0));
    }

    CentralPlant plant;
    // The middle numbers, 4 and 8, add up to the 12 channels the tests expect in the list.
    TestInstallation line{{{3, 4, 1}, {17, 8, 2}}};
};

TEST_F(OfficeWindowTest, theLineChosenOnTheServerShowsItsOwnTableAndChart) {
    // Taken before the window exists, so the comparisons at the end cover connecting, opening,
    // both reports and the archive dates.
    const auto counts = plant.Counts();
    const auto times = fileTimes(line.dir.path());
    const auto cwdTimes = fileTimes(fs::current_path().string());

    // The form is declared before the office that is given it, so it is also destroyed after it.
    // The other tests keep this order.
    ui::TMainForm form;
    TOffice office(form, plant.Info("tablica"));
    std::string reason;
    ASSERT_TRUE(office.Connect(reason)) << reason;
    TOfficeChooser chooser(office.Installations());
    chooser.show();
    QTreeWidget& installations = *chooser.List();
    ASSERT_EQ(installations.topLevelItemCount(), 1);
    EXPECT_EQ(installations.topLevelItem(0)->text(0), QStringLiteral("Linia 1"));
    EXPECT_EQ(installations.topLevelItem(0)->text(1).size(), 36);
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates, so the click goes there and not to the tree widget itself.
    QTest::mouseClick(installations.viewport(), Qt::LeftButton, {},
                      installations.visualItemRect(installations.topLevelItem(0)).center());
    auto* open = chooser.findChild<QPushButton*>(QStringLiteral("OfficeOpen"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(chooser.result(), QDialog::Accepted);
    ASSERT_TRUE(chooser.Chosen());
    // The choice is an index into Installations(), and it may be dereferenced because the
    // assertion above showed that there is one.
    ASSERT_TRUE(office.Open(office.Installations()[*chooser.Chosen()], reason)) << reason;

    form.resize(900, 600);
    form.show();
    // Only the report page, with its channels: nothing to configure or download.
    EXPECT_EQ(form.MainPageControl->indexOf(form.Konfiguracja), -1);
    EXPECT_EQ(form.RepPageControl->indexOf(form.RepGroupTabSheet), -1);
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("Linia 1")));
    // isHidden asks whether the button itself was hidden; isVisible would also be false just
    // because the page holding it is not on screen.
    EXPECT_TRUE(form.OfficeBtn->isHidden());
    QTreeWidget& channels = *form.RepInUnitList;
    ASSERT_EQ(channels.topLevelItemCount(), 12);
    pickSpan(form);
    QTest::mouseClick(channels.viewport(), Qt::LeftButton, {},
                      channels.visualItemRect(channels.topLevelItem(6)).center());
    ASSERT_NE(office.ReportPage()->TableChannel, nullptr);
    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    // The report is made on its own thread, so its state and the grid are read after it has gone
    // idle, here and after each later refresh.
    ASSERT_TRUE(office.ReportThread()->WaitForIdle(30s));
    EXPECT_EQ(office.ReportThread()->ReportState.load(), TReportThr::kTableFinished);

    // The line's own table of the same channel and span, from its month files.
    TReportJob job = office.ReportPage()->JobOf(TReportKind::Table);
    // The same job is built again straight from the line's directory, without the server, so
    // channel, span and decimal point are equal and a difference can come just from the data's
    // path.
    TDBreadMan files(line.bases());
    reports::TArchiveSource local(files);
    const auto own = reports::BuildTable(local, job, {}, job.DecimalPoint);
    ASSERT_TRUE(own);
    const ui::TEmiGridData& shown = form.ShowDataGrid->GridData();
    ASSERT_EQ(shown.RowCount(), own->RowCount());
    // Keeps two empty tables from passing as equal. Twelve hours are 720 minutes, so more than 700
    // rows means about one row a minute.
    EXPECT_GT(shown.RowCount(), 700);
    for (int row = 0; row < own->RowCount(); ++row)
        for (int col = 0; col < own->ColCount(); ++col) {
            // ASSERT stops at the first differing cell and prints its column and row, instead of
            // reporting thousands of cells. The tag is compared as well as the text.
            ASSERT_EQ(shown.Cell(col, row), own->Cell(col, row)) << col << "," << row;
            ASSERT_EQ(shown.Tag(col, row), own->Tag(col, row)) << col << "," << row;
        }

    // The chart of the same channel.
    QTabBar& views = *form.ShowDataPageControl->tabBar();
    QTest::mouseClick(&views, Qt::LeftButton, {}, views.tabRect(1).center());
    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(office.ReportThread()->WaitForIdle(30s));
    EXPECT_EQ(office.ReportThread()->ReportState.load(), TReportThr::kChartFinished);
    // The chart names one point fewer than the table has rows: 721 rows would read "720 punktów".
    EXPECT_TRUE(form.ShowDataChart->accessibleDescription().contains(
        QStringLiteral("%1 punktów").arg(own->RowCount() - 1)))
        << form.ShowDataChart->accessibleDescription().toStdString();

    // "Całe archiwum" takes the dates the server holds, the line's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !office.ReportPage()->HeldSpanPending(); }, 30000));
    const auto held = archive::HeldSpan(line.bases(), job.ReaderIds());
    ASSERT_TRUE(held);
    EXPECT_EQ(office.ReportPage()->HeldSpan(), held);
    office.ReportPage()->ChooseSpan(TRaportUI::TSpanChoice::WholeArchive);
    // Choosing the whole archive may ask for the dates again, so the span is read after nothing is
    // pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !office.ReportPage()->HeldSpanPending(); }, 30000));
    EXPECT_EQ(office.ReportPage()->SpanStart(), held->First);
    EXPECT_EQ(office.ReportPage()->SpanEnd(), held->Last);

    // Checked while the office is still open. The test server is reached through a unix socket,
    // which these tables do not list.
    EXPECT_EQ(openPorts(), 0);
    EXPECT_EQ(plant.Counts(), counts);
    EXPECT_EQ(fileTimes(line.dir.path()), times);
    EXPECT_EQ(fileTimes(fs::current_path().string()), cwdTimes);

    bool closed = false;
    office.OnClosed = [&] { closed = true; };
    form.close();
    // No events are processed between close() and this check, so the callback has to run inside
    // close() itself.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.isVisible());
}

// The line's groups come with its channels: the office shows the groups tab
// with them, and a group's table from the server is the line's own table of
// that group (its members as the line's main database holds them).
TEST_F(OfficeWindowTest, theLinesGroupsAreShownAndAGroupsTableIsTheLinesOwn) {
    line.SetGroup(4, "Piec", {{2, 5}, {1, 0}, {2, 1}});
    line.SetGroup(7, "Hala", {{1, 3}});
    // SetUp sent the line before it had groups, so it is sent again. The names are not in
    // alphabetical order, which lets the tree's order be checked below.
    plant.Send(line);
    ui::TMainForm form;
    TOffice office(form, plant.Info("tablica"));
    std::string reason;
    ASSERT_TRUE(office.Connect(reason)) << reason;
    ASSERT_TRUE(office.Open(office.Installations().at(0), reason)) << reason;
    form.resize(900, 600);
    form.show();
    ASSERT_NE(form.RepPageControl->indexOf(form.RepGroupTabSheet), -1);
    QTabBar& sides = *form.RepPageControl->tabBar();
    QTest::mouseClick(&sides, Qt::LeftButton, {},
                      sides.tabRect(form.RepPageControl->indexOf(form.RepGroupTabSheet)).center());
    ASSERT_EQ(form.RepPageControl->currentWidget(), form.RepGroupTabSheet);
    QTreeWidget& groups = *form.RepGrpTree;
    ASSERT_EQ(groups.topLevelItemCount(), 2);
    EXPECT_EQ(groups.topLevelItem(0)->text(0), QStringLiteral("Piec"));
    EXPECT_EQ(groups.topLevelItem(1)->text(0), QStringLiteral("Hala"));
    EXPECT_EQ(groups.topLevelItem(0)->childCount(), 3);
    pickSpan(form);
    QTest::mouseClick(groups.viewport(), Qt::LeftButton, {},
                      groups.visualItemRect(groups.topLevelItem(0)).center());
    ASSERT_NE(office.ReportPage()->TableGroup, nullptr);
    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(office.ReportThread()->WaitForIdle(30s));
    EXPECT_EQ(office.ReportThread()->ReportState.load(), TReportThr::kTableFinished);

    // The line's own group, from its main database, over its month files.
    TReportJob job = office.ReportPage()->JobOf(TReportKind::Table);
    // Mode 0 is a group's report; a channel's is 1, as the test without groups expects.
    ASSERT_EQ(job.Mode, 0);
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = line.bases();
    ASSERT_EQ(config.DB->Open(config.MainDbPath(), true), 0);
    // SlotsOfGroup below takes the units along with the group, so both lists are loaded first.
    config.Units->Load();
    config.Groups->Load();
    int cursor = -1;
    const TGroup* own = config.Groups->FirstGroup(cursor);
    // The cursor is handed on from FirstGroup to NextGroup; the loop ends at group 4, "Piec", or
    // at null, which the assertion below catches.
    for (; own && own->ID != 4; own = config.Groups->NextGroup(cursor)) {
    }
    ASSERT_NE(own, nullptr);
    // The slots are replaced by those from the line's own database, so the expected table does not
    // depend on how the office resolved the group's members.
    job.Slots = TReportJob::SlotsOfGroup(own, config.Units.get());
    job.BasesDir = line.bases();
    ASSERT_EQ(job.Slots.size(), 3U);
    TDBreadMan files(line.bases());
    reports::TArchiveSource local(files);
    const auto table = reports::BuildTable(local, job, {}, job.DecimalPoint);
    ASSERT_TRUE(table);
    const ui::TEmiGridData& shown = form.ShowDataGrid->GridData();
    ASSERT_EQ(shown.RowCount(), table->RowCount());
    ASSERT_EQ(shown.ColCount(), table->ColCount());
    EXPECT_GT(shown.RowCount(), 700);
    // One column more than the group's three members.
    EXPECT_EQ(shown.ColCount(), 4);
    for (int row = 0; row < table->RowCount(); ++row)
        for (int col = 0; col < table->ColCount(); ++col) {
            ASSERT_EQ(shown.Cell(col, row), table->Cell(col, row)) << col << "," << row;
            ASSERT_EQ(shown.Tag(col, row), table->Tag(col, row)) << col << "," << row;
        }
}

// A server of the schema before groups: the office stays in channel mode.
TEST_F(OfficeWindowTest, aServerWithoutGroupsKeepsTheOfficeInChannelMode) {
    // A group is really sent first, so its absence from the window comes from the dropped tables
    // and not from a line without groups.
    line.SetGroup(4, "Piec", {{2, 5}});
    plant.Send(line);
    pg::Connection owner;
    ASSERT_TRUE(owner.open(plant.Info("vintra_owner"), 30s)) << owner.error();
    // Both tables go in one statement, so a foreign key between them does not block the drop.
    ASSERT_TRUE(owner.exec("DROP TABLE vintra.group_member, vintra.channel_group").ok())
        << owner.error();
    ui::TMainForm form;
    TOffice office(form, plant.Info("tablica"));
    std::string reason;
    ASSERT_TRUE(office.Connect(reason)) << reason;
    ASSERT_TRUE(office.Open(office.Installations().at(0), reason)) << reason;
    EXPECT_EQ(form.RepPageControl->indexOf(form.RepGroupTabSheet), -1);
    EXPECT_EQ(form.RepPageControl->currentWidget(), form.RepInUnitsTabSheet);
    EXPECT_EQ(office.ReportPage()->JobOf(TReportKind::Table).Mode, 1);
}

// The server stops after the installation is open and a channel is picked, so the failure falls on
// the report and not on connecting. The state must be cancelled, and the caption must carry the
// message.
TEST_F(OfficeWindowTest, aServerThatFailsDuringAReportSaysSoInsteadOfATable) {
    ui::TMainForm form;
    TOffice office(form, plant.Info("tablica"));
    std::string reason;
    ASSERT_TRUE(office.Connect(reason)) << reason;
    ASSERT_TRUE(office.Open(office.Installations().at(0), reason)) << reason;
    form.resize(900, 600);
    form.show();
    pickSpan(form);
    QTreeWidget& channels = *form.RepInUnitList;
    QTest::mouseClick(channels.viewport(), Qt::LeftButton, {},
                      channels.visualItemRect(channels.topLevelItem(0)).center());
    ASSERT_TRUE(plant.server.Stop());
    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(office.ReportThread()->WaitForIdle(30s));
    EXPECT_EQ(office.ReportThread()->ReportState.load(), TReportThr::kTableCancelled);
    EXPECT_TRUE(form.TabPanel->Caption().startsWith(QStringLiteral("Nie udało się odczytać")))
        << form.TabPanel->Caption().toStdString();
}

// On a line's window, "Archiwum centralne" on the Info page starts the office.
TEST(OfficeEntry, theInfoPageButtonStartsTheOffice) {
    ui::TMainForm form;
    int started = 0;
    bool startable = true;
    // The callback captures by reference, so the test can change its answer between the two
    // starts.
    form.StartOffice = [&] {
        ++started;
        return startable;
    };
    form.resize(900, 600);
    form.show();
    form.activateWindow();
    // Keyboard shortcuts work in the active window, so the Alt key below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTabBar& pages = *form.MainPageControl->tabBar();
    QTest::mouseClick(&pages, Qt::LeftButton, {},
                      pages.tabRect(form.MainPageControl->indexOf(form.InfoSheet)).center());
    ASSERT_EQ(form.MainPageControl->currentWidget(), form.InfoSheet);
    ASSERT_TRUE(form.OfficeBtn->isVisible());
    QTest::mouseClick(form.OfficeBtn, Qt::LeftButton);
    EXPECT_EQ(started, 1);
    // Alt and the underlined letter, as the page's other buttons.
    startable = false;
    // This start is answered with false. The count must still reach 2, which shows the button
    // stayed usable after the first start.
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started == 2; }, 5000));
}

TEST(OfficeServerChoice, commandLineThenCentralConfThenAShortReason) {
    TempDir dir;
    const fs::path before = fs::current_path();
    // OfficeServer finds central.conf in the working directory, so the test moves to an empty one.
    // The checks are EXPECT, so a failed one still reaches the line that moves back before the
    // directory is removed.
    fs::current_path(dir.path());
    std::string reason;
    EXPECT_EQ(OfficeServer("service=biuro", reason), std::optional<std::string>("service=biuro"));
    // A connection string with a password is refused, and the reason says so.
    EXPECT_FALSE(OfficeServer("host=a password=tajne", reason));
    EXPECT_NE(reason.find("hasło"), std::string::npos) << reason;
    EXPECT_FALSE(OfficeServer("", reason));
    EXPECT_NE(reason.find("central.conf"), std::string::npos) << reason;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. The value holds an equals sign itself: "server=service=zaklad" must give
    // "service=zaklad".
    std::ofstream(dir.file("central.conf")) << "server=service=zaklad\nname=Linia 1\n";
    EXPECT_EQ(OfficeServer("", reason), std::optional<std::string>("service=zaklad"));
    // A line's PC names a reader's login for the office beside its own.
    std::ofstream(dir.file("central.conf")) << "server=service=zaklad\noffice=service=biuro\n";
    EXPECT_EQ(OfficeServer("", reason), std::optional<std::string>("service=biuro"));
    // A refused office entry does not fall back to the valid server entry beside it; the reason
    // names the key at fault.
    std::ofstream(dir.file("central.conf")) << "server=service=zaklad\noffice=password=x\n";
    EXPECT_FALSE(OfficeServer("", reason));
    EXPECT_NE(reason.find("office="), std::string::npos) << reason;
    fs::current_path(before);
}

} // namespace
