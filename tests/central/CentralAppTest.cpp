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
    bus->HistoryActive = true;
    logic->Step();
    {
        ArchiveAppender appender("bases/", nullptr);
        ASSERT_EQ(appender.Append(makeRecord(1, 0x0003, at(2026, 10, 5, 7, 30), {12, 34})),
                  ArchiveAppender::Result::Appended);
        ASSERT_TRUE(appender.Commit());
    }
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
