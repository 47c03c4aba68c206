// Rules of the operation thread against scripted libraries: progress, give-up
// counts, probes, re-address requests, abort and termination.
#include "FakeRecorderBus.h"
#include "OpThrFixture.h"
#include "comm/Klt47Util.h"

#include <map>
#include <thread>

namespace {

constexpr std::uint32_t kFirstTime = 800'000'000;

// A recorder holding `records` one-channel records, 13 to a block.
void fillHistory(FakeRecorderBus& bus, int records) {
    for (int i = 0; i < records;) {
        BlockBuilder block;
        for (int n = 0; n < 13 && i < records; ++n, ++i)
            block.record(kFirstTime + 60U * static_cast<std::uint32_t>(i), 1,
                         {static_cast<std::int16_t>(i)});
        bus.blocks.push_back(block.build());
    }
    bus.unread = static_cast<std::uint16_t>(records);
}

std::uint32_t ackedTime(const FakeRecorderBus& bus) {
    std::uint32_t time = 0;
    for (const auto& c : bus.calls)
        if (c.kind == 'm' && c.reg == 54)
            time = static_cast<std::uint32_t>(c.values[0]) << 16 | c.values[1];
    return time;
}

// Register values by slave and register; anything else goes unanswered.
class RegisterBus : public FakeRecorderBus {
public:
    std::map<std::pair<int, int>, std::uint16_t> values;

    int AskForWaitHoldRegisters(std::int32_t, std::uint8_t slave, std::uint16_t first,
                                std::uint16_t n, std::uint16_t* buffer) override {
        for (std::uint16_t i = 0; i < n; ++i) {
            auto it = values.find({slave, first + i});
            if (it == values.end())
                return kNoAnswer;
            buffer[i] = it->second;
        }
        return kTransactionOk;
    }
};

class OpThrRulesTest : public OpThrTest {
protected:
    // The thread uses the scripted libraries until it has ended.
    ~OpThrRulesTest() override { thread.reset(); }

    FakeRecorderBus bus;
    RegisterBus regs;
};

TEST_F(OpThrRulesTest, progressComesEvery32StepsFromTheUnreadCount) {
    fillHistory(bus, 60);
    bus.unread = 200;
    install(1, 1, 1);
    // After the first report (step 0) the recorder says 50 records remain.
    onMessage = [this](const StatusMessage&) { bus.unread = 50; };
    startFake(bus);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    std::vector<std::int32_t> percents;
    for (const auto& m : messagesSoFar())
        percents.push_back(m.percent);
    ASSERT_GE(percents.size(), 3U);
    EXPECT_EQ(percents.front(), -1) << "no total before the pass has started";
    EXPECT_NE(std::find(percents.begin(), percents.end(), 75), percents.end());
    EXPECT_EQ(thread->History.Percent, -1);
    EXPECT_EQ(bus.count('r', 56), 1 + 1 + 1 + 1)
        << "steps 0 and 32, the total, and the count the recorder reports at the end";
    ASSERT_EQ(thread->History.Outcomes().size(), 1U);
    EXPECT_EQ(thread->History.Outcomes()[0].Unread, 50);
}

// A device that has answered in this download is given up after ten
// unanswered steps in a row, one that has not after two.
TEST_F(OpThrRulesTest, giveUpCountsDependOnWhetherTheDeviceAnswered) {
    struct Case {
        std::uint16_t failingCommand; // 0x8000 start, 0x4001 next block
        int failures;
        bool givenUp;
        std::int32_t unansweredStatus;
        std::int32_t noAnswer; // the device's count at the end
        int acked;             // newest record index acknowledged; -1: none
        std::chrono::milliseconds noProgress{20000};
    };
    // A lost 0x4001 may have advanced the recorder: the first block (13
    // records) is acknowledged and a new pass starts. New passes that bring
    // nothing forward are no unanswered steps (the device answers them): a
    // burst of quick failures never gives a device up, only ten such passes
    // over a span without progress do.
    const Case cases[] = {
        {0x8000, 1, false, HistoryStatus::kNoAnswer, 0, 19},
        {0x8000, 2, true, HistoryStatus::kNoAnswer, 2, -1},
        {0x4001, 5, false, HistoryStatus::kTransmissionError, 0, 19},
        {0x4001, 12, false, HistoryStatus::kTransmissionError, 0, 19},
        {0x4001, 1000, true, HistoryStatus::kTransmissionError, 1, 12,
         std::chrono::milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.failingCommand << std::dec << " x" << c.failures);
        messages.clear();
        config = std::make_unique<TMainDBParamsV4>(&types);
        config->BasesDir = dir.path() + "/bases/";
        FakeRecorderBus scripted;
        fillHistory(scripted, 20);
        int failed = 0;
        scripted.failIf = [&](const FakeRecorderBus::Call& call) {
            if (call.kind != 'w' || call.values[0] != c.failingCommand)
                return false;
            // The first 0x4001 is answered, so that the device has answered.
            if (c.failingCommand == 0x4001 && scripted.count('w', 4352) < 3)
                return false;
            return failed++ < c.failures;
        };
        TUnitV4* unit = install(1, 1, 1);
        TMBOpThrOptions options;
        options.GiveUpWithoutProgress = c.noProgress;
        startFake(scripted, options);
        const std::int32_t status = download();
        thread.reset();
        EXPECT_EQ(status, c.givenUp ? HistoryStatus::kFinishedFailed : HistoryStatus::kFinished);
        EXPECT_EQ(unit->NoAnswer, c.noAnswer);
        bool sawUnanswered = false;
        for (const auto& m : messagesSoFar())
            sawUnanswered |= m.status == c.unansweredStatus;
        EXPECT_TRUE(sawUnanswered);
        if (c.acked < 0)
            EXPECT_EQ(scripted.count('m', 54), 0) << "a device that never answered";
        else
            EXPECT_EQ(ackedTime(scripted), kFirstTime + 60U * static_cast<std::uint32_t>(c.acked));
    }
}

TEST_F(OpThrRulesTest, abortStopsAfterTheCurrentStepAndOnlyThatDownload) {
    FakeRecorderBus& first = bus;
    fillHistory(first, 40);
    install(1, 1, 1);
    install(2, 1, 2); // same bus: the second device must not be read after the abort
    bool aborted = false;
    onMessage = [&](const StatusMessage& m) {
        if (!aborted && m.active && m.percent >= 0) {
            aborted = true;
            thread->AbortHistory();
        }
    };
    first.unread = 40;
    startFake(first);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    const int startsAfterAbort = first.count('w', 4352);
    EXPECT_EQ(first.count('m', 54), 1) << "the current device is acknowledged";
    EXPECT_LT(ackedTime(first), kFirstTime + 60U * 39);
    EXPECT_GE(ackedTime(first), kFirstTime);

    // A later download is not cut short by the old abort.
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_GT(first.count('w', 4352), startsAfterAbort);
    EXPECT_EQ(ackedTime(first), kFirstTime + 60U * 39);
}

TEST_F(OpThrRulesTest, withNoDeviceTheDownloadEndsAtOnce) {
    startFake(bus);
    thread->StartHistory();
    // A probe is served in the same pass as the history step.
    ASSERT_EQ(thread->Detect.Start(9), 0);
    ASSERT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(10)));
    EXPECT_EQ(thread->History.Percent, -1);
    EXPECT_EQ(thread->History.StatusCode, HistoryStatus::kNone);
    EXPECT_FALSE(thread->History.Active);
}

TEST_F(OpThrRulesTest, probeReadsTypeAndExtension) {
    regs.values = {{{1, 33}, 122}, {{1, 44}, 0x0305}, {{2, 33}, 0x1234}, {{3, 33}, 122},
                   {{4, 44}, 8},   {{5, 33}, 122},    {{5, 44}, 0x0008}};
    struct Case {
        std::uint8_t address;
        std::int32_t result;
        std::uint16_t type;
    };
    const Case cases[] = {
        {1, 4, 0x057A},                      // 122 extended by the low byte of 0x0305
        {2, 4, 0x1234},                      // a type the catalogue does not know
        {3, TModbusLibrary::kNoAnswer, 122}, // register 44 unanswered: nothing answered
        {4, TModbusLibrary::kNoAnswer, 0},   // register 33 unanswered
        {5, 4, 8 * 256 + 122},               // an eight-channel recorder
    };
    startFake(regs);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.address));
        ASSERT_EQ(thread->Detect.Start(c.address), 0);
        ASSERT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(10)));
        EXPECT_EQ(thread->Detect.Result, c.result);
        if (c.result == 4) {
            EXPECT_EQ(thread->Detect.TypeCode, c.type);
        }
        EXPECT_FALSE(thread->Detect.Busy);
    }
    EXPECT_EQ(types.FindByCode(0x1234)->ID, 0) << "unknown types become unsupported devices";
    EXPECT_EQ(thread->Detect.Clear(), 0);
    EXPECT_EQ(thread->Detect.Result, 0);
}

// No bus transaction exists for re-addressing: every request is answered at
// once, whatever state the thread is in, and a probe is never left pending.
TEST_F(OpThrRulesTest, requestsAreAnsweredInEveryThreadState) {
    TMBOpThrOptions options;
    options.LibraryFactory = [this] { return std::make_unique<ForwardingBus>(regs); };
    start(options);
    auto check = [this](const char* state) {
        SCOPED_TRACE(state);
        ASSERT_EQ(thread->ReAddress.Start(255, 7, 0), 0);
        EXPECT_TRUE(thread->ReAddress.WaitDone(std::chrono::seconds(10)));
        EXPECT_EQ(thread->ReAddress.Outcome, -1);
        EXPECT_FALSE(thread->ReAddress.Busy);
        ASSERT_EQ(thread->Detect.Start(3), 0);
        EXPECT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(10)));
        EXPECT_NE(thread->Detect.Result, 4);
        EXPECT_FALSE(thread->Detect.Busy);
    };
    check("port closed");
    ASSERT_EQ(thread->OpenPort("fake"), 0);
    check("port open");
    EXPECT_EQ(thread->RequestClosePort(), -1);
    check("port closing");
    thread->Terminate();
    ASSERT_TRUE(thread->WaitFor(std::chrono::seconds(30)));
    EXPECT_TRUE(thread->Finished);
    EXPECT_EQ(thread->Writer(), nullptr);
    EXPECT_FALSE(thread->PortOpen);
    check("thread ended");
    EXPECT_EQ(thread->OpenPort("fake"), -1);
}

TEST_F(OpThrRulesTest, busyRequestsAreRefused) {
    TMBOpThrOptions options;
    options.LibraryFactory = [this] { return std::make_unique<ForwardingBus>(regs); };
    start(options);
    // With the port closed the thread serves nothing; fill the request by hand.
    thread->Detect.Busy = true;
    EXPECT_EQ(thread->Detect.Start(1), -1);
    EXPECT_EQ(thread->Detect.Clear(), -1);
    thread->Detect.Busy = false;
    thread->ReAddress.Busy = true;
    EXPECT_EQ(thread->ReAddress.Start(1, 2, 0), -1);
    thread->ReAddress.Busy = false;
}

TEST_F(OpThrRulesTest, terminateDuringADownloadAcknowledgesOnlyWhatIsStored) {
    fillHistory(bus, 100);
    install(1, 1, 1);
    onMessage = [&](const StatusMessage& m) {
        if (m.active && m.percent >= 0)
            thread->Terminate();
    };
    startFake(bus);
    thread->StartHistory();
    ASSERT_TRUE(thread->WaitFor(std::chrono::seconds(60)));
    const auto rows = archiveRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), 100U);
    const std::uint32_t acked = ackedTime(bus);
    EXPECT_EQ(acked, kFirstTime + 60U * static_cast<std::uint32_t>(rows.size() - 1))
        << "the acknowledge covers exactly the stored records";
}

// With the archive queue full the download waits, offering the record again,
// and goes on once the writer makes room; nothing is lost or acknowledged early.
TEST_F(OpThrRulesTest, fullArchiveQueueMakesTheDownloadWait) {
    fillHistory(bus, 40);
    install(1, 1, 1);
    TMBOpThrOptions options;
    options.Writer.QueueLimit = 5;
    bool held = false;
    onMessage = [&](const StatusMessage&) {
        if (!held) {
            held = true;
            thread->Writer()->Hold();
        }
    };
    startFake(bus, options);
    const std::size_t before = startDownload();
    TDBwriteMan* writer = nullptr;
    for (int i = 0; i < 2000 && (!writer || writer->QueueSize() < 5); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        writer = thread->Writer();
    }
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->QueueSize(), 5U);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // several offers
    EXPECT_TRUE(thread->History.Active);
    EXPECT_EQ(writer->QueueSize(), 5U);
    EXPECT_EQ(bus.count('m', 54), 0);
    writer->Release();
    EXPECT_EQ(waitDownload(before), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows().size(), 40U);
    EXPECT_EQ(ackedTime(bus), kFirstTime + 60U * 39);
}

TEST_F(OpThrRulesTest, downloadUpdatesTheChannelReadings) {
    bus.setDecimals(0, 1);
    fillHistory(bus, 5);
    TUnitV4* unit = install(1, 2, 1);
    startFake(bus);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    const TInUnitStateV4* first = unit->InUnits[0]->FindState(0);
    const TInUnitStateV4* second = unit->InUnits[1]->FindState(0);
    EXPECT_DOUBLE_EQ(first->LastValue, 0.4);
    EXPECT_EQ(first->LastStatus, 0);
    EXPECT_EQ(FormatDateTime(first->LastTime),
              FormatDateTime(SecondsToDateTime(DateTimeToSeconds(36526.0) + kFirstTime + 240)));
    EXPECT_EQ(second->LastStatus, -1) << "the record carried no value for channel 2";
}

} // namespace
