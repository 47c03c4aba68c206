// The installation engine's states and requests, without windows: a real
// operation thread over a fake line of recorders, a recording wizard and host.
#include "InstallFixture.h"

#include "support/SqlPeek.h"

#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using L = TInstallLogic;

// Drops the repeats left by silent addresses, so the size is the number of different addresses
// probed.
std::set<int> asSet(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

class EngineScanTest : public EngineTest {};

TEST_F(EngineScanTest, addingDevices_scanRecordsBothRecordersInAddressOrder) {
    // Listed out of order on purpose of the check below: the rows must follow the addresses, not
    // the order given here.
    line->recorders = {{17, 4}, {3, 8}};
    startBus();
    startEngine(false);
    EXPECT_EQ(engine->State, L::kStateScanIdle);
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());

    EXPECT_EQ(engine->DetectedCount, 2);
    EXPECT_EQ(wizard.values("AddDeviceRow"), (std::vector<int>{3, 17}));
    // The count is reported as a running total after each find, not once at the end.
    EXPECT_EQ(wizard.values("SetDetectedCount"), (std::vector<int>{1, 2}));
    ASSERT_EQ(config->Units->Count(), 2);
    TUnitV4* first = config->Units->DeviceAt(0);
    EXPECT_EQ(first->Address, 3);
    EXPECT_TRUE(first->New);
    // The channel count read from the line chose the type, and with it the number of inputs.
    EXPECT_EQ(first->InUnits.size(), 8u);
    EXPECT_EQ(config->Units->DeviceAt(1)->InUnits.size(), 4u);

    // Addresses 1 to 253 in order; never the broadcast address or above 253.
    // A silent address is asked twice (full answer time-out, then quickly),
    // one that answers once.
    const auto probed = line->probedSoFar();
    // 251 silent addresses asked twice make 502, and the two recorders asked once bring it to 504.
    EXPECT_EQ(probed.size(), 2u * 253u - 2u);
    EXPECT_EQ(asSet(probed).size(), 253u);
    EXPECT_EQ(probed.front(), 1);
    EXPECT_EQ(probed.back(), 253);
    // Equal neighbours count as sorted, so the second question to a silent address does not break
    // the order.
    EXPECT_TRUE(std::is_sorted(probed.begin(), probed.end()));
    // Once over, the scan page is at rest again: the last thing the wizard
    // was told is the idle state, after the probe of 253.
    const auto calls = wizard.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().what, "Notify");
    EXPECT_EQ(calls.back().state, L::kStateScanIdle);
    // Time for an engine that had not really stopped to make another call, which the two checks
    // below would catch.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(engine->State, L::kStateScanIdle);
    EXPECT_EQ(wizard.calls().size(), calls.size()) << "the engine went on after the scan";
}

TEST_F(EngineScanTest, installedAddressSkipped_deletedAddressProbedAgain) {
    // Clearing New makes the device look like one installed earlier rather than one found by a
    // scan.
    install(5, 8)->New = false;
    TUnitV4* gone = install(9, 8);
    gone->New = false;
    gone->MarkDeleted();
    // Both addresses would answer, so a missing probe of 5 comes from the skip and not from
    // silence. Address 9 now has 4 channels where the deleted device had 8.
    line->recorders = {{5, 8}, {9, 4}};
    startBus();
    startEngine(false);
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());

    const auto probed = asSet(line->probedSoFar());
    EXPECT_EQ(probed.count(5), 0u);
    EXPECT_EQ(probed.count(9), 1u);
    EXPECT_EQ(engine->DetectedCount, 1);
    // Installed 5, deleted 9 and the new 9: the deleted entry stays in the list and the find is
    // appended behind it.
    ASSERT_EQ(config->Units->Count(), 3);
    EXPECT_EQ(config->Units->DeviceAt(2)->Address, 9);
    EXPECT_FALSE(config->Units->DeviceAt(2)->Deleted);
}

// Skipped addresses still move the scan forward; waitScanOver needs ScanAddress to reach the end
// although 252 and 253 are not asked.
TEST_F(EngineScanTest, lastAddressesTaken_scanEndsAfter251) {
    install(252, 8)->New = false;
    install(253, 8)->New = false;
    startBus();
    startEngine(false);
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());
    const auto probed = line->probedSoFar();
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.back(), 251);
    EXPECT_EQ(asSet(probed).size(), 251u);
}

TEST_F(EngineScanTest, interruptedScan_secondScanSkipsWhatWasFound) {
    line->recorders = {{3, 8}, {17, 4}};
    // Lies between the two recorders, so the first scan has found 3 but not yet 17 when it is
    // interrupted.
    line->holdAt = 10;
    startBus();
    startEngine(false);
    engine->RequestScan();
    // The probe of address 10 is running: interrupt, then let it end.
    ASSERT_TRUE(wizard.waitFor([&](const auto&) { return engine->ScanAddress == 10; }));
    // The same request that starts a scan stops a running one. It has to come before the release,
    // or the scan could run past address 10.
    engine->RequestScan();
    line->release();
    ASSERT_TRUE(waitState(L::kStateScanIdle));
    EXPECT_EQ(engine->DetectedCount, 1);
    // Only addresses 1 to 10 may have been asked by now.
    EXPECT_LE(asSet(line->probedSoFar()).size(), 10u) << "the scan went on after the interruption";

    // The line stays released, so address 10 does not hold this second scan.
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());
    // The total carries on from the first scan, 1 and then 2, instead of starting again.
    EXPECT_EQ(engine->DetectedCount, 2);
    EXPECT_EQ(config->Units->Count(), 2);
    EXPECT_EQ(wizard.values("AddDeviceRow"), (std::vector<int>{3, 17}));
    // Address 3 was probed by the first scan only.
    const auto probed = line->probedSoFar();
    // One probe in all: 3 answered the first time, and as a known device it was skipped
    // afterwards.
    EXPECT_EQ(std::count(probed.begin(), probed.end(), 3), 1);
}

TEST_F(EngineScanTest, silentProbe_isBoundedAndCountsAsNoDevice) {
    line->holdAt = 2;
    startBus();
    TInstallLogicOptions options;
    // With 100 ms as the limit the engine has to leave address 2 long before the 10 s allowed
    // below.
    options.ProbeWaitLimit = 100ms;
    options.ProbeWaitSlice = 10ms;
    startEngine(false, options);
    engine->RequestScan();
    // The probe of 2 never ends while held; the engine gives up on it and
    // moves on (the held bus thread answers nothing further meanwhile).
    ASSERT_TRUE(wizard.waitFor([&](const auto&) { return engine->ScanAddress >= 3; }, 10s));
    // Lets the bus thread work again; without it the remaining addresses would each end by the
    // wait limit.
    line->release();
    ASSERT_TRUE(waitScanOver());
    // No recorder is on the line, so neither the abandoned probe nor a late answer to it may raise
    // the count.
    EXPECT_EQ(engine->DetectedCount, 0);
}

class EngineRequestTest : public EngineTest {
protected:
    // A first installation with one recorder (address 3, 8 channels), scanned
    // and moved on to the naming page.
    ::testing::AssertionResult firstInstallOnTheNamingPage() {
        // Returns an AssertionResult so that the caller's ASSERT_TRUE stops the test and names the
        // step that failed.
        line->recorders = {{3, 8}};
        startBus();
        startEngine(true);
        // The engine was built without a bus thread, so it gets one before Start leads it to the
        // scan page.
        engine->SetBusThread(bus.get());
        engine->Start();
        if (!waitState(L::kStateScanIdle))
            return ::testing::AssertionFailure() << "no scan page";
        engine->RequestScan();
        if (!waitScanOver())
            return ::testing::AssertionFailure() << "the scan did not end";
        engine->RequestNext();
        if (!waitState(L::kStateNaming))
            return ::testing::AssertionFailure() << "no naming page";
        return ::testing::AssertionSuccess();
    }
};

// Requests in each state of an engine for adding devices: the state reached.
struct RequestCase {
    const char* name;
    std::vector<char> path; // s scan, n next, p previous (each waited for)
    int state;
};

TEST_F(EngineRequestTest, addingDevices_stateTable) {
    // The line is empty in all cases, so scans find nothing and Next has no device to store. Each
    // case checks the page order alone.
    const RequestCase cases[] = {
        {"a scan runs to its end and rests", {'s'}, L::kStateScanIdle},
        {"a scan after a finished scan ends at rest too", {'s', 's'}, L::kStateScanIdle},
        {"next builds the naming grid", {'n'}, L::kStateNaming},
        {"previous on the naming page returns", {'n', 'p'}, L::kStateScanIdle},
        {"next twice reaches the end page", {'n', 'n'}, L::kStateComplete},
        {"previous on the scan page is ignored", {'p'}, L::kStateScanIdle},
        {"next on the end page changes nothing", {'n', 'n', 'n'}, L::kStateComplete},
        {"previous on the end page changes nothing", {'n', 'n', 'p'}, L::kStateComplete},
    };
    startBus();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        startEngine(false);
        for (char r : c.path) {
            // Leaves only the calls that follow this request for settle to count.
            wizard.clear();
            if (r == 's')
                engine->RequestScan();
            else if (r == 'n')
                engine->RequestNext();
            else
                engine->RequestPrevious();
            // Waits for rest rather than for a given state, because an ignored request such as
            // Previous on the scan page leads to no new state.
            ASSERT_TRUE(settle());
        }
        EXPECT_EQ(engine->State, c.state);
        // Ends this engine before the next startEngine, which would otherwise build the new one
        // while the old one still used the same bus and wizard.
        engine.reset();
    }
    // When devices are added, no page change goes through the host, not even on ignored requests.
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(EngineRequestTest, namingGridFilledBeforeTheNamingPageIsNotified) {
    startBus();
    startEngine(false);
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateNaming));
    // waitState can succeed as soon as the state is 7, before the call made in that state is
    // recorded, so this waits for the Notify itself.
    ASSERT_TRUE(wizard.waitFor([](const auto& calls) {
        return !calls.empty() && calls.back().what == "Notify" && calls.back().state == 7;
    }));
    const auto calls = wizard.calls();
    std::vector<std::string> seen;
    for (const auto& c : calls)
        seen.push_back(c.what + "@" + std::to_string(c.state));
    // The whole list is compared, so an extra call fails as well. The grid is filled while the
    // state is still 6; a wizard told of 7 can show it at once.
    EXPECT_EQ(seen, (std::vector<std::string>{"Notify@6", "FillNameGrid@6", "Notify@7"}));
}

TEST_F(EngineRequestTest, firstInstall_controllerPagesAndScanPage) {
    startBus();
    startEngine(true);
    // Nothing moves the engine on before Start, so Next and Previous are passed to the host.
    EXPECT_EQ(engine->State, L::kStateWaiting);
    // Start and port pages are the controller's.
    engine->RequestNext();
    engine->RequestPrevious();
    // Read without waiting: the host must have been called by the time each request returns.
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"Next", "Previous"}));

    engine->SetBusThread(bus.get());
    engine->Start();
    ASSERT_TRUE(waitState(L::kStateScanIdle));
    EXPECT_GE(wizard.count("ResetScanPage"), 1);

    // Previous on the scan page: state 5, the controller takes the user back.
    engine->RequestPrevious();
    // Polls the state directly, so it does not depend on a wizard call being made in it.
    ASSERT_TRUE(waitUntil([&] { return engine->State == L::kStateBackToPort; }));
    engine->RequestNext(); // the port page's Next is the controller's again
    EXPECT_EQ(host.calls().back(), "Next");
    engine->RequestPrevious(); // only state 0 forwards Previous
    // Still Next, Previous and Next; the last Previous added nothing.
    EXPECT_EQ(host.calls().size(), 3u);
    // Start works a second time, from the state that Previous led to, and brings the scan page
    // back.
    engine->Start();
    ASSERT_TRUE(waitState(L::kStateScanIdle));
}

TEST_F(EngineRequestTest, firstInstall_finishBeforeEndPageStoresNothing) {
    ASSERT_TRUE(firstInstallOnTheNamingPage());
    engine->RequestFinish();
    // The close request comes from the engine's side after RequestFinish has returned, so it has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !host.calls().empty(); }));
    // Gives a wrong save or page change time to show before the checks that nothing happened.
    ASSERT_TRUE(settle());
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"CloseRequest"}));
    EXPECT_EQ(engine->State, L::kStateNaming);
    EXPECT_EQ(wizard.count("HideWizard"), 0);
    const std::string path = config->MainDbPath();
    EXPECT_TRUE(rowsOf(path, "SELECT * FROM PhDevs").empty());
    // The flag must be unset both in the database and in memory, or the program could take the
    // installation as done.
    EXPECT_EQ(rowsOf(path, "SELECT val FROM Params WHERE Name = 'WasInstall'"),
              (std::vector<std::string>{"0"}));
    EXPECT_FALSE(config->Params->WasInstall);
}

TEST_F(EngineRequestTest, firstInstall_finishOnEndPageStoresAndEnds) {
    ASSERT_TRUE(firstInstallOnTheNamingPage());
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateComplete));
    std::vector<std::string> atClose;
    // Collected inside the callback, because the order matters: the wizard has to be hidden and
    // the state reached before the host is asked to close.
    host.onCloseRequest = [&] {
        // The controller sees state 10 and a hidden wizard when asked.
        atClose.push_back(std::to_string(engine->State));
        atClose.push_back(std::to_string(wizard.count("HideWizard")));
    };
    engine->RequestFinish();
    ASSERT_TRUE(waitUntil([&] { return !host.calls().empty(); }));
    // The call is recorded after the callback has returned, so atClose is complete once this entry
    // is seen.
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"CloseRequest"}));
    EXPECT_EQ(atClose, (std::vector<std::string>{"10", "1"}));

    const std::string path = config->MainDbPath();
    EXPECT_EQ(rowsOf(path, "SELECT Adr FROM PhDevs"), (std::vector<std::string>{"3"}));
    // One row for each of the recorder's 8 channels.
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*) FROM LogDevs"), (std::vector<std::string>{"8"}));
    // Port 4 and speed 19200 are what RecordingWizard reports as selected.
    EXPECT_EQ(rowsOf(path, "SELECT Name, val FROM Params WHERE Name IN "
                           "('COMPort', 'BaudRate', 'WasInstall') ORDER BY Name"),
              (std::vector<std::string>{"BaudRate|19200", "COMPort|4", "WasInstall|1"}));
    EXPECT_TRUE(config->Params->WasInstall);
    // Storing clears New, so the device found by the scan now counts as installed.
    EXPECT_FALSE(config->Units->DeviceAt(0)->New);
}

// Devices that cannot be stored: the user is told, the end page ("zakończyła
// się pomyślnie") is not shown and the installation is not marked done; once
// storing works again, Next goes on.
TEST_F(EngineRequestTest, firstInstall_devicesThatCannotBeStoredAreSaidAndNoEndPageShown) {
    ASSERT_TRUE(firstInstallOnTheNamingPage());
    const std::string path = config->MainDbPath();
    // Makes the database itself refuse each new device row, so the engine meets a real storage
    // error while the rest of the database still works.
    ASSERT_TRUE(execSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON PhDevs BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END;"));
    engine->RequestNext();
    ASSERT_TRUE(wizard.waitFor(
        [](const auto& calls) { return !calls.empty() && calls.back().what == "ShowSaveError"; }));
    // The error may be reported before the engine is back at rest, so the state is read only after
    // it settles.
    ASSERT_TRUE(settle());
    EXPECT_EQ(engine->State, L::kStateNaming);
    EXPECT_FALSE(config->Params->WasInstall);
    EXPECT_TRUE(rowsOf(path, "SELECT * FROM PhDevs").empty());
    // A refused device must not leave the done flag behind in the database.
    EXPECT_EQ(rowsOf(path, "SELECT val FROM Params WHERE Name = 'WasInstall'"),
              (std::vector<std::string>{"0"}));

    ASSERT_TRUE(execSql(path, "DROP TRIGGER refuse;"));
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateComplete));
    EXPECT_EQ(rowsOf(path, "SELECT Adr FROM PhDevs"), (std::vector<std::string>{"3"}));
    EXPECT_TRUE(config->Params->WasInstall);
    // The error of the first attempt only; the second Next stored the device without another
    // message.
    EXPECT_EQ(wizard.count("ShowSaveError"), 1);
}

// Adding devices that cannot be stored, then closing the wizard: the devices
// are withdrawn, never shown as installed, and a later scan finds them again.
TEST_F(EngineRequestTest, addingDevices_unstoredDevicesAreWithdrawnWhenTheWizardCloses) {
    line->recorders = {{17, 4}};
    startBus();
    startEngine(false);
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateNaming));
    const std::string path = config->MainDbPath();
    // Set after the scan, so the device is already in memory and only the storing of it fails.
    ASSERT_TRUE(execSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON PhDevs BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END;"));
    engine->RequestNext();
    ASSERT_TRUE(wizard.waitFor(
        [](const auto& calls) { return !calls.empty() && calls.back().what == "ShowSaveError"; }));
    // Finish on the naming page, where the failed save left the engine, closes the wizard without
    // another Next.
    engine->RequestFinish();
    ASSERT_TRUE(wizard.waitFor(
        [](const auto& calls) { return !calls.empty() && calls.back().what == "HideWizard"; }));
    // Checked straight after HideWizard; with nothing stored the main window has no reason to
    // reload.
    EXPECT_EQ(devicesChanged, 0);
    int cursor = -1;
    // Asked with false, FirstDevice passes over the withdrawn device, while FindByAddress below
    // still finds it.
    EXPECT_EQ(config->Units->FirstDevice(cursor, false), nullptr);
    // With the trigger gone SaveAll could store the device, so an empty table shows that it was
    // withdrawn and not merely refused again.
    ASSERT_TRUE(execSql(path, "DROP TRIGGER refuse;"));
    config->Units->SaveAll();
    EXPECT_TRUE(rowsOf(path, "SELECT * FROM PhDevs").empty())
        << "a withdrawn device is never stored";
    // The scan's rule for a deleted device: its address is probed again.
    ASSERT_NE(config->Units->FindByAddress(17), nullptr);
    EXPECT_TRUE(config->Units->FindByAddress(17)->Deleted);
}

TEST_F(EngineRequestTest, addingDevices_finishOnEndPageSavesAndReloadsMainWindow) {
    line->recorders = {{17, 4}};
    startBus();
    startEngine(false);
    engine->RequestScan();
    ASSERT_TRUE(waitScanOver());
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateNaming));
    engine->RequestNext();
    ASSERT_TRUE(waitState(L::kStateComplete));
    engine->RequestFinish();
    ASSERT_TRUE(wizard.waitFor(
        [](const auto& calls) { return !calls.empty() && calls.back().what == "HideWizard"; }));
    // Nothing is waited for after HideWizard, so DevicesChanged has to run before it, and exactly
    // once.
    EXPECT_EQ(devicesChanged, 1);
    EXPECT_EQ(engine->State, L::kStateComplete);
    // Closing is the wizard's matter here; the host is asked only in a first installation.
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(rowsOf(config->MainDbPath(), "SELECT Adr FROM PhDevs"),
              (std::vector<std::string>{"17"}));
    // The port settings are the running program's; adding devices leaves them.
    EXPECT_TRUE(
        rowsOf(config->MainDbPath(), "SELECT val FROM Params WHERE Name = 'COMPort' AND val = 4")
            .empty());
}

TEST_F(EngineRequestTest, addingDevices_finishBeforeEndPageHidesAndStopsTheScan) {
    line->recorders = {{3, 8}};
    // Far enough past address 3 that the recorder there has been found when the scan is stopped.
    line->holdAt = 20;
    startBus();
    startEngine(false);
    engine->RequestScan();
    ASSERT_TRUE(wizard.waitFor([&](const auto&) { return engine->ScanAddress == 20; }));
    // Sent while the probe of 20 is held, so the engine has to remember the request and act on it
    // when the probe ends.
    engine->RequestFinish();
    line->release();
    ASSERT_TRUE(wizard.waitFor(
        [](const auto& calls) { return !calls.empty() && calls.back().what == "HideWizard"; }));
    // Finish hides the wizard but leaves the engine alive, back at the idle scan page.
    EXPECT_EQ(engine->State, L::kStateScanIdle);
    EXPECT_EQ(devicesChanged, 0);
    EXPECT_TRUE(rowsOf(config->MainDbPath(), "SELECT * FROM PhDevs").empty());
    // What was recorded stays in memory, unsaved.
    EXPECT_EQ(config->Units->Count(), 1);
}

class EngineLifetimeTest : public EngineTest {};

TEST_F(EngineLifetimeTest, destroyedDuringAHangingProbe_endsPromptly) {
    line->holdAt = 5;
    startBus();
    startEngine(false);
    engine->RequestScan();
    // Makes sure that the engine is at the held address before it is destroyed.
    ASSERT_TRUE(wizard.waitFor([&](const auto&) { return engine->ScanAddress == 5; }));
    const auto before = std::chrono::steady_clock::now();
    // The probe cannot end by itself at this point, so the engine must give up its wait for the
    // bus thread instead of waiting for an answer.
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Only after the measurement, or the release could be what let the engine end.
    line->release();
}

TEST_F(EngineLifetimeTest, terminatedFromInsideTheCloseRequest_doesNotWait) {
    startBus();
    startEngine(true);
    // Terminate runs inside the engine's own call to the host. If it waited for the engine to end,
    // it would wait for the call it was made from.
    host.onCloseRequest = [this] { engine->Terminate(); };
    engine->RequestFinish();
    // Waits for the engine to end by itself, without the help of its destructor.
    EXPECT_TRUE(engine->WaitFor(5s));
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"CloseRequest"}));
}

TEST_F(EngineLifetimeTest, requestsInAnyOrder_leaveNoThreadWaiting) {
    line->recorders = {{3, 8}, {17, 4}};
    startBus();
    for (int round = 0; round < 20; ++round) {
        // Even rounds are first installations, which need the bus thread and Start; odd rounds add
        // devices and have the bus from the start. Bus, wizard and device list are kept over all
        // 20 rounds.
        startEngine(round % 2 == 0);
        if (round % 2 == 0) {
            engine->SetBusThread(bus.get());
            engine->Start();
        }
        // Seeded with the round number, so a failing round gets the same requests and pauses
        // again; only the thread timing varies.
        std::mt19937 rng(static_cast<unsigned>(round));
        for (int i = 0; i < 12; ++i) {
            switch (rng() % 4) {
            case 0:
                engine->RequestNext();
                break;
            case 1:
                engine->RequestPrevious();
                break;
            case 2:
                engine->RequestScan();
                break;
            default:
                engine->RequestFinish();
                break;
            }
            // Pauses of 0 to 2999 microseconds let requests arrive at rest, in the middle of a
            // probe or right behind one another.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
        const auto before = std::chrono::steady_clock::now();
        // Whatever state the 12 requests left, even a running scan, the destructor must end the
        // engine within the limit. A thread left waiting would show here as a long or endless
        // reset.
        engine.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "round " << round;
    }
}

} // namespace
