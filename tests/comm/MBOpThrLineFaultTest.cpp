// A download against one simulated recorder whose line answers late or twice
// once, or whose memory holds what the PC must not take as readings: on a
// real pseudo-terminal, at the line speeds of the plant (the simulator
// throttles to them), with the program's own answer time-out.
#include "Klt47Simulator.h"
#include "OpThrFixture.h"
#include "comm/DownloadRecorder.h"
#include "storage/RejectedRecords.h"
#include "support/SimArchiveRows.h"

#include <sstream>

namespace {

using klt47sim::AnswerFault;
using klt47sim::RecorderSpec;
using klt47sim::TKlt47Simulator;
using simrows::expectedRow;

// The program's answer time-out and repetitions.
constexpr TMBTiming kProgramTiming{500, 2};
constexpr std::int32_t kId = 101;

using Pdu = std::vector<std::uint8_t>;

std::uint16_t word(const Pdu& pdu, std::size_t at) {
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// One kind of step of a download, as the recorder sees its request.
struct StepKind {
    const char* name;
    std::function<bool(const Pdu&)> matches;
    long n; // which of them goes wrong: late enough that records were read before
};

std::vector<StepKind> stepKinds() {
    return {
        {"pass start", [](const Pdu& p) { return p[0] == 6 && word(p, 3) == 0x8000; }, 1},
        {"placing", [](const Pdu& p) { return p[0] == 6 && word(p, 3) == 0x4001; }, 3},
        {"first block half", [](const Pdu& p) { return p[0] == 3 && word(p, 1) == 4096; }, 3},
        {"second block half", [](const Pdu& p) { return p[0] == 3 && word(p, 1) == 4130; }, 3},
        {"configuration", [](const Pdu& p) { return p[0] == 3 && word(p, 1) == 4162; }, 1},
        {"acknowledge", [](const Pdu& p) { return p[0] == 16; }, 1},
    };
}

struct LineCase {
    int baud;
    std::size_t kind; // index into stepKinds()
    int lateMs;       // 0: the answer comes twice instead
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << stepKinds()[c.kind].name << ", " << (c.lateMs > 0 ? "late" : "twice") << ", " << c.baud;
}

std::string caseName(const ::testing::TestParamInfo<LineCase>& info) {
    std::string name = stepKinds()[info.param.kind].name;
    for (char& c : name)
        if (c == ' ')
            c = '_';
    std::ostringstream out;
    out << name << "_"
        << (info.param.lateMs > 0 ? "late" + std::to_string(info.param.lateMs) + "ms"
                                  : std::string("twice"))
        << "_" << info.param.baud;
    return out.str();
}

class LineFaultTest : public OpThrTest {
protected:
    // 4 channels, 60 records: a dozen blocks and a change of configuration.
    explicit LineFaultTest(int records = 60) : sim({{1, 4, 17, records}}, 3) {}

    void startAt(int baud, std::function<TDateTime()> now = {}) {
        sim.SetBaud(baud);
        ASSERT_TRUE(sim.Start());
        install(1, 4, kId);
        TMBOpThrOptions options;
        options.Timing = kProgramTiming;
        options.Now = std::move(now);
        start(std::move(options));
        ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0) << thread->OpenErrorText();
        thread->SetSpeed(baud);
        recorder = std::make_shared<TDownloadRecorder>(config->BasesDir, "test");
        thread->History.SetObserver(recorder);
    }

    // The archive rows the recorder's records must give, but for `skipped`.
    std::vector<StoredRow> expectedRows(const std::vector<std::size_t>& skipped = {}) {
        const auto& records = sim.Recorder().Records();
        std::vector<StoredRow> rows;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
                rows.push_back(expectedRow(records[i], sim.Recorder().CurrentConfig(), kId));
        std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) {
            return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
                   std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
        });
        return rows;
    }

    TDeviceOutcome outcome() {
        const auto outcomes = thread->History.Outcomes();
        EXPECT_EQ(outcomes.size(), 1U);
        return outcomes.empty() ? TDeviceOutcome{} : outcomes[0];
    }

    // The journal's text of the device's last line.
    std::string journalText() {
        TDownloadJournal journal(config->BasesDir);
        if (!journal.OpenForReading())
            return {};
        const auto recent = journal.Recent(1);
        if (recent.empty() || recent[0].Devices.empty())
            return {};
        return JournalOutcomeText(recent[0].Devices.back());
    }

    TKlt47Simulator sim;
    std::shared_ptr<TDownloadRecorder> recorder;
};

class LateOrTwiceTest : public LineFaultTest, public ::testing::WithParamInterface<LineCase> {};

// One answer late (past the answer time-out) or twice at any step: the
// download still ends with every record archived once, nothing invented, and
// the recorder acknowledged at its newest record, never beyond.
TEST_P(LateOrTwiceTest, everyRecordIsArchivedOnceAndTheNewestAcknowledged) {
    const LineCase c = GetParam();
    const StepKind kind = stepKinds()[c.kind];
    AnswerFault fault;
    fault.address = 1;
    fault.n = kind.n;
    fault.matches = kind.matches;
    fault.late = std::chrono::milliseconds(c.lateMs);
    fault.twice = c.lateMs == 0;
    sim.AddAnswerFault(fault);
    startAt(c.baud);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(sim.AnswerFaultsStruck(), 1) << "the fault happened";
    EXPECT_EQ(archiveRows(), expectedRows());
    EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
    EXPECT_EQ(outcome().What, TDeviceOutcome::Kind::Complete);
    // A second download finds nothing new and invents nothing.
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedRows());
}

std::vector<LineCase> lineCases() {
    std::vector<LineCase> cases;
    for (const int baud : {9600, 115200})
        for (std::size_t kind = 0; kind < stepKinds().size(); ++kind)
            for (const int lateMs : {550, 0})
                cases.push_back({baud, kind, lateMs});
    // Later than the answer time-out and the silent window after it: the
    // repetition takes the late answer, and its own comes out of turn.
    cases.push_back({9600, 2, 1200});
    cases.push_back({115200, 2, 1200});
    cases.push_back({9600, 1, 1200});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Line, LateOrTwiceTest, ::testing::ValuesIn(lineCases()), caseName);

// The acknowledge is repeated like any request; when the recorder never takes
// it the device ends stored but not acknowledged, the journal says so, and the
// recorder is asked what it still holds in a new pass. The next download
// stores nothing twice and acknowledges.
TEST_F(LineFaultTest, acknowledgeThatIsNeverTakenIsNotCalledSuccess) {
    AnswerFault lost;
    lost.address = 1;
    lost.silent = true;
    lost.times = 3; // the request and both repetitions
    lost.matches = [](const Pdu& p) { return p[0] == 16; };
    sim.AddAnswerFault(lost);
    startAt(115200);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_EQ(sim.AnswerFaultsStruck(), 3);
    const TDeviceOutcome o = outcome();
    EXPECT_EQ(o.What, TDeviceOutcome::Kind::NotAcknowledged);
    EXPECT_EQ(o.Unread, 60) << "counted in a new pass: every record is still unacknowledged";
    EXPECT_EQ(sim.Recorder().AckTime(), 0U);
    EXPECT_EQ(archiveRows(), expectedRows());
    EXPECT_NE(journalText().find(kNotAcknowledgedText), std::string::npos) << journalText();

    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedRows());
    EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
}

// Recorder seconds of a civil time.
std::uint32_t recorderSeconds(const CivilDateTime& c) {
    return static_cast<std::uint32_t>(DateTimeToSeconds(EncodeDateTime(c)) -
                                      DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0})));
}

// A record dated 2136 and one with time 0: neither is archived nor moves the
// acknowledge; both are kept raw in the journal (once, however often they are
// read) and the outcome names the date. Every other record is archived.
TEST_F(LineFaultTest, recordsWithUnbelievableTimesAreSetAsideAndNamed) {
    sim.Recorder().SetRecordTime(20, recorderSeconds({2136, 2, 1, 6, 28, 15}));
    sim.Recorder().SetRecordTime(35, 0);
    // The PC's clock: a few days after the history ends.
    startAt(115200, [] { return EncodeDateTime({2026, 2, 20, 12, 0, 0}); });
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(download(), HistoryStatus::kFinishedRejected);
        EXPECT_EQ(archiveRows(), expectedRows({20, 35}));
        EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
        const TDeviceOutcome o = outcome();
        EXPECT_EQ(o.What, TDeviceOutcome::Kind::Complete);
        const std::string notes = OutcomeNotes(o);
        EXPECT_NE(notes.find("rekord z datą 2136-02-01 – sprawdź zegar rejestratora"),
                  std::string::npos)
            << notes;
        EXPECT_NE(journalText().find("rekord z datą 2136-02-01"), std::string::npos)
            << journalText();
    }
    for (const auto& e : std::filesystem::directory_iterator(config->BasesDir))
        EXPECT_EQ(e.path().filename().string().rfind("2136", 0), std::string::npos)
            << "no month file for an unbelievable date";
    const auto kept = TRejectedRecords(config->BasesDir).ForDevice(kId);
    ASSERT_EQ(kept.size(), 2U) << "each kept once";
    for (const auto& row : kept) {
        EXPECT_EQ(row.Reason, TRejectedRow::kTime);
        EXPECT_EQ(row.Address, 1);
        ASSERT_GE(row.Bytes.size(), 6U);
        const std::uint32_t stored = row.Bytes[0] | row.Bytes[1] << 8 | row.Bytes[2] << 16 |
                                     static_cast<std::uint32_t>(row.Bytes[3]) << 24;
        EXPECT_EQ(stored, row.RecordTime) << "the bytes as the recorder stored them";
    }
}

// A damaged block: the records before the damaged one are stored and
// acknowledged, the block is kept raw in the journal, and the reading stops
// there, named as the record after which it fails. From the third download in
// a row on, the damaged record is passed, named, and newer records flow again;
// nothing is deleted.
TEST_F(LineFaultTest, damagedBlockIsPassedOnTheThirdDownload) {
    constexpr std::size_t kDamaged = 30;
    const auto& records = sim.Recorder().Records();
    const std::uint32_t damaged = records[kDamaged].time;
    const std::uint32_t before = records[kDamaged - 1].time;
    sim.Recorder().SetDamagedRecord(damaged);
    startAt(115200);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
        const TDeviceOutcome o = outcome();
        EXPECT_EQ(o.What, TDeviceOutcome::Kind::LeftUnread);
        EXPECT_TRUE(o.StoppedAtDamage);
        EXPECT_EQ(o.FailedDownloads, run);
        EXPECT_EQ(o.StuckAfter, before) << "the record after which reading fails";
        EXPECT_EQ(sim.Recorder().AckTime(), before);
        EXPECT_EQ(archiveRows().size(), kDamaged);
    }
    EXPECT_EQ(download(), HistoryStatus::kFinishedRejected);
    const TDeviceOutcome o = outcome();
    EXPECT_EQ(o.What, TDeviceOutcome::Kind::Complete);
    EXPECT_TRUE(o.PassedDamage);
    const std::string note = "uszkodzony rekord po " +
                             FormatDateTime(simrows::recorderTime(before)) +
                             " zachowano w dzienniku i pominięto";
    EXPECT_NE(OutcomeNotes(o).find(note), std::string::npos) << OutcomeNotes(o);
    EXPECT_NE(journalText().find(note), std::string::npos) << journalText();
    EXPECT_EQ(archiveRows(), expectedRows({kDamaged}));
    EXPECT_EQ(sim.Recorder().AckTime(), records.back().time);

    const auto kept = TRejectedRecords(config->BasesDir).ForDevice(kId);
    ASSERT_FALSE(kept.empty());
    for (const auto& row : kept) {
        EXPECT_EQ(row.Reason, TRejectedRow::kDamaged);
        ASSERT_EQ(row.Bytes.size(), 136U);
        const auto at = static_cast<std::size_t>(2 * row.Offset);
        ASSERT_LE(at + 4, row.Bytes.size());
        const std::uint32_t time = row.Bytes[at] | row.Bytes[at + 1] << 8 |
                                   row.Bytes[at + 2] << 16 |
                                   static_cast<std::uint32_t>(row.Bytes[at + 3]) << 24;
        EXPECT_EQ(time, damaged) << "the damaged record's own bytes are kept";
    }
    // The next download is clean again.
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedRows({kDamaged}));
}

} // namespace
