// vintra-download as the technician's cron job runs it: a child process in a
// prepared working directory, the recorders simulated by klt47-sim (another
// child process) on a pseudo-terminal that ports.conf names as COM1.
#include "ChildProcess.h"

#include "Klt47Simulator.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "platform/InstanceLock.h"
#include "storage/DBwriteMan.h"
#include "storage/Sqlite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sqlite3.h>

namespace {

using namespace std::chrono_literals;

// Upper bound for one run of vintra-download. A child that overruns it is killed by finish(),
// which returns -1, so a hang shows up as a wrong exit code instead of blocking the whole test
// program.
constexpr auto kRunBound = 240s;

// A device of the prepared installation.
struct Device {
    // The address the simulator is given in --recorder and the one the program prints, while id is
    // what the archive rows carry. Tests therefore compare rows.at(id) with generated.at(address).
    std::uint8_t address;
    int channels;
    std::int32_t id;
};
// The first entry is address 3, 4 channels, identifier 1; the second is address 17, 8 channels,
// identifier 2. No device has an address equal to its identifier, so code that mixed the two up
// would find no rows under the expected key.
const Device kDevices[] = {{3, 4, 1}, {17, 8, 2}};

// Members are destroyed in reverse order of declaration: run, then sim, then dir. Both children
// are thus killed and reaped while the directory they work in still exists, even when a failed
// ASSERT leaves a test early.
class DownloadTest : public ::testing::Test {
protected:
    // An ASSERT inside install() returns from install() alone. The wrapper passes the failure on
    // to SetUp, and GoogleTest then skips the test body, so no test runs on a half-written
    // installation.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(install(true)); }

    // Writes bases/main.mdb the way the installation does: the two devices,
    // COM1, and WasInstall as given.
    void install(bool finished,
                 const std::vector<Device>& list = {std::begin(kDevices), std::end(kDevices)}) {
        // config receives a pointer to types, so types is declared first and outlives it.
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = dir.file("bases/");
        ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
        for (const Device& d : list) {
            // The type code holds the channel count in its high byte: 4 channels give 4 * 256 +
            // 122 = 1146, and 8 channels give 2170. The product is an int, hence the cast back to
            // 16 bits.
            const auto code = static_cast<std::uint16_t>(d.channels * 256 + 122);
            ASSERT_NE(config.Units->AddUnit(types.FindByCode(code), d.address, d.id), nullptr);
        }
        config.Units->SaveAll();
        // Has to agree with the "--com 1" that startSimulator() passes, because the program looks
        // this port number up in ports.conf as COM1.
        ASSERT_EQ(config.DB->UpdateParam("COMPort", 1), 0);
        ASSERT_EQ(config.DB->UpdateParam("WasInstall", finished ? 1 : 0), 0);
    }

    // Starts klt47-sim with `args`, writing ports.conf; the number of records
    // it reports per recorder address.
    std::map<int, long> startSimulator(std::vector<std::string> args) {
        args.insert(args.begin(), KLT47_SIM);
        args.insert(args.end(), {"--ports-conf", dir.file("ports.conf"), "--com", "1"});
        // The new child is started before the assignment destroys the old one. A test that needs a
        // second simulator calls sim->stop() first, so that two of them do not run side by side.
        sim = std::make_unique<ChildProcess>(args);
        std::map<int, long> records;
        std::string line;
        // Group 1 is the address and group 2 the record count: "rejestrator 3: kanały 4, rekordy
        // 150" becomes records[3] = 150. The trailing .* lets more text follow the count.
        const std::regex recorderLine(R"(rejestrator (\d+): kanały \d+, rekordy (\d+).*)");
        // "COM1=/dev/pts/N", then one line per recorder.
        EXPECT_TRUE(sim->readLine(line, 30s)) << sim->err();
        EXPECT_EQ(line.rfind("COM1=", 0), 0U) << line;
        // One line is read for each "--recorder" in args, so the number of lines awaited follows
        // from the command line. With "3:4" and "17:8" two lines are read, and the download starts
        // after both recorders have been announced.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "--recorder")
                continue;
            std::smatch m;
            if (!sim->readLine(line, 30s) || !std::regex_match(line, m, recorderLine)) {
                // The ASSERT macros need a function returning void, so the failure is added by
                // hand. The map returned is then incomplete, and a later generated.at() on a
                // missing address throws, which also fails the test.
                ADD_FAILURE() << "no recorder line: " << line;
                break;
            }
            records[std::stoi(m[1])] = std::stol(m[2]);
        }
        return records;
    }

    int download(std::vector<std::string> args = {}) {
        // The fixed part goes in front, so callers pass just the extra options, such as
        // {"--timeout", "1"}. The child is kept in run for its output to be examined afterwards;
        // the next download() replaces it, and the earlier output is gone.
        args.insert(args.begin(), {VINTRA_DOWNLOAD, "--dir", dir.path()});
        run = std::make_unique<ChildProcess>(args);
        return run->finish(kRunBound);
    }

    // vintra-download --history [N]: its standard output.
    std::string history(std::vector<std::string> args = {}) {
        // Uses a child of its own rather than run, so the output of the last download stays
        // available to the test. An argument such as {"1"} lands directly behind --history and
        // becomes its N.
        args.insert(args.begin(), {VINTRA_DOWNLOAD, "--dir", dir.path(), "--history"});
        ChildProcess list(args);
        EXPECT_EQ(list.finish(kRunBound), 0) << list.err();
        EXPECT_TRUE(list.err().empty()) << list.err();
        return list.out();
    }

    // Archive rows per device identifier, over every month file.
    std::map<std::int64_t, long> archiveRows() const {
        std::map<std::int64_t, long> rows;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("bases"))) {
            const std::string name = e.path().filename().string();
            // main.mdb holds the settings, not measurements. The extension test also passes over
            // journal.db and SQLite's side files: the extension of "2026-01.mdb-wal" is
            // ".mdb-wal", not ".mdb".
            if (name == "main.mdb" || e.path().extension() != ".mdb")
                continue;
            sqlite::Database db;
            EXPECT_TRUE(db.openExisting(e.path().string(), true, sqlite::kArchiveDatabaseId))
                << db.error();
            auto st = db.prepare("SELECT IDDev FROM Measure");
            // A device gets a key with its first row, so one without rows is absent from the map
            // rather than present with 0. Tests check that with count(id) == 0, as at(id) would
            // throw.
            while (st.step() == sqlite::Statement::Step::Row)
                ++rows[st.int64(0)];
        }
        return rows;
    }

    std::string summary() const {
        std::smatch m;
        // Both streams are searched, so it does not matter which one carries the line. The match
        // refers into this string, which must therefore live until m.str() has copied the text.
        // Without a match the placeholder is returned, which makes a failed comparison readable.
        const std::string all = run->out() + run->err();
        static const std::regex line(R"(Podsumowanie: [^\n]*)");
        return std::regex_search(all, m, line) ? m.str() : std::string("(no summary)");
    }

    TempDir dir;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> run;
};

TEST_F(DownloadTest, storesEveryRecordOfEveryDeviceAndSaysSo) {
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "150", "--seed", "7"});
    ASSERT_EQ(generated.size(), 2U);
    // The streamed message is evaluated after a failed comparison, when download() has already set
    // run. That is why run may be dereferenced here although it is null at the start of the test.
    ASSERT_EQ(download(), 0) << run->out() << run->err();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    const long total = generated.at(3) + generated.at(17);
    // The entire line is compared, so a non-zero count in any of the three trouble fields fails
    // the test even if the archive is complete.
    EXPECT_EQ(summary(), "Podsumowanie: urządzenia 2, zapisane rekordy " + std::to_string(total) +
                             ", nieudane 0, nieodczytane rekordy 0, niezapisane rekordy 0");
    EXPECT_NE(run->out().find("Urządzenie 17: odczyt"), std::string::npos) << run->out();
    EXPECT_NE(run->out().find("ostatni rekord 2026-"), std::string::npos) << run->out();
    EXPECT_TRUE(run->err().empty()) << run->err();

    // Everything was acknowledged: a second run finds nothing new, quietly.
    ASSERT_EQ(download({"--quiet"}), 0) << run->err();
    EXPECT_TRUE(run->out().empty()) << run->out();
    EXPECT_TRUE(run->err().empty()) << run->err();
    // Compares the whole map, device by device: a record stored again would raise a count, and
    // rows under a new identifier would add a key.
    EXPECT_EQ(archiveRows(), rows);
    sim->stop();
}

// klt47-sim's line faults from its command line: an answer 0.55 s late (past
// the answer time-out) and one sent twice, at 9600 baud. Every record is
// stored once, the run says all went well, and a second run finds nothing new.
TEST_F(DownloadTest, lateAndDoubledAnswersLoseAndInventNothing) {
    // The first number of a fault is the recorder's address and the last number of --late the
    // delay in seconds, so "17:30:1.2" holds back an answer of recorder 17 by 1.2 s. Both
    // recorders get one late and one doubled answer.
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "40", "--seed", "5", "--baud",
         "9600", "--late", "3:12:0.55", "--twice", "3:25", "--late", "17:30:1.2", "--twice",
         "17:14"});
    ASSERT_EQ(download(), 0) << run->out() << run->err();
    const auto rows = archiveRows();
    // Equality catches both kinds of damage: a lost answer would leave fewer rows than generated,
    // and a doubled one taken for new data would leave more.
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    EXPECT_EQ(summary(), "Podsumowanie: urządzenia 2, zapisane rekordy " +
                             std::to_string(generated.at(3) + generated.at(17)) +
                             ", nieudane 0, nieodczytane rekordy 0, niezapisane rekordy 0");
    ASSERT_EQ(download(), 0) << run->out() << run->err();
    EXPECT_EQ(archiveRows(), rows);
    sim->stop();
}

// A recorder that does not answer is given up; the others are still read.
struct SilentCase {
    const char* name;
    std::vector<std::string> simArgs;
    // Expected number after "nieudane" in the summary line, that is, how many of the two installed
    // devices are given up.
    long failed;
    bool firstStored; // whether device 3's records reach the archive
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SilentCase. Without it the parameter would be printed as raw bytes in failure messages.
void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base next to the one DownloadTest already has.
class SilentRecorderTest : public DownloadTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRecorderTest, givenUpDeviceFailsTheRunAndIsNamed) {
    const SilentCase& c = GetParam();
    const auto generated = startSimulator(c.simArgs);
    ASSERT_EQ(download(), 1) << run->out() << run->err();
    EXPECT_NE(summary().find("nieudane " + std::to_string(c.failed)), std::string::npos)
        << summary();
    EXPECT_NE(run->out().find("Urządzenie 17 (KLT47-8): zapisane rekordy: 0, POMINIĘTE"),
              std::string::npos)
        << run->out();
    const auto rows = archiveRows();
    // Device 17 has identifier 2, and the missing key means that not one row was stored for it. In
    // the silentLine case the same holds for device 3, although the simulator reported records for
    // both.
    EXPECT_EQ(rows.count(2), 0U);
    if (c.firstStored)
        EXPECT_EQ(rows.at(1), generated.at(3));
    else
        EXPECT_EQ(rows.count(1), 0U);
    sim->stop();
}

// The first case simulates recorder 3 alone, so the installed device 17 is the one failure. In the
// second both are simulated but --silent keeps them from answering, hence two. The lambda's names
// become part of the test names, which must be unique and may contain just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, SilentRecorderTest,
    ::testing::Values(
        SilentCase{"nothingAtAddress17", {"--recorder", "3:4", "--records", "60"}, 1, true},
        SilentCase{
            "silentLine", {"--recorder", "3:4", "--recorder", "17:8", "--silent"}, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A month file that is not an archive of ours: nothing is written to it, the
// run says so in Polish with its own exit code (never as a transmission
// error), and the download after the file is moved away stores everything.
TEST_F(DownloadTest, recordsThatCannotBeStoredHaveTheirOwnExitCodeAndReason) {
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "150", "--seed", "7"});
    // Planted before the download, under the very name the program uses for January 2026. The test
    // depends on the generated records reaching into that month; otherwise the file would not be
    // in the way.
    writeFile(dir.file("bases/2026-01.mdb"), "not an archive");
    ASSERT_EQ(download(), 7) << run->out() << run->err();
    const std::string all = run->out() + run->err();
    EXPECT_NE(all.find("NIE ZAPISANO rekordów"), std::string::npos) << all;
    EXPECT_NE(all.find("plik miesiąca 2026-01.mdb: plik nie jest bazą danych; pozostawiono go bez "
                       "zmian; rekordy pozostały w rejestratorze"),
              std::string::npos)
        << all;
    // These checks are reversed: npos is the wanted result, as the text must be absent. The
    // summary check below works the same way and demands a count of records not stored other than
    // 0.
    EXPECT_EQ(all.find("nie są policzone"), std::string::npos) << all;
    EXPECT_EQ(all.find("transmisji"), std::string::npos) << all;
    EXPECT_EQ(summary().find("niezapisane rekordy 0"), std::string::npos) << summary();
    EXPECT_EQ(readFile(dir.file("bases/2026-01.mdb")), "not an archive");

    // The file goes to the directory above bases. Left inside with its .mdb extension, it would be
    // opened by archiveRows(), whose check would fail on it.
    std::filesystem::rename(dir.file("bases/2026-01.mdb"), dir.file("old-2026-01.mdb"));
    ASSERT_EQ(download(), 0) << run->out() << run->err();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    sim->stop();
}

// A month file another program holds for longer than the program waits:
// the download ends soon as not stored (the records stay in the recorders),
// and the counts said are the rows this download really added.
TEST_F(DownloadTest, monthFileHeldByAnotherProgramEndsTheDownloadSoonAsNotStored) {
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "150", "--seed", "7"});
    {
        // The January file exists (with a row of another device) and is held.
        TDBwriteMan writer(dir.file("bases"));
        // Identifier 9 belongs to no installed device, so this row creates the month file without
        // touching the counts of identifiers 1 and 2 checked at the end.
        ASSERT_EQ(
            writer.Enqueue(TDBMeasRec{EncodeDateTime({2026, 1, 2, 0, 0, 0}), 9, 1, {1, 0, 0, 0}}),
            0);
        ASSERT_EQ(writer.Flush(30s), FlushResult::Stored);
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("bases/2026-01.mdb").c_str(), &holder), SQLITE_OK);
    // Keeps other connections from writing to the file until the ROLLBACK below. The writer above
    // lives in its own block, so it is already destroyed when this lock is requested.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    // The exit code is kept and judged later, so the lock is released whatever the outcome. The
    // time is taken around the download alone.
    const int code = download();
    const auto took = std::chrono::steady_clock::now() - start;
    // Must come before archiveRows(), which opens and reads this same file.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(code, 7) << run->out() << run->err();
    EXPECT_LT(took, 20s);
    const std::string all = run->out() + run->err();
    EXPECT_NE(all.find("plik 2026-01.mdb jest używany przez inny program"), std::string::npos)
        << all;
    EXPECT_EQ(all.find("transmisji"), std::string::npos) << all;
    const auto rows = archiveRows();
    // Pairs of identifier and address: 1 belongs to recorder 3, 2 to recorder 17. The first
    // selects the archive rows, the second the generated count and the printed device line.
    for (const auto& [id, address] : {std::pair{1, 3}, std::pair{2, 17}}) {
        // A device with nothing stored has no key, so 0 is filled in here where at() would throw.
        const long stored = rows.count(id) ? rows.at(id) : 0;
        EXPECT_LT(stored, generated.at(address));
        // The comma after the number belongs to the search: without it a true count of 1 would
        // also match a printed 12.
        EXPECT_NE(run->out().find("Urządzenie " + std::to_string(address) + " (KLT47-" +
                                  (id == 1 ? "4" : "8") +
                                  "): zapisane rekordy: " + std::to_string(stored) + ","),
                  std::string::npos)
            << run->out();
    }
    sim->stop();
}

// SIGTERM ends a download at once: what is stored is acknowledged, the
// recorder reports the rest, and a recorder never reached is said to be so.
// Every other signal that would end the program does the same.
class StopSignalTest : public DownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, endsTheDownloadWithinTwoSeconds) {
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "3000", "--baud", "9600"});
    // Started directly because download() would block until the program ends, and the signal has
    // to arrive while it is still reading.
    run = std::make_unique<ChildProcess>(
        std::vector<std::string>{VINTRA_DOWNLOAD, "--dir", dir.path()});
    std::string line;
    // Waits for the first progress line of device 3, so the signal falls into the middle of its
    // reading. The loop also ends when the output ends or no line comes for 30 s, hence the check
    // of line behind it.
    while (run->readLine(line, 30s) && line.find("Urządzenie 3: odczyt, ") == std::string::npos) {
    }
    ASSERT_NE(line.find("odczyt"), std::string::npos) << run->err();
    const auto start = std::chrono::steady_clock::now();
    ::kill(run->pid(), GetParam());
    EXPECT_EQ(run->finish(kRunBound), 6) << run->out() << run->err();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // operator[] yields 0 for a missing key, so an empty archive fails the next check with a plain
    // number instead of an exception from at().
    const long stored = archiveRows()[1];
    EXPECT_GT(stored, 0);
    // The printed figures must add up to what the recorder held: with 3000 records generated and
    // 120 of them found in the archive, the line has to give 2880 as left in the recorder.
    EXPECT_NE(
        run->out().find("Urządzenie 3 (KLT47-4): zapisane rekordy: " + std::to_string(stored) +
                        ", PRZERWANE, nieodczytane rekordy w rejestratorze: " +
                        std::to_string(generated.at(3) - stored)),
        std::string::npos)
        << run->out();
    EXPECT_NE(run->out().find(
                  "Urządzenie 17 (KLT47-8): zapisane rekordy: 0, nie odczytano stanu rejestratora"),
              std::string::npos)
        << run->out();
    EXPECT_NE(summary().find("(stanu 1 z 2 rejestratorów nie odczytano)"), std::string::npos)
        << summary();
    EXPECT_EQ(run->out().find("(ID "), std::string::npos) << run->out();
    // SQLite normally deletes a database's -wal file when its last connection closes, so none may
    // be lying beside the archive after the program has ended.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("bases")))
        EXPECT_NE(e.path().extension(), ".mdb-wal") << e.path();
    sim->stop();
}

// The default action of each signal listed is to terminate the process. Were one not handled,
// finish() would return -1 for a death by signal instead of the expected 6. sigabbrev_np gives
// "TERM" for SIGTERM, which is valid in a test name.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The adapter is unplugged during the download (the simulator's side of the
// pseudo-terminal closes): a port fault, exit 4, no recorder blamed; plugged
// in again, the next download completes the archive with no record twice.
TEST_F(DownloadTest, unpluggedAdapterIsAPortFaultAndTheNextDownloadCompletes) {
    // Kept in a variable because the simulator is started twice and must offer the same recorders
    // both times.
    const std::vector<std::string> simArgs{"--recorder", "3:4", "--recorder", "17:8",
                                           "--records",  "400", "--baud",     "38400"};
    const auto generated = startSimulator(simArgs);
    run = std::make_unique<ChildProcess>(
        std::vector<std::string>{VINTRA_DOWNLOAD, "--dir", dir.path()});
    std::string line;
    while (run->readLine(line, 30s) && line.find("Urządzenie 3: odczyt, ") == std::string::npos) {
    }
    ASSERT_NE(line.find("odczyt"), std::string::npos) << run->err();
    sim->stop();
    EXPECT_EQ(run->finish(kRunBound), 4) << run->out() << run->err();
    const std::string all = run->out() + run->err();
    EXPECT_NE(all.find("Port COM1 (/dev/pts/"), std::string::npos) << all;
    EXPECT_NE(all.find("przejściówka USB została odłączona"), std::string::npos) << all;
    // With the adapter gone the recorders cannot answer either, so the program has to tell the two
    // apart: none of these words, which would put the fault on a recorder or the transmission, may
    // appear.
    for (const char* blame : {"nie odpowiada", "POMINIĘTE", "transmisji"})
        EXPECT_EQ(all.find(blame), std::string::npos) << blame << "\n" << all;
    EXPECT_NE(summary().find("nieudane 0"), std::string::npos) << summary();

    // The restarted simulator reports the full counts again and rewrites ports.conf with its new
    // terminal. The archive already holds part of these records, so the equal row counts below
    // show that the second download added just the missing ones.
    EXPECT_EQ(startSimulator(simArgs), generated);
    ASSERT_EQ(download(), 0) << run->out() << run->err();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    sim->stop();
}

// A reader that stops reading (`| head -1`) does not stop the download.
TEST_F(DownloadTest, closedStandardOutputDoesNotStopTheDownload) {
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "200", "--baud", "115200"});
    // bash -c assigns the words after the script to $0 and $1, so the paths need no quoting inside
    // it. pipefail matters: without it the pipeline would return the status of head, and a
    // download that died on the closed pipe would still look like 0.
    run = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/bash", "-c", "set -o pipefail; \"$0\" --dir \"$1\" | head -1", VINTRA_DOWNLOAD,
        dir.path()});
    EXPECT_EQ(run->finish(kRunBound), 0) << run->out() << run->err();
    EXPECT_EQ(run->out().rfind("Pobieranie danych z 2 urządzeń, port COM1", 0), 0U) << run->out();
    // head passes on a single line, so one newline shows that the download's further output met a
    // closed pipe and not a reader.
    EXPECT_EQ(std::count(run->out().begin(), run->out().end(), '\n'), 1) << run->out();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    sim->stop();
}

TEST_F(DownloadTest, heldInstallationIsRefusedWithoutTouchingThePort) {
    // In-process here, so that its traffic counter can be read.
    klt47sim::TKlt47Simulator line({{3, 4, 1, 20}, {17, 8, 2, 20}});
    ASSERT_TRUE(line.Start());
    // Done by hand here because startSimulator(), which has klt47-sim write this file, is not used
    // in this test.
    writeFile(dir.file("ports.conf"), "COM1=" + line.SlavePath() + "\n");
    TInstanceLock lock(dir.file("bases"));
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Acquired);

    EXPECT_EQ(download(), 5);
    EXPECT_NE(run->err().find("używana przez inny program"), std::string::npos) << run->err();
    // The lock is held by this test process, so the message has to name its process number as the
    // holder.
    EXPECT_NE(run->err().find(std::to_string(::getpid())), std::string::npos) << run->err();
    // Zero requests prove that the refusal came before anything was sent to the recorders. The
    // same counter must rise after the release, which shows that it does count the program's
    // traffic.
    EXPECT_EQ(line.TrafficSoFar().requests, 0);
    EXPECT_EQ(archiveRows().size(), 0U);

    // Once released, the same installation downloads.
    lock.Release();
    EXPECT_EQ(download(), 0) << run->out() << run->err();
    EXPECT_GT(line.TrafficSoFar().requests, 0);
}

TEST_F(DownloadTest, timeLimitStopsTheDownloadKeepingWhatWasRead) {
    // 9600 b/s makes the history far longer to read than the limit.
    startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "3000", "--baud", "9600"});
    // Exit code 6 is the one a stop by signal gives too; the message about the exceeded time is
    // what distinguishes the two in the output.
    ASSERT_EQ(download({"--timeout", "1"}), 6) << run->out() << run->err();
    EXPECT_NE(run->out().find("Przekroczono czas pobierania (1 s)"), std::string::npos)
        << run->out();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.count(2), 0U) << "later devices are not read after the stop";
    sim->stop();
}

// Problems found before the port is opened: a clear message, a non-zero code.
struct SetupCase {
    const char* name;
    // Receives an empty directory and builds the faulty state in it. A case that does nothing
    // leaves the program without any installation.
    std::function<void(TempDir&)> prepare;
    int exitCode;
    const char* message;
};

void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// Not derived from DownloadTest, whose SetUp would write a sound installation before the case
// could prepare its own.
class SetupProblemTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupProblemTest, isReportedWithoutDownloading) {
    const SetupCase& c = GetParam();
    TempDir dir;
    c.prepare(dir);
    ChildProcess run({VINTRA_DOWNLOAD, "--dir", dir.path()});
    EXPECT_EQ(run.finish(kRunBound), c.exitCode) << run.out() << run.err();
    EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
    // The problem must go to standard error alone; nothing may have been announced on standard
    // output, such as a port or a speed in use.
    EXPECT_TRUE(run.out().empty()) << run.out();
}

// A smaller counterpart of DownloadTest::install() for tests without that fixture: one device with
// address 3, 4 channels and identifier 1, plus the speed and the ports table, which the caller can
// make wrong on purpose.
void prepareInstallation(TempDir& dir, bool finished, const std::string& portsConf,
                         int baud = 115200) {
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = dir.file("bases/");
    ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0);
    config.Units->AddUnit(types.FindByCode(4 * 256 + 122), 3, 1);
    config.Units->SaveAll();
    config.DB->UpdateParam("COMPort", 1);
    config.DB->UpdateParam("WasInstall", finished ? 1 : 0);
    config.DB->UpdateParam("BaudRate", baud);
    writeFile(dir.file("ports.conf"), portsConf);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupProblemTest,
    ::testing::Values(
        SetupCase{"missingInstallation", [](TempDir&) {}, 3, "Brak instalacji"},
        SetupCase{"notADatabase",
                  [](TempDir& d) {
                      // writeFile needs the directory to be there, and no installation has created
                      // it in this case.
                      std::filesystem::create_directories(d.file("bases"));
                      writeFile(d.file("bases/main.mdb"), "Standard Jet DB");
                  },
                  3, "Nie można otworzyć bazy danych"},
        SetupCase{"unfinishedInstallation",
                  [](TempDir& d) { prepareInstallation(d, false, "COM1=/dev/null\n"); }, 3,
                  "nie jest zakończona"},
        SetupCase{"portMissingFromTable",
                  [](TempDir& d) { prepareInstallation(d, true, "COM2=/dev/null\n"); }, 4,
                  "port COM1 nie istnieje"},
        // A speed the port cannot take is refused, never announced as used.
        SetupCase{"zeroSpeed",
                  [](TempDir& d) { prepareInstallation(d, true, "COM1=/dev/null\n", 0); }, 4,
                  "Niedozwolona prędkość transmisji w ustawieniach: 0 b/s"},
        SetupCase{"oddSpeed",
                  [](TempDir& d) { prepareInstallation(d, true, "COM1=/dev/null\n", 12345); }, 4,
                  "Niedozwolona prędkość transmisji w ustawieniach: 12345 b/s"},
        SetupCase{"negativeSpeed",
                  [](TempDir& d) { prepareInstallation(d, true, "COM1=/dev/null\n", -9600); }, 4,
                  "Niedozwolona prędkość transmisji w ustawieniach: -9600 b/s"},
        SetupCase{"devicesSharingAnIdentifier",
                  [](TempDir& d) {
                      // The port named here does not exist, yet the expected code is 3 and not the
                      // 4 of portCannotBeOpened. The case thereby also fixes the order of the
                      // checks: identifiers first, then the port.
                      prepareInstallation(d, true, "COM1=" + d.file("no-such-tty") + "\n");
                      TTypeListV4 types;
                      types.Load("type.mdb");
                      TMainDBParamsV4 config(&types);
                      config.BasesDir = d.file("bases/");
                      ASSERT_EQ(config.DB->Open(config.MainDbPath(), false), 0);
                      // Address 17 gets identifier 1, which prepareInstallation() already gave to
                      // address 3. Rows of the two devices could not be told apart in the archive.
                      config.Units->AddUnit(types.FindByCode(4 * 256 + 122), 17, 1)->Save();
                  },
                  3, "mają ten sam identyfikator (IDPhDev 1)"},
        SetupCase{"portCannotBeOpened",
                  [](TempDir& d) {
                      prepareInstallation(d, true, "COM1=" + d.file("no-such-tty") + "\n");
                  },
                  4, "Blad otwarcia portu komunikacyjnego COM1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The log never reaches the terminal among the Polish lines: it goes to its
// file, to the journal under systemd (with priority prefixes), or with -v to
// standard error.
TEST(DownloadLogTest, goesToItsFileToTheJournalOrWithVerboseToStandardError) {
    // Under systemd JOURNAL_STREAM holds the device and inode number of the stream connected to
    // the journal. The "journal" case computes them from the child's own standard error, so they
    // match; "1:1" does not, and the log must go to its file as usual. A null inStderr means that
    // no log line may appear on standard error.
    const struct {
        const char* name;
        std::string shell; // runs "$0" (vintra-download) --dir "$1"
        const char* inStderr;
        bool inFile;
    } cases[] = {
        {"file", "exec \"$0\" --dir \"$1\"", nullptr, true},
        {"verbose", "exec \"$0\" -v --dir \"$1\"", "vintra.bus warning: port ", true},
        {"journal", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" --dir \"$1\"",
         "<4>vintra.bus warning: port ", false},
        {"other journal stream", "JOURNAL_STREAM=1:1 exec \"$0\" --dir \"$1\"", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareInstallation(dir, true, "COM1=" + dir.file("no-such-tty") + "\n");
        // The log location follows XDG_STATE_HOME, so it is pointed into the temporary directory
        // before the child starts and inherits it. The tests thus leave the log of the user
        // running them alone, and each case begins without a log file.
        const std::string state = dir.file("state");
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ChildProcess run({"/bin/bash", "-c", c.shell, VINTRA_DOWNLOAD, dir.path()});
        EXPECT_EQ(run.finish(kRunBound), 4) << run.err();
        ::unsetenv("XDG_STATE_HOME");
        EXPECT_NE(run.err().find("Blad otwarcia portu komunikacyjnego COM1"), std::string::npos)
            << run.err();
        // "vintra." is the start of the logger names, so its absence shows that no log line at all
        // got between the messages, not just that the port warning is missing.
        if (c.inStderr)
            EXPECT_NE(run.err().find(c.inStderr), std::string::npos) << run.err();
        else
            EXPECT_EQ(run.err().find("vintra."), std::string::npos) << run.err();
        const std::string log = state + "/vintra-soft/vintra-download.log";
        // If the file does not exist, the stream yields no characters and text is empty. The
        // comparison below then gives false, as the journal case expects.
        std::ifstream file(log);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("vintra.bus warning: port ") != std::string::npos, c.inFile) << text;
    }
}

TEST(DownloadCommandLine, helpAndWrongOptions) {
    ChildProcess help({VINTRA_DOWNLOAD, "--help"});
    EXPECT_EQ(help.finish(kRunBound), 0);
    EXPECT_NE(help.out().find("Użycie: vintra-download"), std::string::npos);
    for (const char* code : {"  7  nie zapisano", "  8  błędy transmisji przerwały odczyt"})
        EXPECT_NE(help.out().find(code), std::string::npos) << code;
    // An option value that is not a number is refused with code 2, the same as an unknown option,
    // and without any installation being named.
    ChildProcess wrong({VINTRA_DOWNLOAD, "--timeout", "soon"});
    EXPECT_EQ(wrong.finish(kRunBound), 2);
    EXPECT_NE(wrong.err().find("Niepoprawny czas w opcji --timeout"), std::string::npos);
    // One line and where to find the rest, not the whole help.
    ChildProcess unknown({VINTRA_DOWNLOAD, "--bogus"});
    EXPECT_EQ(unknown.finish(kRunBound), 2);
    EXPECT_EQ(unknown.err(), "Nieznana opcja: --bogus.\nOpis opcji: vintra-download --help\n");
    EXPECT_TRUE(unknown.out().empty()) << unknown.out();
}

} // namespace

// The download journal as cron's downloads leave it, read back with --history.
class JournalTest : public DownloadTest {
protected:
    // Replaces the base SetUp, so the installation is written once, with devices 3 and 9. No test
    // here simulates address 9: it stands for a recorder that does not answer, which is why
    // downloads over a working port end with 1 and not 0.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(install(true, {{3, 4, 1}, {9, 4, 2}})); }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(JournalTest, twoDownloadsAreListedNewestFirstWithEachDevicesOutcome) {
    const auto generated = startSimulator({"--recorder", "3:4", "--records", "700"});
    ASSERT_EQ(generated.at(3), 700);
    ASSERT_EQ(download(), 1) << run->out() << run->err();
    ASSERT_EQ(download(), 1) << run->out() << run->err();
    sim->stop();

    const std::string all = history();
    // Puts the listing into GoogleTest's XML report, so it can be read there even when the test
    // passes.
    RecordProperty("history", all);
    ASSERT_EQ(count(all, "Pobieranie nr "), 2U) << all;
    const auto second = all.find("Pobieranie nr 2 (vintra-download): ");
    const auto first = all.find("Pobieranie nr 1 (vintra-download): ");
    ASSERT_NE(second, std::string::npos) << all;
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_LT(second, first) << "newest first";
    const std::string older = all.substr(first);
    // With the newest entry first, the text from number 2 up to number 1 is the newer entry and
    // the remainder the older one. Each can then be checked without finding text of the other.
    const std::string newer = all.substr(second, first - second);
    EXPECT_NE(older.find("Urządzenie KLT47-4 (adr:3): pobrano wszystko, zapisane rekordy: "
                         "700 ["),
              std::string::npos)
        << older;
    // The first download took all 700 records, so the second one must be listed as complete with 0
    // stored, not as failed.
    EXPECT_NE(newer.find("(adr:3): pobrano wszystko, zapisane rekordy: 0 ["), std::string::npos)
        << newer;
    for (const std::string& entry : {older, newer}) {
        EXPECT_NE(entry.find("(adr:9): urządzenie nie odpowiada"), std::string::npos) << entry;
        EXPECT_NE(entry.find("Wynik: Zakończono - wystąpiły błędy transmisji"), std::string::npos)
            << entry;
    }
    // Both the start and the end time are required in the heading. An unfinished entry, which has
    // no end, would not match and the count would fall below 2.
    static const std::regex dates(
        R"(Pobieranie nr \d+ \(vintra-download\): \d{4}-\d\d-\d\d \d\d:\d\d:\d\d - )"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(all.begin(), all.end(), dates), std::sregex_iterator()),
        2)
        << all;

    // N limits the list to the newest.
    const std::string one = history({"1"});
    EXPECT_EQ(count(one, "Pobieranie nr "), 1U) << one;
    // The space behind the number ends it, so "nr 20" would not be taken for "nr 2".
    EXPECT_NE(one.find("Pobieranie nr 2 "), std::string::npos) << one;
}

TEST_F(JournalTest, aKilledDownloadLeavesAnUnfinishedEntryAndTheNextOneIsComplete) {
    // Slow enough that the download is surely killed in the middle.
    startSimulator({"--recorder", "3:4", "--records", "3000", "--baud", "9600"});
    run = std::make_unique<ChildProcess>(
        std::vector<std::string>{VINTRA_DOWNLOAD, "--dir", dir.path()});
    std::string line;
    while (run->readLine(line, 60s) && line.find("Urządzenie 3: odczyt") == std::string::npos) {
    }
    ASSERT_NE(line.find("Urządzenie 3: odczyt"), std::string::npos) << run->out() << run->err();
    // SIGKILL cannot be caught, so the program gets no chance to complete its journal entry,
    // unlike with the signals of StopSignalTest. The call also reaps the child, so the journal is
    // read after it is gone.
    run->stop(SIGKILL);
    sim->stop();

    std::string all = history();
    EXPECT_NE(all.find("Pobieranie nr 1 (vintra-download): "), std::string::npos) << all;
    EXPECT_NE(all.find("NIEZAKOŃCZONE"), std::string::npos) << all;

    startSimulator({"--recorder", "3:4", "--records", "50"});
    ASSERT_EQ(download(), 1) << run->out() << run->err();
    sim->stop();
    all = history();
    ASSERT_EQ(count(all, "Pobieranie nr "), 2U) << all;
    EXPECT_EQ(count(all, "NIEZAKOŃCZONE"), 1U) << all;
    // Cuts the listing off before entry 1 and leaves the newest. The interrupted entry therefore
    // cannot supply the result line or the device line looked for here.
    const auto newest = all.substr(0, all.find("Pobieranie nr 1 "));
    EXPECT_NE(newest.find("Wynik: "), std::string::npos) << newest;
    EXPECT_NE(newest.find("(adr:9): urządzenie nie odpowiada"), std::string::npos) << newest;
}

TEST_F(JournalTest, anUnreadableJournalNeverStopsTheDownloadAndIsKept) {
    // Stands where the program expects its journal, so the download meets it on its first attempt
    // to write an entry.
    writeFile(dir.file("bases/journal.db"), "garbage, not a journal");
    startSimulator({"--recorder", "3:4", "--records", "20"});
    ASSERT_EQ(download(), 1) << run->out() << run->err();
    sim->stop();
    EXPECT_NE(run->err().find("był nieczytelny"), std::string::npos) << run->err();
    EXPECT_NE(run->err().find("rozpoczęto nowy dziennik"), std::string::npos) << run->err();
    // Exactly one file set aside is expected, with its contents unchanged: the old journal is
    // renamed, neither overwritten nor dropped.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("bases")))
        if (e.path().filename().string().starts_with("journal.db.nieczytelny-")) {
            ++aside;
            EXPECT_EQ(readFile(e.path().string()), "garbage, not a journal");
        }
    EXPECT_EQ(aside, 1);
    // Shows that the new journal is in use, as the very download that found the old one unreadable
    // is recorded in it.
    EXPECT_NE(history().find("zapisane rekordy: 20"), std::string::npos);
}

TEST_F(JournalTest, aPortThatDoesNotOpenIsInTheJournalToo) {
    writeFile(dir.file("ports.conf"), "COM1=" + dir.file("no-such-port") + "\n");
    ASSERT_EQ(download(), 4) << run->out() << run->err();
    const std::string all = history();
    EXPECT_NE(all.find("Pobieranie nr 1 (vintra-download): "), std::string::npos) << all;
    EXPECT_NE(all.find("Wynik: Blad otwarcia portu komunikacyjnego COM1: "), std::string::npos)
        << all;
    // The port failed before any recorder was addressed, so the entry has a result but no device
    // lines, and the listing has to say so.
    EXPECT_NE(all.find("Brak zapisanych urządzeń."), std::string::npos) << all;
}

TEST(HistoryOptionTest, answersWithoutAnInstallationOrAJournal) {
    TempDir dir;
    ChildProcess none({VINTRA_DOWNLOAD, "--dir", dir.path(), "--history"});
    EXPECT_EQ(none.finish(kRunBound), 3);
    EXPECT_NE(none.err().find("Brak instalacji"), std::string::npos) << none.err();

    prepareInstallation(dir, true, "COM1=/dev/null\n");
    ChildProcess empty({VINTRA_DOWNLOAD, "--dir", dir.path(), "--history", "5"});
    EXPECT_EQ(empty.finish(kRunBound), 0) << empty.err();
    EXPECT_NE(empty.out().find("Dziennik pobrań jest pusty"), std::string::npos) << empty.out();
    // Reading the history must not create the journal; otherwise a mere query would leave a file
    // behind in the installation.
    EXPECT_FALSE(std::filesystem::exists(dir.file("bases/journal.db")));

    // The installation exists by now, so code 2 comes from the refused value and cannot be
    // confused with the 3 for a missing installation.
    ChildProcess bad({VINTRA_DOWNLOAD, "--dir", dir.path(), "--history", "0"});
    EXPECT_EQ(bad.finish(kRunBound), 2);
    EXPECT_NE(bad.err().find("--history"), std::string::npos) << bad.err();
}
