// The desktop program's status bar, its notice to the copy after a download
// and the copy's outcome in the download journal, with the controller stepped
// by the test.
#include "LogicFixture.h"
#include "PgServer.h"
#include "comm/DownloadObserver.h"
#include "comm/HistoryStatus.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/DownloadJournal.h"

#include <QLabel>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

class CentralAppTest : public LogicFixture {
protected:
    QString centralText() const { return mainForm.CentralStatusLabel->text(); }

    // Steps the controller, as its timer would, until `done` holds
    // (bounded).
    bool stepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            logic->Step();
            std::this_thread::sleep_for(20ms);
        }
        return done();
    }
    // The same until the status bar says `text`.
    bool stepUntilCentralSays(const QString& text) {
        return stepUntil([&] { return centralText() == text; });
    }

    // A download as the bus thread runs it: the journal hears it begin, a
    // record is committed to the archive, the journal hears it end.
    void runDownload(TDateTime recordTime) {
        ASSERT_TRUE(bus->Observer) << "the logger gave the bus no journal";
        bus->HistoryActive = true;
        bus->Observer->DownloadBegun();
        logic->Step();
        ArchiveAppender appender("bases/", nullptr);
        ASSERT_EQ(appender.Append(makeRecord(1, 0x0003, recordTime, {12, 34})),
                  ArchiveAppender::Result::Appended);
        ASSERT_TRUE(appender.Commit());
        bus->Observer->DownloadEnded(HistoryStatus::kFinished);
        bus->HistoryActive = false;
    }

    // The newest journal entry, as `vintra-download --history` reads it.
    static TJournalDownload lastJournalEntry() {
        TDownloadJournal journal("bases/");
        if (!journal.OpenForReading())
            return {};
        const auto recent = journal.Recent(1);
        return recent.empty() ? TJournalDownload{} : recent.front();
    }

    // Steps the controller until the newest journal entry carries the copy's
    // text (bounded); returns that entry.
    TJournalDownload stepUntilJournalNotesTheCopy() {
        stepUntil([] { return !lastJournalEntry().Central.empty(); });
        return lastJournalEntry();
    }
};

TEST_F(CentralAppTest, withoutACentralServerNothingIsShown) {
    startLogging();
    logic->Step();
    EXPECT_TRUE(mainForm.CentralStatusLabel->isHidden());
    EXPECT_TRUE(centralText().isEmpty());
    EXPECT_FALSE(std::filesystem::exists("bases/central.db"));
}

TEST_F(CentralAppTest, aFinishedDownloadIsSentAndTheStatusBarSaysHowFar) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    writeFile("central.conf", "server=" + server.ConnInfo() + "\nname=Linia\n");
    startLogging();
    ASSERT_TRUE(stepUntilCentralSays("Serwer centralny: brak danych do przesłania"))
        << centralText().toStdString();
    EXPECT_FALSE(mainForm.CentralStatusLabel->isHidden());

    // A download stores records and ends.
    ASSERT_TRUE(bus->Observer) << "the logger gave the bus no journal";
    bus->HistoryActive = true;
    bus->Observer->DownloadBegun();
    logic->Step();
    {
        ArchiveAppender appender("bases/", nullptr);
        ASSERT_EQ(appender.Append(makeRecord(1, 0x0003, at(2026, 10, 5, 7, 30), {12, 34})),
                  ArchiveAppender::Result::Appended);
        ASSERT_TRUE(appender.Commit());
    }
    bus->Observer->DownloadEnded(HistoryStatus::kFinished);
    bus->HistoryActive = false;
    EXPECT_TRUE(stepUntilCentralSays("Serwer centralny: dane przesłane do 2026-10-05 07:30:00"))
        << centralText().toStdString();
}

// The copy that follows a download is noted on that download's journal
// entry: how far it got, or why it failed.
TEST_F(CentralAppTest, theJournalEntryOfADownloadSaysHowFarTheCopyGot) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    writeFile("central.conf", "server=" + server.ConnInfo() + "\nname=Linia\n");
    startLogging();
    ASSERT_TRUE(stepUntil([&] {
        return centralText() == "Serwer centralny: brak danych do przesłania";
    })) << centralText().toStdString();

    runDownload(at(2026, 10, 5, 7, 30));
    const TJournalDownload entry = stepUntilJournalNotesTheCopy();
    EXPECT_EQ(entry.Program, "Vintra Soft");
    EXPECT_EQ(entry.Result, "Pobieranie danych zakończone prawidłowo");
    EXPECT_EQ(entry.Central, "Serwer centralny: dane przesłane do 2026-10-05 07:30:00");
}

// A download that begins and ends between two ticks of the timer is never
// seen running by the controller; its end alone starts the copy, and the
// copy lands on that download's entry even when the next one has begun.
TEST_F(CentralAppTest, aDownloadShorterThanATickIsStillSent) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    writeFile("central.conf", "server=" + server.ConnInfo() + "\nname=Linia\n");
    startLogging();
    ASSERT_TRUE(stepUntilCentralSays("Serwer centralny: brak danych do przesłania"))
        << centralText().toStdString();
    ASSERT_TRUE(bus->Observer) << "the logger gave the bus no journal";

    // On a thread of its own, as the bus thread runs it, while the timer
    // ticks: the download begins, commits a record and ends, and the next
    // one begins. HistoryActive is never set.
    std::atomic<bool> busDone{false};
    bool committed = false;
    std::int64_t shortOne = -1;
    std::thread busThread([&] {
        bus->Observer->DownloadBegun();
        ArchiveAppender appender("bases/", nullptr);
        committed = appender.Append(makeRecord(1, 0x0003, at(2026, 10, 5, 7, 30), {12, 34})) ==
                        ArchiveAppender::Result::Appended &&
                    appender.Commit();
        bus->Observer->DownloadEnded(HistoryStatus::kFinished);
        shortOne = lastJournalEntry().Id;
        bus->Observer->DownloadBegun();
        busDone = true;
    });
    stepUntil([&] { return busDone.load(); });
    busThread.join();
    ASSERT_TRUE(committed);

    // The older of the two newest entries is the short download's.
    const auto shortEntry = [] {
        TDownloadJournal journal("bases/");
        if (!journal.OpenForReading())
            return TJournalDownload{};
        const auto recent = journal.Recent(2);
        return recent.size() == 2 ? recent.back() : TJournalDownload{};
    };
    ASSERT_TRUE(stepUntil([&] { return !shortEntry().Central.empty(); }))
        << centralText().toStdString();
    const TJournalDownload entry = shortEntry();
    EXPECT_EQ(entry.Id, shortOne);
    EXPECT_EQ(entry.Result, "Pobieranie danych zakończone prawidłowo");
    EXPECT_EQ(entry.Central, "Serwer centralny: dane przesłane do 2026-10-05 07:30:00");
    EXPECT_TRUE(lastJournalEntry().Central.empty()) << "the running download has no copy yet";
}

TEST_F(CentralAppTest, theJournalEntryOfADownloadSaysWhyTheCopyFailed) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    writeFile("central.conf", "server=" + server.ConnInfo() + "\nname=Linia\n");
    ASSERT_TRUE(server.Stop()) << server.error();
    startLogging();
    const QString noConnection = "Serwer centralny: brak połączenia z serwerem centralnym od ";
    ASSERT_TRUE(stepUntil([&] { return centralText().startsWith(noConnection); }))
        << centralText().toStdString();

    runDownload(at(2026, 10, 5, 7, 30));
    const TJournalDownload entry = stepUntilJournalNotesTheCopy();
    EXPECT_EQ(entry.Result, "Pobieranie danych zakończone prawidłowo");
    EXPECT_TRUE(entry.Central.starts_with(noConnection.toStdString())) << entry.Central;
    EXPECT_TRUE(entry.Central.ends_with("(serwer nie przyjmuje połączeń)")) << entry.Central;
}

TEST_F(CentralAppTest, aPasswordInTheSettingsIsShownAsAnErrorAndNothingIsSent) {
    writeFile("central.conf", "server=host=db password=tajne\n");
    startLogging();
    logic->Step();
    const char* const error = "Serwer centralny: Opis połączenia z serwerem "
                              "centralnym zawiera hasło.";
    EXPECT_TRUE(centralText().startsWith(error)) << centralText().toStdString();
    EXPECT_FALSE(centralText().contains("tajne"));

    // A download says in the journal why nothing was copied.
    runDownload(at(2026, 10, 5, 7, 30));
    logic->Step();
    const TJournalDownload entry = lastJournalEntry();
    EXPECT_TRUE(entry.Central.starts_with(error)) << entry.Central;
    EXPECT_EQ(entry.Central.find("tajne"), std::string::npos) << entry.Central;
}

} // namespace
