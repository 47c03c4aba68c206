// vintra-download through serial-to-Ethernet gateways: ports.conf names COM1
// as "rtu+tcp://127.0.0.1:PORT" or "modbus+tcp://127.0.0.1:PORT", served by
// klt47-sim (a child process) as a gateway would, on 127.0.0.1 only. The
// download scenarios of the serial tests, through both kinds, and one run
// through a real ser2net in front of klt47-sim on a pseudo-terminal.
#include "ChildProcess.h"

#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/Sqlite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kRunBound = 240s;

// A TCP port on 127.0.0.1 that nobody listens on (just given back by the
// kernel).
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct Kind {
    const char* name;
    const char* simOption; // klt47-sim's option for this kind of gateway
    const char* scheme;
};
const Kind kKinds[] = {{"rtuOverTcp", "--rtu-tcp", "rtu+tcp"},
                       {"modbusTcp", "--modbus-tcp", "modbus+tcp"}};

class GatewayFixture : public ::testing::Test {
protected:
    // bases/main.mdb as the installation writes it: devices 3 (4 channels)
    // and 17 (8 channels) on COM1.
    void install() {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = dir.file("bases/");
        ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
        ASSERT_NE(config.Units->AddUnit(types.FindByCode(4 * 256 + 122), 3, 1), nullptr);
        ASSERT_NE(config.Units->AddUnit(types.FindByCode(8 * 256 + 122), 17, 2), nullptr);
        config.Units->SaveAll();
        ASSERT_EQ(config.DB->UpdateParam("COMPort", 1), 0);
        ASSERT_EQ(config.DB->UpdateParam("WasInstall", 1), 0);
    }

    // Starts klt47-sim with `args` (writing ports.conf); the records per
    // recorder address, and the address line it wrote in `portsLine`.
    std::map<int, long> startSimulator(std::vector<std::string> args, const std::string& conf) {
        args.insert(args.begin(), KLT47_SIM);
        args.insert(args.end(), {"--ports-conf", conf, "--com", "1"});
        sim = std::make_unique<ChildProcess>(args);
        std::map<int, long> records;
        EXPECT_TRUE(sim->readLine(portsLine, 30s)) << sim->err();
        const std::regex recorderLine(R"(rejestrator (\d+): kanały \d+, rekordy (\d+).*)");
        for (const std::string& arg : args) {
            if (arg != "--recorder")
                continue;
            std::string line;
            std::smatch m;
            if (!sim->readLine(line, 30s) || !std::regex_match(line, m, recorderLine)) {
                ADD_FAILURE() << "no recorder line: " << line << sim->err();
                break;
            }
            records[std::stoi(m[1])] = std::stol(m[2]);
        }
        return records;
    }

    int download(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {VINTRA_DOWNLOAD, "--dir", dir.path()});
        run = std::make_unique<ChildProcess>(args);
        return run->finish(kRunBound);
    }

    std::map<std::int64_t, long> archiveRows() const {
        std::map<std::int64_t, long> rows;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("bases"))) {
            if (e.path().filename() == "main.mdb" || e.path().extension() != ".mdb")
                continue;
            sqlite::Database db;
            EXPECT_TRUE(db.openExisting(e.path().string(), true, sqlite::kArchiveDatabaseId))
                << db.error();
            auto st = db.prepare("SELECT IDDev FROM Measure");
            while (st.step() == sqlite::Statement::Step::Row)
                ++rows[st.int64(0)];
        }
        return rows;
    }

    std::string all() const { return run->out() + run->err(); }

    TempDir dir;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> run;
    std::string portsLine;
};

// Line faults behind the gateway, and what the run must end with.
struct Scenario {
    const char* name;
    std::vector<std::string> simArgs; // the recorders and the line's faults
    int exitCode;
    bool firstStored;  // device 3's records all reach the archive
    bool secondStored; // device 17's
};

struct Case {
    Kind kind;
    Scenario scenario;
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind.name << "_" << c.scenario.name;
}

const std::vector<std::string> kBoth{"--recorder", "3:4", "--recorder", "17:8"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Scenario kScenarios[] = {
    {"clean", kBoth, 0, true, true},
    // Garbled answers are repeated (over Modbus TCP the gateway answers them
    // with its exception 11, repeated in the same way).
    {"noisy", with(kBoth, {"--garble", "0.1", "--seed", "3"}), 0, true, true},
    // Nothing behind the gateway at 17: given up, the others are still read.
    {"nothingAtAddress17", {"--recorder", "3:4"}, 1, true, false},
    {"silentRecorders", with(kBoth, {"--silent"}), 1, false, false},
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Kind& kind : kKinds)
        for (const Scenario& scenario : kScenarios)
            cases.push_back({kind, scenario});
    return cases;
}

class GatewayDownloadTest : public GatewayFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(install()); }
};

TEST_P(GatewayDownloadTest, downloadsAsOnASerialPort) {
    const Case& c = GetParam();
    const auto generated =
        startSimulator(with({c.kind.simOption, "0", "--records", "120"}, c.scenario.simArgs),
                       dir.file("ports.conf"));
    ASSERT_EQ(portsLine.rfind(std::string("COM1=") + c.kind.scheme + "://127.0.0.1:", 0), 0U)
        << portsLine;
    ASSERT_EQ(download(), c.scenario.exitCode) << all();
    EXPECT_NE(run->out().find(std::string("port COM1 (") + c.kind.scheme + "://"),
              std::string::npos)
        << run->out();
    const auto rows = archiveRows();
    if (c.scenario.firstStored)
        EXPECT_EQ(rows.at(1), generated.at(3));
    else
        EXPECT_EQ(rows.count(1), 0U);
    if (c.scenario.secondStored) {
        EXPECT_EQ(rows.at(2), generated.at(17));
    } else {
        EXPECT_EQ(rows.count(2), 0U);
        EXPECT_NE(run->out().find("Urządzenie 17 (KLT47-8): zapisane rekordy: 0, POMINIĘTE"),
                  std::string::npos)
            << run->out();
    }
    if (c.scenario.exitCode == 0) {
        // Everything was acknowledged: the next run finds nothing new.
        ASSERT_EQ(download({"--quiet"}), 0) << all();
        EXPECT_EQ(all(), "");
        EXPECT_EQ(archiveRows(), rows);
    }
    sim->stop();
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayDownloadTest, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                             return std::string(info.param.kind.name) + "_" +
                                    info.param.scenario.name;
                         });

class GatewayKindTest : public GatewayFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(install()); }
};

// The gateway drops the connection in the middle of device 3: a port fault
// naming the gateway, what was stored stays stored, and nothing past it is
// acknowledged: the next run connects again and brings exactly the rest.
TEST_P(GatewayKindTest, droppedConnectionIsAPortFaultAndTheNextRunBringsTheRest) {
    const Kind& kind = GetParam();
    const auto generated = startSimulator({kind.simOption, "0", "--recorder", "3:4", "--recorder",
                                           "17:8", "--records", "300", "--drop-after", "60"},
                                          dir.file("ports.conf"));
    const std::string address = portsLine.substr(portsLine.find("://") + 3);
    ASSERT_EQ(download(), 4) << all();
    EXPECT_NE(run->err().find("Blad portu komunikacyjnego COM1: Utracono połączenie z bramką " +
                              address + ": "),
              std::string::npos)
        << run->err();
    {
        // The journal keeps the reason with the download's end.
        ChildProcess list({VINTRA_DOWNLOAD, "--dir", dir.path(), "--history", "1"});
        EXPECT_EQ(list.finish(kRunBound), 0) << list.err();
        EXPECT_NE(list.out().find("błąd portu: Utracono połączenie z bramką " + address),
                  std::string::npos)
            << list.out();
    }
    const auto first = archiveRows();
    const long storedFirst = first.count(1) ? first.at(1) : 0;
    EXPECT_LT(storedFirst, generated.at(3));
    EXPECT_EQ(first.count(2), 0U) << "no device is read over a lost connection";

    ASSERT_EQ(download(), 0) << all();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3)) << "stored before the drop: " << storedFirst;
    EXPECT_EQ(rows.at(2), generated.at(17));
    sim->stop();
}

TEST_P(GatewayKindTest, refusedConnectionIsAPortFaultNamingTheGateway) {
    const Kind& kind = GetParam();
    const int port = freeLoopbackPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    writeFile(dir.file("ports.conf"), "COM1=" + std::string(kind.scheme) + "://" + address + "\n");
    ASSERT_EQ(download(), 4) << all();
    EXPECT_NE(run->err().find("Blad otwarcia portu komunikacyjnego COM1 (" +
                              std::string(kind.scheme) + "://" + address +
                              "): Nie można połączyć się z bramką " + address +
                              ": połączenie odrzucone"),
              std::string::npos)
        << run->err();
    EXPECT_TRUE(archiveRows().empty());
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A real transparent gateway: Debian's ser2net on 127.0.0.1, in front of
// klt47-sim on a pseudo-terminal.
TEST_F(GatewayFixture, downloadsThroughSer2net) {
    const char* ser2net = "/usr/sbin/ser2net";
    if (::access(ser2net, X_OK) != 0)
        GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    ASSERT_NO_FATAL_FAILURE(install());
    const auto generated = startSimulator(
        {"--recorder", "3:4", "--recorder", "17:8", "--records", "120"}, dir.file("pty.conf"));
    const std::string pty = portsLine.substr(portsLine.find('=') + 1);
    const int port = freeLoopbackPort();
    ChildProcess gateway({ser2net, "-n", "-u", "-P", dir.file("ser2net.pid"), "-Y",
                          "connection: &line", "-Y",
                          "  accepter: tcp,127.0.0.1," + std::to_string(port), "-Y",
                          "  connector: serialdev," + pty + ",115200n82,local", "-Y",
                          "  options:", "-Y", "    kickolduser: true"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!accepts(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(accepts(port)) << "ser2net did not listen";
    writeFile(dir.file("ports.conf"), "COM1=rtu+tcp://127.0.0.1:" + std::to_string(port) + "\n");
    ASSERT_EQ(download(), 0) << all();
    const auto rows = archiveRows();
    EXPECT_EQ(rows.at(1), generated.at(3));
    EXPECT_EQ(rows.at(2), generated.at(17));
    gateway.stop();
    sim->stop();
}

} // namespace
