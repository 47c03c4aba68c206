/*
 * Drives TMBMasterRTU against a mocked TModbusLibrary, so no port is touched and each test states
 * which library calls may happen. The fixture hands the mock to the master and keeps a raw pointer
 * for setting expectations. open() scripts a successful open that yields handle 33, which later
 * calls must carry. A test that ends with the port open must also expect a close, because
 * destroying the master closes it.
 */
#include "comm/MBMaster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;
using ::testing::StrictMock;

class MockLibrary : public TModbusLibrary {
public:
    MOCK_METHOD(int, OpenModBusRTUMaster, (std::int32_t&, const std::string&), (override));
    MOCK_METHOD(int, CloseModBusRTUMaster, (std::int32_t&), (override));
    MOCK_METHOD(void, SetMBTimeouts, (std::int32_t, std::int32_t), (override));
    MOCK_METHOD(void, SetMBnoRetry, (std::int32_t, std::int32_t), (override));
    MOCK_METHOD(void, setCOMSpeed, (std::int32_t, std::int32_t), (override));
    MOCK_METHOD(int, AskForWaitHoldRegisters,
                (std::int32_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint16_t*),
                (override));
    MOCK_METHOD(int, WriteWaitSingleRegister,
                (std::int32_t, std::uint8_t, std::uint16_t, std::uint16_t), (override));
    MOCK_METHOD(int, WriteWaitMultiRegisters,
                (std::int32_t, std::uint8_t, std::uint16_t, std::uint16_t, const std::uint16_t*),
                (override));
    MOCK_METHOD(int, LastRepetitions, (std::int32_t), (const, override));
    MOCK_METHOD(std::string, LastErrorText, (), (const, override));
};

// A strict mock: any library call a rule forbids fails the test.
class MBMasterTest : public ::testing::Test {
protected:
    MBMasterTest() {
        auto owned = std::make_unique<StrictMock<MockLibrary>>();
        // Taken before the move, which leaves owned null; from then on the master owns the mock.
        lib = owned.get();
        master = std::make_unique<TMBMasterRTU>(std::move(owned));
    }

    void open() {
        // The library returns the handle through its first argument, so the action writes 33 there
        // before returning 1 for success.
        EXPECT_CALL(*lib, OpenModBusRTUMaster(_, "/dev/ttyUSB0"))
            .WillOnce(DoAll(SetArgReferee<0>(33), Return(1)));
        ASSERT_TRUE(master->Open("/dev/ttyUSB0"));
    }

    StrictMock<MockLibrary>* lib = nullptr;
    std::unique_ptr<TMBMasterRTU> master;
};

TEST_F(MBMasterTest, startsClosedAndMakesNoCallsWhileClosed) {
    EXPECT_FALSE(master->Opened());
    EXPECT_FALSE(master->Close());
    master->SetTimeouts(500);
    master->SetRetries(2);
    master->SetSpeed(9600);
    std::uint16_t value = 0;
    EXPECT_NE(master->ReadHoldingRegisters(1, 33, 1, &value), TModbusLibrary::kTransactionOk);
}

TEST_F(MBMasterTest, failedOpenLeavesItClosed) {
    // No close is expected here, so the destructor must not close a port that failed to open.
    EXPECT_CALL(*lib, OpenModBusRTUMaster(_, "/dev/x")).WillOnce(Return(0));
    EXPECT_FALSE(master->Open("/dev/x"));
    EXPECT_FALSE(master->Opened());
}

TEST_F(MBMasterTest, openTwiceMakesNoSecondCall) {
    open();
    // False means this request was refused, not that the port is closed: the first one stays open.
    EXPECT_FALSE(master->Open("/dev/ttyUSB1"));
    EXPECT_TRUE(master->Opened());
    // Serves the destructor at teardown; a close any earlier would fail the test.
    EXPECT_CALL(*lib, CloseModBusRTUMaster(_)).WillOnce(Return(1));
}

TEST_F(MBMasterTest, passesSettingsAndTransactionsWithTheHandle) {
    open();
    EXPECT_CALL(*lib, SetMBTimeouts(33, 500));
    EXPECT_CALL(*lib, SetMBnoRetry(33, 2));
    EXPECT_CALL(*lib, setCOMSpeed(33, 19200));
    // The first 33 is the handle, the second the register asked for at slave 5. The result 4 must
    // come back unchanged.
    EXPECT_CALL(*lib, AskForWaitHoldRegisters(33, 5, 33, 1, _)).WillOnce(Return(4));
    master->SetTimeouts(500);
    master->SetRetries(2);
    master->SetSpeed(19200);
    std::uint16_t value = 0;
    EXPECT_EQ(master->ReadHoldingRegisters(5, 33, 1, &value), 4);
    EXPECT_EQ(master->Handle(), 33);
    EXPECT_CALL(*lib, CloseModBusRTUMaster(_)).WillOnce(Return(1));
}

TEST_F(MBMasterTest, refusedCloseKeepsItOpen) {
    open();
    // The refused close (0) must leave the master able to ask again. The third Close below gets no
    // library call, since both scripted answers are used up.
    EXPECT_CALL(*lib, CloseModBusRTUMaster(_)).WillOnce(Return(0)).WillOnce(Return(1));
    EXPECT_FALSE(master->Close());
    EXPECT_TRUE(master->Opened());
    EXPECT_TRUE(master->Close());
    EXPECT_FALSE(master->Opened());
    EXPECT_FALSE(master->Close());
}

TEST_F(MBMasterTest, destructorClosesAnOpenPort) {
    open();
    EXPECT_CALL(*lib, CloseModBusRTUMaster(_)).WillOnce(Return(1));
    // The mock dies with the master, which is when the expected close is verified; lib dangles
    // afterwards.
    master.reset();
}

} // namespace
