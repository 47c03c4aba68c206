// The download journal on its own: lines, bounds, other tables of the file,
// and a file that is not a journal.
#include "storage/DownloadJournal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Makes a device line for the tests. DeviceId is the address plus 100, so the two cannot be mixed
// up unnoticed. With unread left at -1, the Polish texts give no number of unread records.
TJournalDevice line(int address, TJournalOutcome outcome, std::int64_t stored,
                    std::int64_t unread = -1, std::string reason = {}) {
    TJournalDevice d;
    d.DeviceId = address + 100;
    d.Address = address;
    d.TypeName = "KLT47-4";
    d.Outcome = outcome;
    d.Stored = stored;
    d.Unread = unread;
    d.Reason = std::move(reason);
    return d;
}

TEST(DownloadJournalTest, keepsEveryLineAndAnUnfinishedDownloadShowsNoEnd) {
    TempDir dir;
    TDownloadJournal journal(dir.path());
    ASSERT_TRUE(journal.Open()) << journal.Error();
    EXPECT_TRUE(journal.Notice().empty());
    const auto first = journal.BeginDownload("vintra-download");
    ASSERT_GT(first, 0);
    EXPECT_TRUE(journal.AddDevice(first, line(3, TJournalOutcome::Complete, 700)));
    EXPECT_TRUE(journal.AddDevice(first, line(9, TJournalOutcome::NoAnswer, 0)));
    EXPECT_TRUE(journal.EndDownload(first, "Zakończono - wystąpiły błędy transmisji"));
    EXPECT_TRUE(journal.SetCentral(first, "Serwer centralny: dane przesłano"));
    // This download gets a device line but no EndDownload, which is what makes Finished() false
    // below.
    const auto second = journal.BeginDownload("Vintra Soft");
    EXPECT_TRUE(journal.AddDevice(second, line(3, TJournalOutcome::LeftUnread, 5, 40)));

    // Read by another connection, as the other program would.
    TDownloadJournal reader(dir.path());
    // The first journal object is still open here, so the reader has to work beside it.
    ASSERT_TRUE(reader.OpenForReading()) << reader.Error();
    const auto recent = reader.Recent(10);
    ASSERT_EQ(recent.size(), 2U);
    // Recent gives the newest download first, so index 0 is the second one.
    EXPECT_EQ(recent[0].Id, second);
    EXPECT_FALSE(recent[0].Finished());
    EXPECT_EQ(recent[0].Program, "Vintra Soft");
    ASSERT_EQ(recent[0].Devices.size(), 1U);
    EXPECT_EQ(recent[0].Devices[0].Unread, 40);
    EXPECT_TRUE(recent[1].Finished());
    EXPECT_EQ(recent[1].Central, "Serwer centralny: dane przesłano");
    ASSERT_EQ(recent[1].Devices.size(), 2U);
    EXPECT_EQ(recent[1].Devices[0].Stored, 700);
    EXPECT_EQ(recent[1].Devices[1].Outcome, TJournalOutcome::NoAnswer);
    // The -1 has to come back as it was stored, and not as a count of 0.
    EXPECT_EQ(recent[1].Devices[1].Unread, -1);

    // The newest line per device: 3 from the second download, 9 from the first.
    const auto last = reader.LastPerDevice();
    ASSERT_EQ(last.size(), 2U);
    // Device 3 has a line in both downloads and the later one wins. Device 9 was absent from the
    // second, so its line from the first still counts.
    EXPECT_EQ(last[0].Address, 3);
    EXPECT_EQ(last[0].Outcome, TJournalOutcome::LeftUnread);
    EXPECT_EQ(last[1].Address, 9);
    EXPECT_EQ(last[1].Outcome, TJournalOutcome::NoAnswer);
}

TEST(DownloadJournalTest, isBoundedAndLeavesOtherTablesAlone) {
    TempDir dir;
    {
        // Another part of the program made the file first, with a table of its own.
        sqlite::Database db;
        ASSERT_TRUE(
            sqlite::createDatabaseAtomically(dir.file("journal.db"), 0, [](sqlite::Database& d) {
                return d.exec("CREATE TABLE record_failure (x)");
            }));
        ASSERT_TRUE(db.openExisting(dir.file("journal.db"), false));
        // One row, so that the check at the end can tell a table left alone from one that was
        // emptied or made again.
        ASSERT_TRUE(db.exec("INSERT INTO record_failure VALUES (1)"));
    }
    // Keeps at most 3 downloads. The second limit, an age of 366 days, plays no part here because
    // all downloads begin during the test.
    TDownloadJournal journal(dir.path(), TJournalLimits{3, 366});
    ASSERT_TRUE(journal.Open()) << journal.Error() << journal.Notice();
    // An existing file without the journal's own tables is a normal start. It is neither set aside
    // nor reported.
    EXPECT_TRUE(journal.Notice().empty()) << journal.Notice();
    // The loop number is stored as the record count and so marks each download: of 0 to 4, the
    // last three are to stay.
    for (int i = 0; i < 5; ++i) {
        const auto id = journal.BeginDownload("vintra-download");
        journal.AddDevice(id, line(3, TJournalOutcome::Complete, i));
        journal.EndDownload(id, "Pobieranie danych zakończone prawidłowo");
    }
    const auto recent = journal.Recent(10);
    ASSERT_EQ(recent.size(), 3U);
    // The last entry is the oldest one kept. With 0 and 1 removed, that is 2.
    EXPECT_EQ(recent.back().Devices.at(0).Stored, 2);

    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(dir.file("journal.db"), true));
    auto own = db.prepare("SELECT count(*) FROM record_failure");
    ASSERT_EQ(own.step(), sqlite::Statement::Step::Row);
    EXPECT_EQ(own.int64(0), 1);
    auto devices = db.prepare("SELECT count(*) FROM download_device");
    ASSERT_EQ(devices.step(), sqlite::Statement::Step::Row);
    // Each download had one device line, so three downloads leave three lines. Five would mean
    // that lines were left without their download.
    EXPECT_EQ(devices.int64(0), 3) << "the lines of removed downloads go with them";
}

// Age counts back from the journal's newest download, not from the clock: a
// clock that jumped years ahead does not empty the journal.
TEST(DownloadJournalTest, ageIsCountedFromTheNewestDownloadNotFromTheClock) {
    TempDir dir;
    // The limit of 100 downloads is never reached by the five made here, so anything that
    // disappears does so because of its age.
    TDownloadJournal journal(dir.path(), TJournalLimits{100, 366});
    ASSERT_TRUE(journal.Open()) << journal.Error();
    const char* const started[] = {"2003-01-01 10:00:00", "2004-06-01 10:00:00",
                                   "2004-12-31 10:00:00", "2005-01-02 10:00:00"};
    // In a new file these get the ids 1 to 4, which the UPDATE below relies on when it gives each
    // of them its start time.
    for (int i = 0; i < 4; ++i)
        journal.BeginDownload("vintra-download");
    {
        sqlite::Database db;
        ASSERT_TRUE(db.openExisting(dir.file("journal.db"), false));
        auto set = db.prepare("UPDATE download SET started = ?1 WHERE id = ?2");
        for (int i = 0; i < 4; ++i) {
            // The same statement runs four times and must be reset before new values are bound.
            set.reset();
            ASSERT_TRUE(set.bind(1, started[i]).bind(2, i + 1).run());
        }
    }
    // Begun now, years after 2005: only what is more than 366 days older
    // than 2005-01-02 goes.
    const auto now = journal.BeginDownload("vintra-download");
    std::vector<std::string> kept;
    for (const auto& d : journal.Recent(10))
        kept.push_back(d.StartedAt);
    // The new download and three of the four older ones.
    ASSERT_EQ(kept.size(), 4U);
    // Newest first, so index 0 is the download just begun, 1 is January 2005 and 3 is June 2004.
    EXPECT_EQ(kept[1], started[3]);
    EXPECT_EQ(kept[3], started[1]);
    EXPECT_EQ(journal.Recent(10).front().Id, now);
}

TEST(DownloadJournalTest, anUnreadableJournalIsSetAsideAndANewOneStarted) {
    const char* const kFiles[] = {"this is not a database at all, just some text\n", ""};
    for (const char* bytes : kFiles) {
        // A new directory for each content, so the count of files set aside starts from zero.
        TempDir dir;
        writeFile(dir.file("journal.db"), bytes);
        TDownloadJournal journal(dir.path());
        ASSERT_TRUE(journal.Open()) << journal.Error();
        // The user is told the new name of the old file. Only its fixed beginning is compared, and
        // the search in the directory below goes by the same prefix.
        EXPECT_NE(journal.Notice().find("odłożono go jako journal.db.nieczytelny-"),
                  std::string::npos)
            << journal.Notice();
        // The new journal has to be usable at once, without a second Open.
        EXPECT_GT(journal.BeginDownload("vintra-download"), 0);
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().starts_with("journal.db.nieczytelny-")) {
                ++aside;
                EXPECT_EQ(readFile(e.path().string()), bytes) << "set aside unchanged";
            }
        }
        // Exactly one: the old file was moved once and nothing else was set aside.
        EXPECT_EQ(aside, 1);
    }
}

TEST(DownloadJournalTest, readingNeverCreatesAJournal) {
    TempDir dir;
    TDownloadJournal journal(dir.path());
    // False with an empty Error means that there is nothing to read yet. A file that exists but
    // cannot be read gives false with an error text, so callers have to look at both.
    EXPECT_FALSE(journal.OpenForReading());
    EXPECT_TRUE(journal.Error().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("journal.db")));

    // A file with only another part's table holds no download yet.
    ASSERT_TRUE(
        sqlite::createDatabaseAtomically(dir.file("journal.db"), 0, [](sqlite::Database& d) {
            return d.exec("CREATE TABLE record_failure (x)");
        }));
    EXPECT_FALSE(journal.OpenForReading());
    EXPECT_TRUE(journal.Error().empty()) << journal.Error();

    // Garbage cannot be read, and reading never sets it aside.
    writeFile(dir.file("journal.db"), "not a journal");
    // Open sets such a file aside, but OpenForReading must leave it in place with the same bytes.
    EXPECT_FALSE(journal.OpenForReading());
    EXPECT_FALSE(journal.Error().empty());
    EXPECT_EQ(readFile(dir.file("journal.db")), "not a journal");
}

TEST(DownloadJournalTest, everyOutcomeIsWordedInPolish) {
    struct Case {
        TJournalDevice line;
        const char* text;
    };
    // The outcome decides where the reason goes in the sentence. Complete adds it after a dash at
    // the end, NotStored puts it before the record count, and LeftUnread starts with it after the
    // colon. Without a reason the dash is left out too, as in the first case.
    const Case cases[] = {
        {line(3, TJournalOutcome::Complete, 700), "pobrano wszystko, zapisane rekordy: 700"},
        {line(9, TJournalOutcome::NoAnswer, 0), "urządzenie nie odpowiada"},
        {line(4, TJournalOutcome::LeftUnread, 12, 30, "błędy transmisji"),
         "niedokończone: błędy transmisji przerwały odczyt, zapisane rekordy: 12, nieodczytane "
         "rekordy w rejestratorze: 30 (zostaną pobrane przy następnym pobieraniu)"},
        {line(5, TJournalOutcome::NotStored, 0, -1, "brak miejsca na dysku"),
         "nie zapisano rekordów - brak miejsca na dysku; zapisane rekordy: 0, rekordy "
         "pozostały w rejestratorze"},
        {line(0, TJournalOutcome::BadAddress, 0),
         "pominięte: adres spoza zakresu 1..253, urządzenia nie odczytano"},
        {line(6, TJournalOutcome::Stopped, 8, -1),
         "przerwane: zapisane rekordy: 8, część rekordów pozostała w rejestratorze"},
        {line(7, TJournalOutcome::NotAcknowledged, 60, 60),
         "zapisane, ale niepotwierdzone w rejestratorze: zapisane rekordy: 60, nieodczytane "
         "rekordy w rejestratorze: 60"},
        {line(3, TJournalOutcome::Complete, 70, -1,
              "rekord z datą 2136-02-01 – sprawdź zegar rejestratora"),
         "pobrano wszystko, zapisane rekordy: 70 - rekord z datą 2136-02-01 – sprawdź zegar "
         "rejestratora"},
        // Only line errors alone promise the rest for the next download.
        {line(4, TJournalOutcome::LeftUnread, 12, 30,
              "uszkodzony rekord po 2024-01-10 13:00:00 w pamięci rejestratora (zachowano w "
              "dzienniku)"),
         "niedokończone: uszkodzony rekord po 2024-01-10 13:00:00 w pamięci rejestratora "
         "(zachowano w dzienniku), zapisane rekordy: 12, nieodczytane rekordy w rejestratorze: "
         "30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JournalOutcomeText(c.line), c.text);
        // The key must lead back to the same outcome, otherwise a line would change its meaning
        // between writing and reading.
        EXPECT_EQ(JournalOutcomeFromKey(JournalOutcomeKey(c.line.Outcome)), c.line.Outcome);
    }
    EXPECT_EQ(JournalDeviceName(line(3, TJournalOutcome::Complete, 0)), "KLT47-4 (adr:3)");
    // A key this program does not know is read as Other, so a journal with newer outcomes can
    // still be shown.
    EXPECT_EQ(JournalOutcomeFromKey("something_new"), TJournalOutcome::Other);
}

} // namespace
