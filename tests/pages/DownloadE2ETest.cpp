// "Pobierz dane" end to end: the device page wired to the main window as the
// logger wires it, a real operation thread on a pseudo-terminal served by two
// simulated recorders, and the real archive writer in a temporary directory.
#include "Klt47Simulator.h"
#include "PagesFixture.h"

#include "comm/DownloadRecorder.h"
#include "comm/HistoryStatus.h"
#include "comm/MBOpThr.h"
#include "model/UnitV4.h"
#include "pages/ConfigUI.h"
#include "pages/DownloadJournalDlg.h"
#include "storage/ArchiveTestSupport.h"
#include "support/Mnemonic.h"
#include "support/SimArchiveRows.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>

namespace {

using simrows::expectedRow;
using simrows::recorderTime;

using klt47sim::SimRecord;
using klt47sim::TKlt47Simulator;

bool rowLess(const StoredRow& a, const StoredRow& b) {
    return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
           std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
}

class NoLogger final : public ILoggerControl {
public:
    void RequestReconnect() override {}
    void StartInstallation() override {}
};

// The logger's part of $8066: the device page fills the status bar, and the
// test keeps every state it showed.
class StatusClient final : public ui::IMainFormClient {
public:
    struct Shown {
        QString panel0, panel1;
        bool gauge = false;
        int value = 0;
    };
    StatusClient(TConfigUI& page, ui::TMainForm& form) : m_page(page), m_form(form) {}
    void CloseRequest() override {}
    void RequestReinstall() override {}
    void SetActivePage(int page) override { activePage = page; }
    void ShowStatus() override {
        if (activePage != ui::kPageConfiguration)
            return;
        m_page.ShowDownloadStatus();
        shown.push_back({m_form.StatusText(0), m_form.StatusText(1),
                         !m_form.ProgressGauge->isHidden(), m_form.ProgressGauge->value()});
    }
    int activePage = 0;
    std::vector<Shown> shown;

private:
    TConfigUI& m_page;
    ui::TMainForm& m_form;
};

class DownloadE2ETest : public PagesTest {
protected:
    DownloadE2ETest() : sim({{1, 8, 11, 300}, {2, 4, 12, 120}}, 5) {}

    std::vector<StoredRow> archiveRows() const {
        std::vector<StoredRow> rows;
        for (const auto& entry : std::filesystem::directory_iterator(config->BasesDir)) {
            if (entry.path().extension() != ".mdb" || entry.path().filename() == "main.mdb")
                continue;
            const auto month = storedRows(entry.path().string());
            rows.insert(rows.end(), month.begin(), month.end());
        }
        std::sort(rows.begin(), rows.end(), rowLess);
        return rows;
    }

    std::vector<StoredRow> expectedRows(const TUnitV4& unit) {
        std::vector<StoredRow> rows;
        const auto& recorder = sim.Recorder(unit.Address);
        for (const SimRecord& r : recorder.Records())
            rows.push_back(
                expectedRow(r, recorder.CurrentConfig(), static_cast<std::int16_t>(unit.IDPhDev)));
        return rows;
    }

    TKlt47Simulator sim;
};

TEST_F(DownloadE2ETest, pobierzDaneShowsProgressAndStoresEveryRecordOnce) {
    ASSERT_TRUE(sim.Start());
    TUnitV4* first = install(1, 8);
    TUnitV4* second = install(2, 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ui::TMainForm form(nullptr, QSize(1024, 768));
    TMBOpThrOptions options;
    options.Timing = TMBTiming{2000, 2};
    options.EnqueueRetryDelay = std::chrono::milliseconds(5);
    options.FlushTimeout = std::chrono::milliseconds(20000);
    auto bus = std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, options);
    NoLogger logger;
    TConfigUI page(config.get(), bus.get(), &form, &logger);
    StatusClient client(page, form);
    form.SetDevicePage(&page);
    form.SetClient(&client);
    bus->SetMessageSink(
        [&form](unsigned msg, std::uintptr_t w, std::intptr_t l) { form.SendMessage(msg, w, l); });
    ASSERT_EQ(bus->OpenPort(sim.SlavePath()), 0) << bus->OpenErrorText();
    bus->SetSpeed(115200);
    page.RefreshButtons();
    form.SendMessage(ui::kMsgDevicesChanged);
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    ASSERT_EQ(client.activePage, ui::kPageConfiguration);

    const QString done = QStringLiteral("Pobieranie danych zakończone prawidłowo");
    form.Button1->click();
    QElapsedTimer clock;
    clock.start();
    while (form.StatusText(1) != done && clock.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(form.StatusText(1), done) << "the download did not finish";
    EXPECT_EQ(form.StatusText(0), QStringLiteral("Konfiguracja"));

    // The status bar went through both devices with their record times.
    const QRegularExpression reading(
        QStringLiteral(R"(^Odczytywanie danych \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]$)"));
    bool sawFirst = false;
    bool sawSecond = false;
    bool sawGauge = false;
    for (const auto& s : client.shown) {
        if (!reading.match(s.panel1).hasMatch())
            continue;
        sawFirst |= s.panel0 == QStringLiteral("KLT47-8 (adr:1)");
        sawSecond |= s.panel0 == QStringLiteral("KLT47-4 (adr:2)");
        sawGauge |= s.gauge && s.value > 0;
    }
    EXPECT_TRUE(sawFirst);
    EXPECT_TRUE(sawSecond);
    EXPECT_TRUE(sawGauge) << "the gauge showed the progress";
    ASSERT_FALSE(client.shown.empty());
    EXPECT_EQ(client.shown.back().panel1, done);

    // Stop the thread (and its archive writer) before reading the archive.
    bus->Terminate();
    ASSERT_TRUE(bus->WaitFor(std::chrono::seconds(60)));
    form.SetClient(nullptr);
    form.SetDevicePage(nullptr);

    auto wanted = expectedRows(*first);
    const auto more = expectedRows(*second);
    wanted.insert(wanted.end(), more.begin(), more.end());
    std::sort(wanted.begin(), wanted.end(), rowLess);
    const auto rows = archiveRows();
    ASSERT_EQ(rows.size(), wanted.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], wanted[i]) << "row " << i;
    bus.reset();
}

// "Przerwij pobieranie" in the middle of the first recorder: what the archive
// holds is exactly what the recorder was told it may forget, the second
// recorder is not read, the button is "Pobierz dane" again, and the next
// download brings the rest, so no record is lost or stored twice.
TEST_F(DownloadE2ETest, przerwijPobieranieStoresWhatIsAcknowledgedAndLosesNothing) {
    sim.SetBaud(19200); // slow enough that the stop lands mid-recorder
    ASSERT_TRUE(sim.Start());
    TUnitV4* first = install(1, 8);
    TUnitV4* second = install(2, 4);
    ASSERT_TRUE(first && second);

    ui::TMainForm form(nullptr, QSize(1024, 768));
    TMBOpThrOptions options;
    options.Timing = TMBTiming{2000, 2};
    options.EnqueueRetryDelay = std::chrono::milliseconds(5);
    options.FlushTimeout = std::chrono::milliseconds(20000);
    auto bus = std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, options);
    NoLogger logger;
    auto page = std::make_unique<TConfigUI>(config.get(), bus.get(), &form, &logger);
    StatusClient client(*page, form);
    form.SetDevicePage(page.get());
    form.SetClient(&client);
    bus->SetMessageSink(
        [&form](unsigned msg, std::uintptr_t w, std::intptr_t l) { form.SendMessage(msg, w, l); });
    ASSERT_EQ(bus->OpenPort(sim.SlavePath()), 0) << bus->OpenErrorText();
    page->RefreshButtons();
    form.SendMessage(ui::kMsgDevicesChanged);
    form.show();
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    QTreeWidget* tree = form.TreeView;
    EXPECT_EQ(tree->topLevelItem(0)->text(2), QStringLiteral("brak pomiarów"));
    auto* count = form.StatusBar->findChild<QLabel*>(QStringLiteral("DeviceCountPanel"));
    ASSERT_NE(count, nullptr);
    auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(ShownText(*form.Button1), QStringLiteral("Przerwij pobieranie"));
    // Some records of the first recorder are read, far from all of them.
    ASSERT_TRUE(waitFor([&] { return bus->History.ShownRecordTime(first) != 0.0; }));
    EXPECT_EQ(count->text(), QStringLiteral("urządzenie 1 z 2"));
    EXPECT_TRUE(count->isVisible());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.Button1->isEnabled()) << "a stop is pressed once";
    ASSERT_TRUE(waitFor([&] { return !bus->History.Running() && form.Button1->isEnabled(); }));
    EXPECT_EQ(ShownText(*form.Button1), QStringLiteral("Pobierz dane"));
    EXPECT_FALSE(count->isVisible());
    EXPECT_TRUE(form.StatusText(1).startsWith(QStringLiteral("Pobieranie danych przerwane")))
        << form.StatusText(1).toStdString();

    const auto& recorder = sim.Recorder(1);
    const std::uint32_t acked = recorder.AckTime();
    std::vector<StoredRow> wanted;
    std::uint32_t newestAcked = 0;
    for (const SimRecord& r : recorder.Records())
        if (r.time <= acked) {
            wanted.push_back(expectedRow(r, recorder.CurrentConfig(),
                                         static_cast<std::int16_t>(first->IDPhDev)));
            newestAcked = r.time;
        }
    std::sort(wanted.begin(), wanted.end(), rowLess);
    ASSERT_FALSE(wanted.empty()) << "nothing was acknowledged before the stop";
    ASSERT_LT(wanted.size(), recorder.Records().size()) << "the stop came after the end";
    EXPECT_EQ(sim.Recorder(2).AckTime(), 0u) << "the second recorder was read";
    // Stored = acknowledged, row for row (the archive writer has settled what
    // it was handed before the acknowledge went out).
    EXPECT_EQ(archiveRows(), wanted);
    EXPECT_EQ(tree->topLevelItem(0)->text(2),
              QString::fromStdString(FormatDateTime(recorderTime(newestAcked))));
    EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("brak pomiarów"));

    // The next download brings the rest of both recorders.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    bool sawSecondOfTwo = false;
    ASSERT_TRUE(waitFor([&] {
        sawSecondOfTwo |= count->text() == QStringLiteral("urządzenie 2 z 2");
        return !bus->History.Running() &&
               form.StatusText(1) == QStringLiteral("Pobieranie danych zakończone prawidłowo");
    }));
    EXPECT_TRUE(sawSecondOfTwo);
    EXPECT_EQ(ShownText(*form.Button1), QStringLiteral("Pobierz dane"));
    EXPECT_EQ(tree->topLevelItem(0)->text(2),
              QString::fromStdString(FormatDateTime(recorderTime(recorder.Records().back().time))));

    form.SetDevicePage(nullptr);
    form.SetClient(nullptr);
    bus->Terminate();
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (!(ended = bus->WaitFor(std::chrono::milliseconds(20))) && clock.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(ended);
    wanted = expectedRows(*first);
    const auto more = expectedRows(*second);
    wanted.insert(wanted.end(), more.begin(), more.end());
    std::sort(wanted.begin(), wanted.end(), rowLess);
    EXPECT_EQ(archiveRows(), wanted);
    page.reset();
}

} // namespace

// A recorder that never answers: after "Pobierz dane" the technician reads in
// the device tree which recorder failed and why, without a cut-off text, and
// the account is there on request and after a restart.
TEST_F(DownloadE2ETest, aSilentDevicesRowSaysItDidNotAnswer) {
    ASSERT_TRUE(sim.Start());
    TUnitV4* answering = install(1, 8);
    TUnitV4* silent = install(9, 4); // nothing at address 9
    ASSERT_TRUE(answering && silent);

    ui::TMainForm form(nullptr, QSize(1024, 768));
    form.resize(560, 385);
    TMBOpThrOptions options;
    options.Timing = TMBTiming{300, 1};
    options.EnqueueRetryDelay = std::chrono::milliseconds(5);
    auto bus = std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, options);
    bus->History.SetObserver(std::make_shared<TDownloadRecorder>(config->BasesDir, "Vintra Soft"));
    NoLogger logger;
    auto page = std::make_unique<TConfigUI>(config.get(), bus.get(), &form, &logger);
    StatusClient client(*page, form);
    form.SetDevicePage(page.get());
    form.SetClient(&client);
    bus->SetMessageSink(
        [&form](unsigned msg, std::uintptr_t w, std::intptr_t l) { form.SendMessage(msg, w, l); });
    ASSERT_EQ(bus->OpenPort(sim.SlavePath()), 0) << bus->OpenErrorText();
    bus->SetSpeed(115200);
    page->RefreshButtons();
    form.SendMessage(ui::kMsgDevicesChanged);
    form.show();
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    // The bus thread hands its messages to the window and waits for them, so
    // the end is read where the user reads it: in the window.
    QTreeWidget* tree = form.TreeView;
    auto silentRowShown = [tree] {
        return tree->topLevelItemCount() == 2 && tree->topLevelItem(1)->text(1).startsWith(
                                                     QStringLiteral("urządzenie nie odpowiada"));
    };
    while ((bus->History.StatusCode != HistoryStatus::kFinishedFailed || !silentRowShown() ||
            !form.StatusText(1).contains(QStringLiteral("(adr:9)"))) &&
           clock.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(bus->History.StatusCode.load(), HistoryStatus::kFinishedFailed);

    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const QString silentRow = tree->topLevelItem(1)->text(1);
    EXPECT_TRUE(silentRow.startsWith(QStringLiteral("urządzenie nie odpowiada")))
        << silentRow.toStdString();
    EXPECT_FALSE(tree->topLevelItem(1)->icon(1).isNull()) << "a failure is marked";
    EXPECT_TRUE(tree->topLevelItem(0)->text(1).startsWith(
        QStringLiteral("pobrano wszystko, zapisane rekordy: 300")))
        << tree->topLevelItem(0)->text(1).toStdString();
    EXPECT_TRUE(tree->topLevelItem(0)->icon(1).isNull());

    // The status text names the silent device; too long for its panel at this
    // window size, it is whole in the panel's tooltip.
    auto* panel1 = form.StatusBar->findChild<ui::TElidedLabel*>("StatusPanel1");
    ASSERT_NE(panel1, nullptr);
    EXPECT_TRUE(form.StatusText(1).contains(QStringLiteral("(adr:9)")))
        << form.StatusText(1).toStdString();
    EXPECT_TRUE(panel1->isElided());
    EXPECT_EQ(panel1->toolTip(), form.StatusText(1));

    // Nothing popped up by itself; "Szczegóły" shows the account on request.
    EXPECT_EQ(page->JournalDlg(), nullptr);
    QTest::mouseClick(form.DetailsButton, Qt::LeftButton);
    TDownloadJournalDlg* details = page->JournalDlg();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(details->isModal());
    ASSERT_EQ(details->Tree->topLevelItemCount(), 1);
    QTreeWidgetItem* entry = details->Tree->topLevelItem(0);
    ASSERT_EQ(entry->childCount(), 2);
    EXPECT_EQ(entry->child(1)->text(0), QStringLiteral("KLT47-4 (adr:9)"));
    EXPECT_TRUE(entry->child(1)->text(1).startsWith(QStringLiteral("urządzenie nie odpowiada")));
    details->close();

    // A restart: a new page reads the outcomes back from the journal.
    form.SetDevicePage(nullptr);
    form.SetClient(nullptr);
    // The thread may still be handing a message to the window: keep the
    // window's events going while it ends.
    bus->Terminate();
    clock.restart();
    bool ended = false;
    while (!(ended = bus->WaitFor(std::chrono::milliseconds(20))) && clock.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(ended);
    page.reset();
    tree->clear();
    TConfigUI again(config.get(), nullptr, &form, &logger);
    form.SetDevicePage(&again);
    form.SendMessage(ui::kMsgDevicesChanged);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(1), silentRow);
    form.SetDevicePage(nullptr);
}
