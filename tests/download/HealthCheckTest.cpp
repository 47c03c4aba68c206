// vintra-download --check: one line and the Nagios plugins' exit code for
// each state the last download can be in.
#include "ChildProcess.h"

#include "config/MainDBParams.h"
#include "download/HealthCheck.h"
#include "model/TypeListV4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Only the outcome is set; the other fields keep their defaults, so both the judged cases and the
// rows stored by journal() differ by outcome alone.
TJournalDevice Line(TJournalOutcome outcome) {
    TJournalDevice line;
    line.Outcome = outcome;
    return line;
}

// An empty ended text stands for a download with no recorded end, which the cases use both for one
// still running and for one that was killed. An empty outcomes list is a download that got to no
// device, as when the port did not open.
TJournalDownload Download(std::string started, std::string ended,
                          std::vector<TJournalOutcome> outcomes, std::string result = "") {
    TJournalDownload d;
    d.Program = "vintra-download";
    d.StartedAt = std::move(started);
    d.EndedAt = std::move(ended);
    d.Result = std::move(result);
    for (TJournalOutcome o : outcomes)
        d.Devices.push_back(Line(o));
    return d;
}

TEST(HealthCheck, eachStateOfTheLastDownloadHasItsCode) {
    using O = TJournalOutcome;
    // A fixed clock keeps the ages in the expected lines exact: from the end at 02:41:00 to
    // 08:00:00 is 5 h 19 min. The dereference needs a text that ParseDateTime accepts.
    const TDateTime now = *ParseDateTime("2026-03-10 08:00:00");
    const auto complete =
        Download("2026-03-10 02:30:00", "2026-03-10 02:41:00", {O::Complete, O::Complete});
    // Downloads are listed newest first, the order JudgeDownloads is given them in. The field
    // lineHas is a part of the line, not the whole of it, so a case pins just the wording that
    // tells its state apart.
    const struct {
        const char* name;
        std::vector<TJournalDownload> newestFirst;
        int code;
        const char* lineHas;
    } cases[] = {
        {"complete and fresh",
         {complete},
         0,
         "OK: ostatnie pobieranie (vintra-download) "
         "zakończone 2026-03-10 02:41:00, 5 h 19 min temu; "
         "urządzenia pobrane w całości: 2 z 2"},
        {"one device silent",
         {Download("2026-03-10 02:30:00", "2026-03-10 02:41:00", {O::Complete, O::NoAnswer})},
         1,
         "UWAGA: "},
        {"records left unread",
         {Download("2026-03-10 02:30:00", "2026-03-10 02:41:00", {O::LeftUnread, O::Complete})},
         1,
         "częściowe: urządzenia pobrane w całości: 1 z 2"},
        {"nothing read",
         {Download("2026-03-10 02:30:00", "2026-03-10 02:41:00", {O::NoAnswer, O::NotStored})},
         2,
         "BŁĄD: "},
        {"port did not open",
         {Download("2026-03-10 02:30:00", "2026-03-10 02:30:01", {}, "Blad otwarcia portu")},
         2,
         "nieudane: Blad otwarcia portu"},
        {"complete but too old",
         {Download("2026-03-08 02:30:00", "2026-03-08 02:41:00", {O::Complete})},
         2,
         "2 dni 5 h temu (dłużej niż 26 h 0 min)"},
        {"killed long ago",
         {Download("2026-03-09 22:00:00", "", {O::Complete}), complete},
         2,
         "nie zakończyło się"},
        {"running now: the one before counts",
         {Download("2026-03-10 07:30:00", "", {O::Complete}), complete},
         0,
         "; trwa pobieranie rozpoczęte 2026-03-10 07:30:00"},
        {"first one running", {Download("2026-03-10 07:30:00", "", {})}, 3, "NIEZNANY: trwa"},
        {"empty journal", {}, 3, "NIEZNANY: dziennik pobrań jest pusty"},
        {"from the future",
         {Download("2026-03-11 02:30:00", "2026-03-11 02:41:00", {O::Complete})},
         3,
         "z przyszłości"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 26h bounds the age of a finished download: one ended 2026-03-08 02:41 is 53 h 19 min old
        // and gives code 2. 4h bounds one without an end: started at 22:00 it is 10 h old and
        // counts as broken off, even with a complete one behind it, while started at 07:30 it is
        // 30 min old and the download before it is judged.
        const THealth health = JudgeDownloads(c.newestFirst, now, 26h, 4h);
        EXPECT_EQ(health.Code, c.code) << health.Line;
        EXPECT_NE(health.Line.find(c.lineHas), std::string::npos) << health.Line;
        // The check promises a single line, so the text itself must hold no line break, even where
        // it carries a download's result.
        EXPECT_EQ(health.Line.find('\n'), std::string::npos) << health.Line;
    }
}

// The real program on a journal written as downloads write it.
class CheckProgramTest : public ::testing::Test {
protected:
    // Creates the main database with no devices and no downloads, which takes the check from a
    // missing installation to an empty journal. A failed ASSERT leaves just this helper, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void install() {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = dir.file("bases/");
        ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
    }
    // Writes one finished download through the journal class itself. The journal object is gone
    // when the helper returns, before the child process reads the same directory. Calls add up:
    // each one puts a newer download in front of the earlier ones.
    void journal(std::vector<TJournalOutcome> outcomes, const char* result) {
        TDownloadJournal j(dir.file("bases"));
        ASSERT_TRUE(j.Open()) << j.Error();
        const std::int64_t id = j.BeginDownload("vintra-download");
        for (TJournalOutcome o : outcomes)
            ASSERT_TRUE(j.AddDevice(id, Line(o)));
        ASSERT_TRUE(j.EndDownload(id, result));
    }
    // Returns the exit code and replaces out with the program's standard output. Standard error
    // must stay empty for every code, since the verdict belongs on standard output even when it is
    // bad.
    int check(std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{VINTRA_DOWNLOAD, "--dir", dir.path(), "--check"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess run(argv);
        const int code = run.finish(60s);
        out = run.out();
        EXPECT_TRUE(run.err().empty()) << run.err();
        return code;
    }
    TempDir dir;
};

// The steps build on one directory and their order matters: no installation, an empty journal,
// then three downloads, where each new one decides the code although the older ones remain.
TEST_F(CheckProgramTest, exitCodesFollowTheJournal) {
    using O = TJournalOutcome;
    std::string out;
    EXPECT_EQ(check(out), 3);
    EXPECT_EQ(out, "NIEZNANY: brak instalacji w katalogu " + dir.path() + "\n");
    ASSERT_NO_FATAL_FAILURE(install());
    EXPECT_EQ(check(out), 3) << out;
    ASSERT_NO_FATAL_FAILURE(journal({O::Complete, O::Complete}, "Pobrano wszystko"));
    EXPECT_EQ(check(out), 0) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    ASSERT_NO_FATAL_FAILURE(journal({O::Complete, O::NoAnswer}, "Pominięto urządzenie"));
    EXPECT_EQ(check(out), 1) << out;
    ASSERT_NO_FATAL_FAILURE(journal({}, "Blad otwarcia portu komunikacyjnego COM1"));
    EXPECT_EQ(check(out), 2) << out;
    EXPECT_NE(out.find("COM1"), std::string::npos) << out;
}

TEST(CheckOptions, wrongValuesAndCombinationsAreRefused) {
    // The first element spells out its type so that the list can be deduced as a list of string
    // vectors; the bare braces after it then convert to that type.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", "--max-age", "0"},
          {"--check", "--max-age", "5x"},
          {"--check", "--max-age"},
          {"--check", "--setup", "--port", "COM1"},
          {"--max-age", "26h", "--port", "COM1"},
          {"--reinstall"},
          {"--setup"}}) {
        // No directory is passed: the refusal has to come from the arguments alone.
        std::vector<std::string> argv{VINTRA_DOWNLOAD};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess run(argv);
        EXPECT_EQ(run.finish(60s), 2) << args.front() << " " << args.back();
        EXPECT_FALSE(run.err().empty());
    }
}

} // namespace

namespace {

// --setup and --add refuse what they cannot do before touching the line.
TEST(SetupRefusals, missingInstallationPortOrSpeed) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // and closed before a child process reads it.
    std::ofstream(dir.file("ports.conf")) << "COM2=/dev/null-no-such-port\n";
    // COM2 is the one port named in ports.conf, so COM7 fails on the lookup. The row with speed
    // 1234 uses the same port that cannot be opened, yet must complain of the speed. With no speed
    // given, the run gets as far as the port and names its path.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* errHas;
    } cases[] = {
        {{"--add"}, 3, "--setup"},
        {{"--setup", "--port", "COM7"}, 4, "ports.conf"},
        {{"--setup", "--port", "/dev/ttyUSB9"}, 4, "COMn=ŚCIEŻKA"},
        {{"--setup", "--port", "COM2", "--speed", "1234"}, 4, "1234"},
        {{"--setup", "--port", "COM2"}, 4, "COM2 (/dev/null-no-such-port)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VINTRA_DOWNLOAD, "--dir", dir.path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess run(argv);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run.finish(60s), c.code) << run.out() << run.err();
        EXPECT_NE(run.err().find(c.errHas), std::string::npos) << run.err();
    }
    // All the runs share one directory, so this single look covers each refusal: none may leave a
    // main database behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("bases/main.mdb")));
}

} // namespace
