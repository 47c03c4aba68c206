// The status-bar texts of a download for every state, as pure data.
#include "pages/DownloadStatus.h"
#include "comm/DeviceOutcome.h"
#include "comm/HistoryStatus.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

// Pins the status-bar wording of a download, which two functions build from plain data:
// DescribeDownload for a whole TDownloadSnapshot and DescribeOutcome for one device. The tests
// fill their input by hand, so no port, thread or window is involved, and they share no state.
// DescribeDownload picks a text from the status code, then lets the device outcomes and the port
// fields extend or replace it. Most tests are tables of input and exact Polish text, so any change
// of wording, punctuation or clause order has to be made here too.
TEST(DownloadStatus, everyCodeGivesItsTextsAndGauge) {
    // Two seconds before midnight on a leap day, so a rounding or calendar slip in formatting
    // would show up as another date.
    const TDateTime recordTime = EncodeDateTime({2024, 2, 29, 23, 59, 58});
    struct Case {
        TDownloadSnapshot in;
        // An unset optional and an empty string are different expectations: unset means
        // DescribeDownload must give no value for that field, while "" means it must give an empty
        // text.
        std::optional<QString> panel0, panel1;
        std::optional<bool> gauge;
        std::optional<int> value;
    };
    // Type name, address and record time are filled in for every row, so the rows that expect
    // "Konfiguracja" also prove that this data stays out of the panels in those states.
    const auto snap = [&](std::int32_t code, std::int32_t percent, bool showGauge, bool device) {
        TDownloadSnapshot s;
        s.StatusCode = code;
        s.Percent = percent;
        s.ShowGauge = showGauge;
        s.HasDevice = device;
        s.TypeName = "KLT47-8";
        s.Address = 12;
        s.RecordTime = recordTime;
        return s;
    };
    const QString dev = QStringLiteral("KLT47-8 (adr:12)");
    // The gauge depends on two inputs. While reading, 30 percent with ShowGauge gives visible and
    // 30; -1 percent with ShowGauge gives hidden and no value; 100 percent without ShowGauge gives
    // the value 100 but leaves visibility unset. With kNone the gauge is hidden even at 30
    // percent. The last two codes leave both panels unset, yet 0x1002 with 50 percent and
    // ShowGauge still makes the gauge visible, without giving it a value.
    const Case cases[] = {
        {snap(HistoryStatus::kNone, -1, false, false), "Konfiguracja", "", false, {}},
        {snap(HistoryStatus::kNone, 30, true, false), "Konfiguracja", "", false, {}},
        {snap(HistoryStatus::kReading, 30, true, true), dev,
         "Odczytywanie danych [2024-02-29 23:59:58]", true, 30},
        {snap(HistoryStatus::kReading, -1, true, true),
         dev,
         "Odczytywanie danych [2024-02-29 23:59:58]",
         false,
         {}},
        {snap(HistoryStatus::kReading, 100, false, true),
         dev,
         "Odczytywanie danych [2024-02-29 23:59:58]",
         {},
         100},
        {snap(HistoryStatus::kNoAnswer, -1, false, true), dev, "Urządzenie nie odpowiada", {}, {}},
        {snap(HistoryStatus::kTransmissionError, -1, false, true),
         dev,
         "Odczytywanie danych - bład transmisji",
         {},
         {}},
        {snap(HistoryStatus::kFinished, -1, false, true),
         "Konfiguracja",
         "Pobieranie danych zakończone prawidłowo",
         {},
         {}},
        {snap(HistoryStatus::kFinishedFailed, -1, false, true),
         "Konfiguracja",
         "Zakończono - wystąpiły błędy transmisji",
         {},
         {}},
        {snap(0x1002, 50, true, true), {}, {}, true, {}},
        {snap(-1, -1, false, true), {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Names the status code in a failure message. Three rows share kReading, so the compared
        // values are needed to tell those apart.
        SCOPED_TRACE(c.in.StatusCode);
        const TDownloadDisplay d = DescribeDownload(c.in);
        EXPECT_EQ(d.Panel0, c.panel0);
        EXPECT_EQ(d.Panel1, c.panel1);
        EXPECT_EQ(d.GaugeVisible, c.gauge);
        EXPECT_EQ(d.GaugeValue, c.value);
    }
}

// The final texts name every device that was not read to its end and why;
// a storage failure is never called a transmission error.
TEST(DownloadStatus, finishedTextsNameWhatWentWrongOnEachDevice) {
    using Kind = TDeviceOutcome::Kind;
    // The defaults describe a device with no failure reason and an unread count of -1, which
    // stands for a recorder state that was not read, as opposed to 0 records left.
    const auto outcome = [](Kind kind, int address, std::int32_t unread = -1,
                            TReason reason = TReason::None, std::string path = {}) {
        TDeviceOutcome o;
        o.What = kind;
        o.Address = address;
        o.Unread = unread;
        o.Failure = {reason, std::move(path)};
        return o;
    };
    struct Case {
        std::int32_t code;
        std::vector<TDeviceOutcome> outcomes;
        QString panel1;
    };
    // The status code chooses the opening sentence and the outcomes add one part per device that
    // went wrong. In the second row device 1 is complete and goes unmentioned, while device 2 is
    // named with its 412 unread records. A NotStored outcome does not show its unread count of 90,
    // and the path "bases/2026-01.mdb" is cut to its file name, or left out altogether when the
    // disk is full.
    const Case cases[] = {
        {HistoryStatus::kFinished,
         {outcome(Kind::Complete, 1)},
         "Pobieranie danych zakończone prawidłowo"},
        {HistoryStatus::kFinishedFailed,
         {outcome(Kind::Complete, 1), outcome(Kind::LeftUnread, 2, 412)},
         "Zakończono - wystąpiły błędy transmisji. KLT47-8 (adr:2): błędy transmisji przerwały "
         "odczyt, nieodczytane rekordy w rejestratorze: 412; zostaną pobrane przy następnym "
         "pobieraniu"},
        {HistoryStatus::kFinishedFailed,
         {outcome(Kind::NoAnswer, 3)},
         "Zakończono - wystąpiły błędy transmisji. KLT47-8 (adr:3): urządzenie nie odpowiada"},
        {HistoryStatus::kFinishedNotStored,
         {outcome(Kind::NotStored, 4, 90, TReason::NoSpace, "bases/2026-01.mdb")},
         "Zakończono - nie wszystkie dane zapisano. KLT47-8 (adr:4): nie zapisano rekordów - brak "
         "miejsca na dysku; rekordy pozostały w rejestratorze"},
        {HistoryStatus::kFinishedNotStored,
         {outcome(Kind::NotStored, 4, 90, TReason::NotADatabase, "bases/2026-01.mdb")},
         "Zakończono - nie wszystkie dane zapisano. KLT47-8 (adr:4): nie zapisano rekordów - plik "
         "miesiąca 2026-01.mdb: plik nie jest bazą danych; pozostawiono go bez zmian; rekordy "
         "pozostały w rejestratorze"},
        {HistoryStatus::kFinishedNotStored,
         {outcome(Kind::NotStored, 4, 90, TReason::NoRight, "bases/2026-01.mdb")},
         "Zakończono - nie wszystkie dane zapisano. KLT47-8 (adr:4): nie zapisano rekordów - brak "
         "prawa zapisu w katalogu danych lub do pliku 2026-01.mdb; rekordy pozostały w "
         "rejestratorze"},
        {HistoryStatus::kFinishedNotStored,
         {outcome(Kind::NotStored, 4, 90, TReason::Locked, "bases/2026-01.mdb")},
         "Zakończono - nie wszystkie dane zapisano. KLT47-8 (adr:4): nie zapisano rekordów - plik "
         "2026-01.mdb jest używany przez inny program; rekordy pozostały w rejestratorze"},
        {HistoryStatus::kFinishedSkipped,
         {outcome(Kind::BadAddress, 0)},
         "Zakończono - pominięto urządzenie. KLT47-8 (adr:0): nie odczytano - adres spoza zakresu "
         "1..253"},
    };
    for (const Case& c : cases) {
        TDownloadSnapshot s;
        s.StatusCode = c.code;
        // Every device gets the same type name, so only the address tells them apart in the text.
        for (const TDeviceOutcome& o : c.outcomes)
            s.Outcomes.push_back({"KLT47-8", o});
        const TDownloadDisplay d = DescribeDownload(s);
        EXPECT_EQ(d.Panel0, QStringLiteral("Konfiguracja"));
        EXPECT_EQ(d.Panel1, c.panel1);
        // Checks the rule apart from the table: even if a row's expected text were edited wrongly,
        // "prawidłowo" could not appear under another code than kFinished.
        EXPECT_FALSE(d.Panel1->contains(QStringLiteral("prawidłowo")) &&
                     c.code != HistoryStatus::kFinished);
    }
}

// Records set aside, a damaged block passed or stopped at, and an
// acknowledge the recorder never took reach the final text, so the user is
// never told all went well.
TEST(DownloadStatus, setAsideRecordsAndUnacknowledgedDevicesAreNamed) {
    using Kind = TDeviceOutcome::Kind;
    // Converts a calendar time to the recorder's count of seconds since 2000-01-01 00:00:00. For
    // example, 2024-01-10 13:00:00 is 8775 days and 13 hours, which makes 758206800.
    const auto seconds = [](const CivilDateTime& c) {
        return static_cast<std::uint32_t>(DateTimeToSeconds(EncodeDateTime(c)) -
                                          DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0})));
    };
    // The kind is left at its default here and in the next outcome, and both are expected to read
    // as "pobrano wszystko". No stored rows are set either, so this text has no "zapisane rekordy"
    // clause.
    TDeviceOutcome clock;
    clock.Address = 5;
    clock.RejectedRecords = 1;
    // Six days below the largest time an unsigned 32-bit count from 2000 can hold; a signed 32-bit
    // value would overflow on it. The text shows only the date, without the time of day.
    clock.RejectedTime = seconds({2136, 2, 1, 6, 28, 15});
    TDeviceOutcome passed;
    passed.Address = 6;
    passed.StoredRecords = 40;
    // The damage was skipped and reading went on, so the text still says everything was fetched.
    // StoppedAtDamage below is the opposite case, where reading ended at the damaged record.
    passed.PassedDamage = true;
    passed.DamageAfter = seconds({2024, 1, 10, 13, 0, 0});
    // Stored and unread are both 60, and the text must give both numbers: the rows are in the
    // archive, but the recorder has not had its acknowledge and still counts records as unread.
    TDeviceOutcome unacknowledged;
    unacknowledged.What = Kind::NotAcknowledged;
    unacknowledged.Address = 7;
    unacknowledged.StoredRecords = 60;
    unacknowledged.Unread = 60;
    TDeviceOutcome damaged;
    damaged.What = Kind::LeftUnread;
    damaged.Address = 8;
    damaged.StoredRecords = 30;
    damaged.Unread = 30;
    // Changes the wording of LeftUnread: the damaged record replaces the transmission errors as
    // the cause, and the promise that the next download will fetch the rest is dropped.
    damaged.StoppedAtDamage = true;
    damaged.StuckAfter = seconds({2024, 1, 10, 13, 0, 0});
    struct Case {
        std::int32_t code;
        TDeviceOutcome outcome;
        QString panel1;
    };
    const Case cases[] = {
        {HistoryStatus::kFinishedRejected, clock,
         "Zakończono - część rekordów odrzucono. KLT47-8 (adr:5): pobrano wszystko; rekord z datą "
         "2136-02-01 – sprawdź zegar rejestratora"},
        {HistoryStatus::kFinishedRejected, passed,
         "Zakończono - część rekordów odrzucono. KLT47-8 (adr:6): zapisane rekordy: 40, pobrano "
         "wszystko; uszkodzony rekord po 2024-01-10 13:00:00 zachowano w dzienniku i pominięto"},
        {HistoryStatus::kFinishedFailed, unacknowledged,
         "Zakończono - wystąpiły błędy transmisji. KLT47-8 (adr:7): zapisane rekordy: 60, "
         "zapisane, ale niepotwierdzone w rejestratorze, nieodczytane rekordy w rejestratorze: "
         "60"},
        {HistoryStatus::kFinishedFailed, damaged,
         "Zakończono - wystąpiły błędy transmisji. KLT47-8 (adr:8): zapisane rekordy: 30, "
         "uszkodzony rekord po 2024-01-10 13:00:00 w pamięci rejestratora (zachowano w "
         "dzienniku), nieodczytane rekordy w rejestratorze: 30"},
    };
    for (const Case& c : cases) {
        TDownloadSnapshot s;
        s.StatusCode = c.code;
        s.Outcomes.push_back({"KLT47-8", c.outcome});
        EXPECT_EQ(DescribeDownload(s).Panel1, c.panel1);
    }
}

// A gateway connection lost during the download: the end names the gateway
// and says the next download connects again.
TEST(DownloadStatus, aLostGatewayConnectionIsSaidAtTheEnd) {
    TDownloadSnapshot s;
    s.StatusCode = HistoryStatus::kFinishedFailed;
    // A port fault replaces the usual "wystąpiły błędy transmisji" for the same status code. The
    // fault text already ends with a full stop, and the expected result has just one before the
    // next sentence.
    s.PortFault = "Utracono połączenie z bramką 10.0.4.21:4001: bramka zerwała połączenie.";
    TDeviceOutcome o;
    o.What = TDeviceOutcome::Kind::NoAnswer;
    o.Address = 3;
    s.Outcomes.push_back({"KLT47-8", o});
    EXPECT_EQ(DescribeDownload(s).Panel1,
              QStringLiteral("Zakończono - błąd portu: Utracono połączenie z bramką "
                             "10.0.4.21:4001: bramka zerwała połączenie. Następne pobieranie "
                             "połączy się ponownie. KLT47-8 (adr:3): urządzenie nie odpowiada"));
}

// The port fields outrank the status code: kFinished with WaitingForPort gives the waiting text
// instead of the success text, and a PortProblem in turn outranks the waiting.
TEST(DownloadStatus, aDownloadWaitingForThePortSaysSo) {
    TDownloadSnapshot s;
    s.StatusCode = HistoryStatus::kFinished;
    s.WaitingForPort = true;
    const TDownloadDisplay d = DescribeDownload(s);
    EXPECT_EQ(d.Panel1, QStringLiteral("Oczekiwanie na otwarcie portu - pobieranie danych "
                                       "rozpocznie się po jego otwarciu"));
    // Requires the gauge to be hidden explicitly; an unset optional does not compare equal to
    // false.
    EXPECT_EQ(d.GaugeVisible, false);

    // Nothing opens a port that failed to open: the page says so and why.
    for (const char* reason : {"Brak portu COM7 w systemie.", "urządzenie jest zajęte"}) {
        // WaitingForPort is still true from above, so each pass checks that the reason wins over
        // the waiting text.
        s.PortProblem = reason;
        const TDownloadDisplay failed = DescribeDownload(s);
        // Stops the test when there is no text, because the following checks dereference it.
        ASSERT_TRUE(failed.Panel1);
        EXPECT_FALSE(failed.Panel1->contains(QStringLiteral("Oczekiwanie")))
            << failed.Panel1->toStdString();
        EXPECT_TRUE(failed.Panel1->startsWith(
            QStringLiteral("Port komunikacyjny nie jest otwarty: ") + QString::fromUtf8(reason)))
            << failed.Panel1->toStdString();
        // The first reason ends with a full stop and the second does not, so a stop added without
        // looking at the reason would be doubled in the first pass.
        EXPECT_FALSE(failed.Panel1->contains(QStringLiteral("..")));
    }
}

// Every outcome text carries the rows stored in this download when some
// were, and an unknown recorder state is said as such.
TEST(DownloadStatus, outcomeTextsShowStoredRowsAndUnknownState) {
    using Kind = TDeviceOutcome::Kind;
    struct Case {
        Kind kind;
        std::uint64_t stored;
        std::int32_t unread;
        QString text;
    };
    // A stored count of 0 drops the "zapisane rekordy" clause, and an unread count of -1 becomes
    // "nie odczytano stanu rejestratora" instead of a number. NotStored shows its 12 stored rows
    // but not its 30 unread ones.
    const Case cases[] = {
        {Kind::Stopped, 490, -1,
         "KLT47-8 (adr:250): zapisane rekordy: 490, pobieranie przerwano, nie odczytano stanu "
         "rejestratora"},
        {Kind::Stopped, 0, 672,
         "KLT47-8 (adr:250): pobieranie przerwano, nieodczytane rekordy w rejestratorze: 672"},
        {Kind::NotStored, 12, 30,
         "KLT47-8 (adr:250): zapisane rekordy: 12, nie zapisano rekordów - plik 2026-01.mdb jest "
         "używany przez inny program; rekordy pozostały w rejestratorze"},
        {Kind::LeftUnread, 0, -1,
         "KLT47-8 (adr:250): błędy transmisji przerwały odczyt, nie odczytano stanu "
         "rejestratora; zostaną pobrane przy następnym pobieraniu"},
    };
    for (const Case& c : cases) {
        TDeviceOutcome o;
        o.What = c.kind;
        o.Address = 250;
        o.StoredRecords = c.stored;
        o.Unread = c.unread;
        // Only this kind explains itself through a failure reason; the other rows keep the default
        // one.
        if (c.kind == Kind::NotStored)
            o.Failure = {TReason::Locked, "bases/2026-01.mdb"};
        EXPECT_EQ(DescribeOutcome("KLT47-8", o), c.text);
    }
}

// Guards against filling the text with chained QString::arg calls. With a pattern like "%1
// (adr:%2)", inserting the name first gives "%1 %2 (adr:%2)", and the address 3 would then land
// inside the name as "3 %2 (adr:%2)".
TEST(DownloadStatus, aTypeNameWithPlaceholdersIsShownAsItIs) {
    TDownloadSnapshot s;
    s.StatusCode = HistoryStatus::kNoAnswer;
    s.HasDevice = true;
    s.TypeName = "%1 %2";
    s.Address = 3;
    EXPECT_EQ(DescribeDownload(s).Panel0, QStringLiteral("%1 %2 (adr:3)"));
}

} // namespace

namespace {

// "urządzenie N z M" while a device is being read (answering or not), and
// nothing once the download has ended or before it knows its device.
TEST(DownloadStatus, deviceCountWhileADeviceIsRead) {
    struct Case {
        std::int32_t code;
        int number, count;
        QString shown;
    };
    // The count needs both a state in which a device is being read and a known device number: 0 of
    // 0 shows nothing even while reading, and 4 of 4 disappears once the download has finished.
    const Case cases[] = {
        {HistoryStatus::kReading, 2, 4, "urządzenie 2 z 4"},
        {HistoryStatus::kNoAnswer, 1, 1, "urządzenie 1 z 1"},
        {HistoryStatus::kTransmissionError, 4, 4, "urządzenie 4 z 4"},
        {HistoryStatus::kReading, 0, 0, ""},
        {HistoryStatus::kFinished, 4, 4, ""},
        {HistoryStatus::kFinishedFailed, 2, 4, ""},
        {HistoryStatus::kNone, 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TDownloadSnapshot s;
        s.StatusCode = c.code;
        // Set in every row, so the 0 of 0 row shows that a known device alone does not bring up
        // the count.
        s.HasDevice = true;
        s.TypeName = "KLT47-8";
        s.Address = 3;
        s.DeviceNumber = c.number;
        s.DeviceCount = c.count;
        const TDownloadDisplay d = DescribeDownload(s);
        EXPECT_EQ(d.DeviceCount, c.shown);
        // The specified panels stay as they are.
        if (c.code == HistoryStatus::kReading && c.number > 0) {
            // Only the "2 z 4" row gets here; it proves that the count is a separate text and is
            // not appended to the device name.
            EXPECT_EQ(d.Panel0, QStringLiteral("KLT47-8 (adr:3)"));
        }
    }
}

// A download the user stopped is not said to have ended "prawidłowo".
TEST(DownloadStatus, aStoppedDownloadSaysSoWithWhatWasStored) {
    TDownloadSnapshot s;
    // The same code as for a complete download, so the stop can be recognised only from the
    // Stopped outcome below.
    s.StatusCode = HistoryStatus::kFinished;
    TDeviceOutcome complete;
    complete.What = TDeviceOutcome::Kind::Complete;
    complete.Address = 1;
    complete.StoredRecords = 300;
    TDeviceOutcome stopped;
    stopped.What = TDeviceOutcome::Kind::Stopped;
    stopped.Address = 2;
    stopped.StoredRecords = 40;
    stopped.Unread = 80;
    s.Outcomes = {{"KLT47-8", complete}, {"KLT47-4", stopped}};
    EXPECT_EQ(DescribeDownload(s).Panel1,
              QStringLiteral("Pobieranie danych przerwane. KLT47-4 (adr:2): zapisane rekordy: 40, "
                             "pobieranie przerwano, nieodczytane rekordy w rejestratorze: 80"));
    // With the stopped device gone only the complete one is left, and the unchanged status code
    // now gives the success text.
    s.Outcomes.pop_back();
    EXPECT_EQ(DescribeDownload(s).Panel1,
              QStringLiteral("Pobieranie danych zakończone prawidłowo"));
}

} // namespace
