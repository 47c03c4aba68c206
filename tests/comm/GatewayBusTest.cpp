// The gateway libraries against klt47-sim serving as a gateway on 127.0.0.1
// (in this process): both kinds, addresses up to 253, the answer window with
// the round trip, a lost connection and its renewal; then the operation
// thread's scan and downloads through a gateway.
#include "Klt47Simulator.h"
#include "OpThrFixture.h"
#include "comm/ModbusTcp.h"
#include "comm/PortLibrary.h"
#include "comm/RtuOverTcp.h"
#include "support/SimArchiveRows.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using klt47sim::TKlt47Simulator;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kTypeRegister = 33;

struct Kind {
    const char* name;
    TKlt47Simulator::Gateway gateway;
    std::function<std::unique_ptr<TGatewayLibrary>(TGatewayTiming)> make;
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

const Kind kKinds[] = {
    {"rtuOverTcp", TKlt47Simulator::Gateway::RtuOverTcp,
     [](TGatewayTiming t) { return std::make_unique<TRtuOverTcp>(t); }},
    {"modbusTcp", TKlt47Simulator::Gateway::ModbusTcp,
     [](TGatewayTiming t) { return std::make_unique<TModbusTcp>(t); }},
};

class GatewayLibraryTest : public ::testing::TestWithParam<Kind> {
protected:
    GatewayLibraryTest() : sim({{3, 4, 1, 40}, {250, 8, 2, 40}}) {}

    void SetUp() override { ASSERT_TRUE(sim.StartGateway(GetParam().gateway, 0)); }

    // Opens the simulator's address with `timing`; the handle.
    std::int32_t open(TGatewayTiming timing = {}) {
        lib = GetParam().make(timing);
        std::int32_t handle = 0;
        EXPECT_EQ(lib->OpenModBusRTUMaster(handle, sim.SlavePath()), TModbusLibrary::kOpenOk)
            << lib->LastErrorText();
        lib->SetMBTimeouts(handle, 1000);
        lib->SetMBnoRetry(handle, 2);
        return handle;
    }

    int readType(std::int32_t handle, std::uint8_t address, std::uint16_t& type) {
        return lib->AskForWaitHoldRegisters(handle, address, kTypeRegister, 1, &type);
    }

    TKlt47Simulator sim;
    std::unique_ptr<TGatewayLibrary> lib;
};

// Addresses 248..253, beyond what libmodbus frames, go the same way.
TEST_P(GatewayLibraryTest, readsAndWritesAtEveryAddress) {
    const std::int32_t h = open();
    for (const auto& [address, channels] : {std::pair{3, 4}, std::pair{250, 8}}) {
        std::uint16_t type = 0;
        ASSERT_EQ(readType(h, static_cast<std::uint8_t>(address), type),
                  TModbusLibrary::kTransactionOk)
            << address;
        EXPECT_EQ(type, 122);
        std::uint16_t extension = 0;
        ASSERT_EQ(
            lib->AskForWaitHoldRegisters(h, static_cast<std::uint8_t>(address), 44, 1, &extension),
            TModbusLibrary::kTransactionOk);
        EXPECT_EQ(extension % 256, channels);
        const std::uint16_t time[2] = {0x1234, 0x5678};
        EXPECT_EQ(lib->WriteWaitMultiRegisters(h, static_cast<std::uint8_t>(address), 54, 2, time),
                  TModbusLibrary::kTransactionOk);
    }
    EXPECT_EQ(lib->PortFaultText(), "");
}

// A garbled answer on the line (over Modbus TCP: the gateway's exception 11,
// "target failed to respond") is repeated as on a serial line; a third one
// in a row ends the request without an answer.
TEST_P(GatewayLibraryTest, garbledAnswersAreRepeated) {
    const std::int32_t h = open();
    std::uint16_t type = 0;
    sim.SetFaults({.garbleNext = 2});
    EXPECT_EQ(readType(h, 3, type), TModbusLibrary::kTransactionOk);
    EXPECT_EQ(type, 122);
    EXPECT_EQ(lib->LastRepetitions(h), 2);
    sim.SetFaults({.garbleNext = 3});
    EXPECT_EQ(readType(h, 250, type), TModbusLibrary::kNoAnswer);
    EXPECT_EQ(lib->PortFaultText(), "") << "a garbled answer is no port fault";
    EXPECT_EQ(readType(h, 250, type), TModbusLibrary::kTransactionOk);
}

// The answer window is the recorder's plus the round trip: an answer that
// comes after the recorder's window but within the round trip is taken.
TEST_P(GatewayLibraryTest, answerWindowAddsTheRoundTrip) {
    sim.SetAnswerDelay(250ms);
    std::uint16_t type = 0;
    for (const auto& [roundTrip, expected] : {std::pair{400, TModbusLibrary::kTransactionOk},
                                              std::pair{0, TModbusLibrary::kNoAnswer}}) {
        const std::int32_t h = open({3000, roundTrip});
        lib->SetMBTimeouts(h, 100);
        lib->SetMBnoRetry(h, 0);
        EXPECT_EQ(lib->RoundTripMs(h), roundTrip);
        EXPECT_EQ(readType(h, 3, type), expected) << "round trip " << roundTrip;
        std::int32_t closing = h;
        lib->CloseModBusRTUMaster(closing);
    }
}

TEST_P(GatewayLibraryTest, roundTripIsMeasuredWhenNotGiven) {
    const std::int32_t h = open();
    EXPECT_GE(lib->RoundTripMs(h), 1);
    EXPECT_LT(lib->RoundTripMs(h), 1000);
}

// A scan's probe of an empty address is asked once, in the probe's window
// plus the round trip.
TEST_P(GatewayLibraryTest, probeOfAnEmptyAddressIsAskedOnce) {
    const std::int32_t h = open({3000, 50});
    const long before = sim.TrafficSoFar().bytesIn;
    std::uint16_t type = 0;
    const auto start = Clock::now();
    EXPECT_EQ(lib->ProbeHoldRegisters(h, 9, kTypeRegister, 1, &type, 100),
              TModbusLibrary::kNoAnswer);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 900ms);
    EXPECT_EQ(sim.TrafficSoFar().bytesIn - before, 8) << "one RTU request of 8 bytes";
}

// The gateway drops the connection: the failed request names the gateway in
// the port's fault, later requests fail at once without traffic, and only a
// renewal (before the next download) connects again.
TEST_P(GatewayLibraryTest, lostConnectionIsAFaultUntilRenewed) {
    sim.SetDropAfter(1);
    const std::int32_t h = open();
    std::uint16_t type = 0;
    ASSERT_EQ(readType(h, 3, type), TModbusLibrary::kTransactionOk);
    EXPECT_EQ(readType(h, 3, type), TModbusLibrary::kNoAnswer);
    const std::string address = sim.SlavePath().substr(sim.SlavePath().find("://") + 3);
    EXPECT_EQ(lib->PortFaultText().rfind("Utracono połączenie z bramką " + address + ": ", 0), 0U)
        << lib->PortFaultText();
    const long requests = sim.TrafficSoFar().bytesIn;
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(readType(h, 3, type), TModbusLibrary::kNoAnswer);
        const std::uint16_t value = 1;
        EXPECT_EQ(lib->WriteWaitSingleRegister(h, 3, 4352, value), TModbusLibrary::kNoAnswer);
    }
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_EQ(sim.TrafficSoFar().bytesIn, requests);

    ASSERT_TRUE(lib->Renew(h));
    EXPECT_EQ(lib->PortFaultText(), "");
    EXPECT_EQ(readType(h, 250, type), TModbusLibrary::kTransactionOk);
    EXPECT_EQ(type, 122);
}

// A gateway that cannot be reached is said as the port's fault; a scan's
// renewals before each probe do not try it again at once.
TEST_P(GatewayLibraryTest, unreachableGatewayIsNotTriedAgainAtOnce) {
    sim.SetDropAfter(1);
    const std::int32_t h = open();
    std::uint16_t type = 0;
    ASSERT_EQ(readType(h, 3, type), TModbusLibrary::kTransactionOk);
    const int port = sim.TcpPort();
    sim.Stop();
    EXPECT_FALSE(lib->Renew(h));
    EXPECT_EQ(lib->PortFaultText().rfind("Nie można połączyć się z bramką 127.0.0.1:" +
                                             std::to_string(port) + ": połączenie odrzucone",
                                         0),
              0U)
        << lib->PortFaultText();
    TKlt47Simulator again({{3, 4, 1, 40}});
    ASSERT_TRUE(again.StartGateway(GetParam().gateway, port));
    EXPECT_FALSE(lib->Renew(h)) << "tried again at once";
    EXPECT_EQ(readType(h, 3, type), TModbusLibrary::kNoAnswer);
    EXPECT_EQ(again.TrafficSoFar().requests, 0);
}

// Gateways close idle connections: the renewal before the next download
// notices and connects again, so that download does not start with a fault.
TEST_P(GatewayLibraryTest, connectionClosedWhileIdleIsReplacedOnRenewal) {
    sim.SetDropAfter(1);
    const std::int32_t h = open();
    std::uint16_t type = 0;
    ASSERT_EQ(readType(h, 3, type), TModbusLibrary::kTransactionOk);
    std::this_thread::sleep_for(100ms); // for the gateway's close to arrive
    ASSERT_TRUE(lib->Renew(h));
    EXPECT_EQ(readType(h, 3, type), TModbusLibrary::kTransactionOk);
    EXPECT_EQ(lib->PortFaultText(), "");
}

TEST_P(GatewayLibraryTest, refusedOrMalformedAddressIsNotOpened) {
    sim.Stop(); // nobody listens there any more
    lib = GetParam().make({});
    std::int32_t h = 0;
    const std::string address = sim.SlavePath().substr(sim.SlavePath().find("://") + 3);
    EXPECT_NE(lib->OpenModBusRTUMaster(h, sim.SlavePath()), TModbusLibrary::kOpenOk);
    EXPECT_EQ(lib->LastErrorText(), "Nie można połączyć się z bramką " + address +
                                        ": połączenie odrzucone (na tym porcie nikt nie "
                                        "przyjmuje połączeń).");
    const std::string other = GetParam().gateway == TKlt47Simulator::Gateway::ModbusTcp
                                  ? "rtu+tcp://127.0.0.1:502"
                                  : "modbus+tcp://127.0.0.1:502";
    for (const std::string& bad :
         {std::string("/dev/ttyUSB0"), std::string("rtu+tcp://nohost"),
          std::string("modbus+tcp://:502"), std::string("rtu+tcp://127.0.0.1:70000"), other}) {
        EXPECT_NE(lib->OpenModBusRTUMaster(h, bad), TModbusLibrary::kOpenOk) << bad;
        EXPECT_EQ(lib->LastErrorText(), "Niepoprawny adres bramki: " + bad + ".");
    }
}

// A name that cannot be resolved (not looked up here: no traffic beyond
// this computer) is said as such.
TEST(GatewayText, namesTheGatewayAndTheCause) {
    const TGatewayAddress gateway{TGatewayAddress::Kind::ModbusTcp, "linia2-bramka", 502};
    EXPECT_EQ(
        GatewayConnectErrorText(gateway, EAI_NONAME)
            .rfind("Nie można znaleźć bramki linia2-bramka:502: nieznana nazwa komputera (", 0),
        0U);
    EXPECT_EQ(GatewayConnectErrorText(gateway, ETIMEDOUT),
              "Nie można połączyć się z bramką linia2-bramka:502: bramka nie odpowiada.");
    EXPECT_EQ(GatewayLostText(gateway, ECONNRESET),
              "Utracono połączenie z bramką linia2-bramka:502: bramka zerwała połączenie.");
    EXPECT_EQ(GatewayLostText(gateway, 0),
              "Utracono połączenie z bramką linia2-bramka:502: bramka zamknęła połączenie.");
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayLibraryTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The operation thread through a gateway, as the program runs it.
class GatewayOpThrTest : public OpThrTest, public ::testing::WithParamInterface<Kind> {
protected:
    GatewayOpThrTest() : sim({{3, 4, 11, 200}, {250, 8, 12, 100}}, 5) {}

    void SetUp() override { ASSERT_TRUE(sim.StartGateway(GetParam().gateway, 0)); }
    void TearDown() override { thread.reset(); }

    void startGateway() {
        TMBOpThrOptions options;
        options.Timing = {1000, 2};
        options.LibraryFactory = [] { return std::make_unique<TPortLibrary>(TGatewayTiming{}); };
        start(std::move(options));
        ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0) << thread->OpenErrorText();
        thread->SetSpeed(115200);
    }

    TKlt47Simulator sim;
};

TEST_P(GatewayOpThrTest, scanFindsTheRecordersBehindTheGateway) {
    // The gateway drops the connection after the first probe (registers 33
    // and 44): the next probe connects again, so the scan goes on.
    sim.SetDropAfter(2);
    ASSERT_NO_FATAL_FAILURE(startGateway());
    for (const auto& [address, code] :
         {std::pair{3, 4 * 256 + 122}, std::pair{250, 8 * 256 + 122}, std::pair{9, -1}}) {
        ASSERT_EQ(thread->Detect.Start(static_cast<std::uint8_t>(address)), 0);
        ASSERT_TRUE(thread->Detect.WaitDetected(30s));
        if (code < 0) {
            EXPECT_NE(thread->Detect.Result, TModbusLibrary::kTransactionOk) << address;
        } else {
            EXPECT_EQ(thread->Detect.Result, TModbusLibrary::kTransactionOk) << address;
            EXPECT_EQ(thread->Detect.TypeCode, code) << address;
        }
    }
}

// A connection dropped mid-download: the download ends with the devices
// given up and the port's fault said; the next download connects again
// and stores exactly what was left, so nothing was acknowledged past what
// the archive held.
TEST_P(GatewayOpThrTest, nextDownloadReconnectsAfterALostConnection) {
    install(3, 4, 101);
    install(250, 8, 102);
    sim.SetDropAfter(50);
    ASSERT_NO_FATAL_FAILURE(startGateway());
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_NE(thread->PortFaultText().find("Utracono połączenie z bramką 127.0.0.1:"),
              std::string::npos)
        << thread->PortFaultText();
    const std::size_t first = archiveRows().size();
    EXPECT_GT(first, 0U);

    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(thread->PortFaultText(), "");
    std::vector<StoredRow> expected;
    for (const auto& [address, id] : {std::pair{3, 101}, std::pair{250, 102}}) {
        auto& recorder = sim.Recorder(static_cast<std::uint8_t>(address));
        for (const auto& record : recorder.Records())
            expected.push_back(simrows::expectedRow(record, recorder.CurrentConfig(),
                                                    static_cast<std::int16_t>(id)));
    }
    std::sort(expected.begin(), expected.end(), [](const StoredRow& a, const StoredRow& b) {
        return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
               std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
    });
    EXPECT_EQ(archiveRows(), expected) << "every record once, none lost";
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayOpThrTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
