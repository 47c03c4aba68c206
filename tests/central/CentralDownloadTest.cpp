// vintra-download with a central server that does not answer: the download
// is done and reported while the copy still waits for the server, and the
// rows follow once the server is back.
#include "CentralFixture.h"
#include "Klt47Simulator.h"
#include "download/ChildProcess.h"

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Listens on the server's socket and takes connections without ever
// answering, as a server that hangs would.
class SilentServer {
public:
    explicit SilentServer(std::string path) : m_path(std::move(path)) {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        m_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(m_listen, 8) == 0;
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~SilentServer() { Close(); }

    bool ok() const { return m_ok; }
    int Held() const { return m_held; }

    void Close() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_clients)
            ::close(fd);
        m_clients.clear();
        m_held = 0;
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        ::unlink(m_path.c_str());
    }

private:
    void acceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    m_clients.push_back(fd);
                    ++m_held;
                }
            }
        }
    }

    std::string m_path;
    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

TEST(CentralDownload, aServerThatHangsDoesNotHoldUpTheDownloadAndTheRowsFollowLater) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    ASSERT_TRUE(server.Stop()) << server.error();
    SilentServer silent(server.Dir() + "/.s.PGSQL." + std::to_string(server.Port()));
    ASSERT_TRUE(silent.ok());

    TestInstallation line({{3, 4, 1}, {17, 8, 2}});
    line.MarkInstalled();
    // The connection attempt waits as long as the server keeps it.
    writeFile(line.dir.file("central.conf"),
              "server=" + server.ConnInfo() + " connect_timeout=600\nname=Linia 1\n");
    klt47sim::TKlt47Simulator recorders({{3, 4, 1, 120}, {17, 8, 2, 120}});
    ASSERT_TRUE(recorders.Start());
    writeFile(line.dir.file("ports.conf"), "COM1=" + recorders.SlavePath() + "\n");

    ChildProcess download({VINTRA_DOWNLOAD, "--dir", line.dir.path()});
    std::string said;
    bool summary = false;
    while (!summary && download.readLine(said, 240s))
        summary = said.rfind("Podsumowanie:", 0) == 0;
    ASSERT_TRUE(summary) << download.out() << download.err();
    // The download is complete and stored while the copy still waits for the
    // server's first word.
    EXPECT_EQ(said, "Podsumowanie: urządzenia 2, zapisane rekordy 240, nieudane 0, "
                    "nieodczytane rekordy 0, niezapisane rekordy 0");
    EXPECT_EQ(line.Rows().size(), 240U);
    EXPECT_GE(silent.Held(), 1);

    silent.Close();
    EXPECT_EQ(download.finish(120s), 0) << download.err();
    EXPECT_NE(download.err().find("Serwer centralny: brak połączenia z serwerem centralnym od "),
              std::string::npos)
        << download.err();
    // The download journal keeps what the server answered.
    ChildProcess history({VINTRA_DOWNLOAD, "--dir", line.dir.path(), "--history", "1"});
    EXPECT_EQ(history.finish(60s), 0) << history.err();
    EXPECT_NE(history.out().find("\n  Serwer centralny: brak połączenia z serwerem centralnym od "),
              std::string::npos)
        << history.out();
    EXPECT_NE(history.out().find("pobrano wszystko, zapisane rekordy: 120"), std::string::npos)
        << history.out();

    // Back: a copy-only run sends what the download stored.
    ASSERT_TRUE(server.Start()) << server.error();
    ChildProcess copy({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    EXPECT_EQ(copy.finish(120s), 0) << copy.out() << copy.err();
    EXPECT_NE(copy.out().find("Serwer centralny: dane przesłane do 20"), std::string::npos)
        << copy.out();
    pg::Connection db;
    ASSERT_TRUE(db.open(server.ConnInfo(), 30s)) << db.error();
    EXPECT_EQ(serverRows(db, "Linia 1"), line.Rows());
}

TEST(CentralDownload, aPasswordOnTheCommandLineIsRefused) {
    TestInstallation line({{3, 4, 1}});
    line.MarkInstalled();
    ChildProcess run({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path(), "--server",
                      "host=db user=a password=tajne"});
    EXPECT_EQ(run.finish(60s), 2);
    EXPECT_NE(run.err().find("zawiera hasło"), std::string::npos) << run.err();
}

// The copy is optional: a central.conf that cannot be used never stops the
// download nor changes its exit code; only a copy-only run fails on it.
TEST(CentralDownload, aPasswordInCentralConfSkipsTheCopyButNotTheDownload) {
    TestInstallation line({{3, 4, 1}});
    line.MarkInstalled();
    writeFile(line.dir.file("central.conf"), "server=host=db user=a password=tajne\n");
    klt47sim::TKlt47Simulator recorders({{3, 4, 1, 30}});
    ASSERT_TRUE(recorders.Start());
    writeFile(line.dir.file("ports.conf"), "COM1=" + recorders.SlavePath() + "\n");

    ChildProcess download({VINTRA_DOWNLOAD, "--dir", line.dir.path()});
    EXPECT_EQ(download.finish(240s), 0) << download.out() << download.err();
    EXPECT_EQ(line.Rows().size(), 30U);
    EXPECT_NE(download.err().find("Pominięto przesyłanie na serwer centralny"), std::string::npos)
        << download.err();
    EXPECT_NE(download.err().find("zawiera hasło"), std::string::npos) << download.err();
    EXPECT_EQ(download.err().find("tajne"), std::string::npos) << download.err();

    ChildProcess copy({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    EXPECT_EQ(copy.finish(60s), 9) << copy.err();
    EXPECT_NE(copy.err().find("zawiera hasło"), std::string::npos) << copy.err();
}

// A server that holds the archive table locked: the download ends with its own
// exit code a short while after its own work, and a copy-only run ends with 9
// and the reason; the rows follow once the table is free.
TEST(CentralDownload, aLockedTableOnTheServerDelaysTheDownloadOnlyBriefly) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    TestInstallation line({{3, 4, 1}});
    line.MarkInstalled();
    writeFile(line.dir.file("central.conf"), "server=" + server.ConnInfo() + "\nname=Linia 1\n");
    // The schema and the month's partition are there; then the table is locked.
    ChildProcess first({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    ASSERT_EQ(first.finish(120s), 0) << first.err();
    pg::Connection locker;
    ASSERT_TRUE(locker.open(server.ConnInfo(), 30s)) << locker.error();
    ASSERT_TRUE(locker.exec("BEGIN; LOCK TABLE vintra.measure IN ACCESS EXCLUSIVE MODE").ok());

    klt47sim::TKlt47Simulator recorders({{3, 4, 1, 60}});
    ASSERT_TRUE(recorders.Start());
    writeFile(line.dir.file("ports.conf"), "COM1=" + recorders.SlavePath() + "\n");
    ChildProcess download({VINTRA_DOWNLOAD, "--dir", line.dir.path()});
    std::string said;
    bool summary = false;
    while (!summary && download.readLine(said, 240s))
        summary = said.rfind("Podsumowanie:", 0) == 0;
    ASSERT_TRUE(summary) << download.out() << download.err();
    const auto summaryAt = std::chrono::steady_clock::now();
    EXPECT_EQ(download.finish(120s), 0) << download.err();
    // The wait after the download is 10 s; the rest is the stop of the copy.
    EXPECT_LT(std::chrono::steady_clock::now() - summaryAt, 15s);
    EXPECT_EQ(line.Rows().size(), 60U);

    ChildProcess copy({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    EXPECT_EQ(copy.finish(70s), 9) << copy.err();
    EXPECT_NE(copy.err().find("(lock_timeout)"), std::string::npos) << copy.err();

    ASSERT_TRUE(locker.exec("ROLLBACK").ok());
    ChildProcess later({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    EXPECT_EQ(later.finish(120s), 0) << later.err();
    EXPECT_EQ(serverRows(locker, "Linia 1"), line.Rows());
}

// A line PC's disk is gone: its archive comes back from the server row for
// row, with its devices and channels, and the next download and copy store
// nothing twice.
TEST(CentralDownload, aLineIsRestoredFromTheServerAndGoesOnWithoutDuplicates) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    TestInstallation line({{3, 4, 1}, {17, 8, 2}});
    line.MarkInstalled();
    line.RenameChannel(2, 0, "Piec – strefa 1");
    line.SetGroup(1, "Kotłownia", {{2, 3}, {1, 1}});
    line.AddRecords(400, at(2026, 4, 30, 20, 0), 3);
    writeFile(line.dir.file("central.conf"), "server=" + server.ConnInfo() + "\nname=Linia 1\n");
    ChildProcess first({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    ASSERT_EQ(first.finish(120s), 0) << first.err();
    const auto original = line.Rows();

    std::filesystem::remove_all(line.bases());
    ChildProcess list({VINTRA_DOWNLOAD, "--list-installations", "--dir", line.dir.path()});
    EXPECT_EQ(list.finish(60s), 0) << list.err();
    EXPECT_NE(list.out().find("„Linia 1”"), std::string::npos) << list.out();
    // Refused before anything is written: no directory named, a directory
    // holding other files, the program's data directory with its installation.
    TempDir data;
    TestInstallation running({{3, 4, 1}});
    std::filesystem::create_directories(data.file("vintra-soft"));
    std::filesystem::rename(running.dir.file("bases"), data.file("vintra-soft/bases"));
    writeFile(line.dir.file("notatki.txt"), "x");
    struct Refused {
        std::vector<std::string> argv;
        std::string why;
    };
    const Refused refused[] = {
        {{VINTRA_DOWNLOAD, "--restore-central", "--installation", "Linia 1"}, "--dir KATALOG"},
        {{VINTRA_DOWNLOAD, "--restore-central", "--installation", "Linia 1", "--dir",
          line.dir.path()},
         "zawiera notatki.txt"},
        {{"/usr/bin/env", "XDG_DATA_HOME=" + data.path(), VINTRA_DOWNLOAD, "--restore-central",
          "--installation", "Linia 1", "--server", server.ConnInfo(), "--dir",
          data.file("vintra-soft")},
         "katalog danych programu z działającą instalacją"},
    };
    for (const Refused& r : refused) {
        ChildProcess run(r.argv);
        EXPECT_EQ(run.finish(60s), 2) << r.why << ": " << run.out() << run.err();
        EXPECT_NE(run.err().find(r.why), std::string::npos) << run.err();
    }
    EXPECT_FALSE(std::filesystem::exists(line.bases()));
    std::filesystem::remove(line.dir.file("notatki.txt"));

    // The PC that replaces the line's takes over its identity.
    ChildProcess restore({VINTRA_DOWNLOAD, "--restore-central", "--installation", "Linia 1",
                          "--dir", line.dir.path(), "--adopt"});
    EXPECT_EQ(restore.finish(120s), 0) << restore.out() << restore.err();
    EXPECT_NE(restore.out().find("grupy kanałów 1."), std::string::npos) << restore.out();
    EXPECT_NE(restore.out().find("Ustawień portu nie ma na serwerze"), std::string::npos)
        << restore.out();
    EXPECT_EQ(line.Rows(), original);
    // The devices and channels are back, with the channel's own name.
    {
        sqlite::Database main;
        ASSERT_TRUE(main.openExisting(line.bases() + "main.mdb", true));
        sqlite::Statement names = main.prepare("SELECT count(*) FROM LogDevs WHERE Name = ?");
        names.bind(1, std::string("Piec – strefa 1"));
        ASSERT_EQ(names.step(), sqlite::Statement::Step::Row);
        EXPECT_EQ(names.int64(0), 1);
        sqlite::Statement devices = main.prepare("SELECT count(*) FROM PhDevs");
        ASSERT_EQ(devices.step(), sqlite::Statement::Step::Row);
        EXPECT_EQ(devices.int64(0), 2);
        // The group too, its members in their order.
        sqlite::Statement group = main.prepare(
            "SELECT g.Name, d.IDLogDev FROM Groups g JOIN GroupDevs d ON d.IDGroup = g.IDGroup "
            "WHERE g.IDGroup = 1 ORDER BY d.rowid");
        std::vector<std::pair<std::string, std::int64_t>> members;
        while (group.step() == sqlite::Statement::Step::Row)
            members.emplace_back(group.text(0), group.int64(1));
        const std::vector<std::pair<std::string, std::int64_t>> expected{
            {"Kotłownia", (2 << 16) | (1 << 3)}, {"Kotłownia", (1 << 16) | (1 << 1)}};
        EXPECT_EQ(members, expected);
    }

    // The next download and its copy, with a group made on the new PC.
    line.MarkInstalled();
    line.SetGroup(2, "Piec", {{2, 7}, {1, 0}});
    klt47sim::TKlt47Simulator recorders({{3, 4, 1, 20}, {17, 8, 2, 20}});
    ASSERT_TRUE(recorders.Start());
    writeFile(line.dir.file("ports.conf"), "COM1=" + recorders.SlavePath() + "\n");
    ChildProcess download({VINTRA_DOWNLOAD, "--dir", line.dir.path()});
    EXPECT_EQ(download.finish(240s), 0) << download.out() << download.err();
    pg::Connection db;
    ASSERT_TRUE(db.open(server.ConnInfo(), 30s)) << db.error();
    const pg::Result group = db.exec(
        "SELECT g.name, string_agg(m.device_id || '/' || m.channel_bit, ' ' ORDER BY m.position) "
        "FROM vintra.channel_group g JOIN vintra.group_member m USING (installation_id, group_id) "
        "WHERE g.group_id = 2 AND NOT g.deleted AND NOT m.deleted GROUP BY g.name");
    ASSERT_TRUE(group.ok()) << db.error();
    ASSERT_EQ(group.rows(), 1);
    EXPECT_EQ(group.text(0, 0), "Piec");
    EXPECT_EQ(group.text(0, 1), "2/128 1/1");
    ChildProcess copy({VINTRA_DOWNLOAD, "--central", "--dir", line.dir.path()});
    EXPECT_EQ(copy.finish(120s), 0) << copy.err();
    EXPECT_EQ(line.Rows().size(), original.size() + 40);
    EXPECT_EQ(serverRows(db, "Linia 1"), line.Rows());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.installation"), 1);
}

} // namespace
