/*
 * Drives an installation engine by requests and checks it by what it asks of the line and what it
 * tells the wizard and the host. A test calls startBus, then startEngine, sends requests and
 * blocks in a wait helper, because the engine does its work on another thread. Probes pass through
 * the bus thread into FakeLineLibrary, which answers from the FakeLine it shares with the test.
 * Progress comes back as calls that RecordingWizard and RecordingHost store under their own
 * mutexes. Tear-down releases a held probe first, then ends the engine, then the bus.
 */
#pragma once

// An installation engine over a real operation thread whose Modbus library
// is a fake line of recorders, with a recording wizard and host instead of
// windows. The engine then calls the wizard on its own thread.
#include "comm/MBOpThr.h"
#include "comm/ModbusLibrary.h"
#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "install/InstallWizard.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The recorders on the fake line and what was asked of them.
struct FakeLine {
    // Guards the fields the bus thread shares with the test. The tests fill recorders and holdAt
    // before startBus, while no other thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint8_t, int> recorders; // address → channel count
    std::vector<std::uint8_t> probed;      // addresses whose type register was read
    // With -1 no probe is held, since a slave address is 0 to 255.
    int holdAt = -1;                       // a probe of this address waits for release
    // Stays set after the first release, so a later probe of holdAt is answered without waiting.
    bool released = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    std::vector<std::uint8_t> probedSoFar() {
        std::lock_guard lock(mutex);
        return probed;
    }
};

// Time-outs, retries and speed are ignored: an absent recorder is refused at once, which lets a
// scan of the whole address range run quickly.
class FakeLineLibrary : public TModbusLibrary {
public:
    explicit FakeLineLibrary(std::shared_ptr<FakeLine> line) : m_line(std::move(line)) {}

    int OpenModBusRTUMaster(std::int32_t& handle, const std::string&) override {
        handle = 3;
        return kOpenOk;
    }
    int CloseModBusRTUMaster(std::int32_t&) override { return kOpenOk; }
    void SetMBTimeouts(std::int32_t, std::int32_t) override {}
    void SetMBnoRetry(std::int32_t, std::int32_t) override {}
    void setCOMSpeed(std::int32_t, std::int32_t) override {}
    int AskForWaitHoldRegisters(std::int32_t, std::uint8_t slave, std::uint16_t first,
                                std::uint16_t count, std::uint16_t* buffer) override {
        // A unique_lock, because the wait below has to give up the mutex; otherwise release() and
        // probedSoFar() would block while a probe is held.
        std::unique_lock lock(m_line->mutex);
        // Recorded before any waiting or lookup, so held and silent addresses are in the list too,
        // and an address asked twice appears twice.
        if (first == 33)
            m_line->probed.push_back(slave);
        m_line->changed.notify_all();
        // Holds a read of any register at this address, without a time limit of its own; only
        // release() ends it.
        if (slave == m_line->holdAt)
            m_line->changed.wait(lock, [&] { return m_line->released; });
        auto it = m_line->recorders.find(slave);
        // An unknown address and a request for more than one register look the same to the caller:
        // no answer.
        if (it == m_line->recorders.end() || count != 1)
            return kNoAnswer;
        // Register 33 gives the type, 122 for every recorder; any other register gives the channel
        // count, so {17, 4} answers 122 and then 4.
        buffer[0] = first == 33 ? 122 : static_cast<std::uint16_t>(it->second);
        return kTransactionOk;
    }
    int WriteWaitSingleRegister(std::int32_t, std::uint8_t, std::uint16_t, std::uint16_t) override {
        return kNoAnswer;
    }
    int WriteWaitMultiRegisters(std::int32_t, std::uint8_t, std::uint16_t, std::uint16_t,
                                const std::uint16_t*) override {
        return kNoAnswer;
    }
    int LastRepetitions(std::int32_t) const override { return 0; }
    std::string LastErrorText() const override { return {}; }

private:
    std::shared_ptr<FakeLine> m_line;
};

// Records every wizard call with the engine state it saw.
class RecordingWizard : public IInstallWizard {
public:
    // State is the engine's at the moment of the call, or -1 while no engine is set. Value is the
    // count or device address that came with the call, otherwise 0.
    struct Call {
        std::string what;
        int state = -1;
        int value = 0;
    };

    TInstallLogic* engine = nullptr;
    int port = 4;
    int speed = 19200;

    void Start(TInstallLogic* e, bool) override { record("Start", e ? 0 : -1); }
    void Release(const TInstallLogic*) override { record("Release"); }
    void ResetScanPage() override { record("ResetScanPage"); }
    void SetDetectedCount(int count) override { record("SetDetectedCount", count); }
    void AddDeviceRow(const TUnitV4& device) override { record("AddDeviceRow", device.Address); }
    void FillNameGrid(const TUnitListV4&) override { record("FillNameGrid"); }
    void Notify() override { record("Notify"); }
    void HideWizard() override { record("HideWizard"); }
    void ShowSaveError(const std::string& reason) override {
        {
            // The block ends before record(), which locks the same non-recursive mutex. Storing
            // the reason first means that whoever sees the call also finds its reason.
            std::lock_guard lock(m_mutex);
            saveErrors.push_back(reason);
        }
        record("ShowSaveError");
    }
    std::vector<std::string> saveErrors; // guarded by m_mutex
    int SelectedPort() const override { return port; }
    int SelectedSpeed() const override { return speed; }

    std::vector<Call> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<int> values(const std::string& what) {
        std::vector<int> out;
        // Walks a copy, so the mutex is not held here and the values keep the order of the calls.
        for (const Call& c : calls())
            if (c.what == what)
                out.push_back(c.value);
        return out;
    }
    int count(const std::string& what) { return static_cast<int>(values(what).size()); }
    // Waits until a call satisfies `pred` (bounded).
    bool waitFor(const std::function<bool(const std::vector<Call>&)>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // The predicate runs with m_mutex held, so it must use the vector it is given: calls(),
        // values() or count() would lock the mutex again. It is checked at once, after each
        // recorded call and at the time limit.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return pred(m_calls); });
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    void record(const std::string& what, int value = 0) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({what, engine ? int(engine->State.load()) : -1, value});
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

class RecordingHost : public IInstallHost {
public:
    // Runs with no mutex of the host held, so it may look at the recorders or call the engine. Set
    // it before the request that leads to the close.
    std::function<void()> onCloseRequest;
    void Next() override { record("Next"); }
    void Previous() override { record("Previous"); }
    // The callback runs before the call is recorded, so a test that has
    // seen the call also sees what the callback did.
    void CloseRequest() override {
        if (onCloseRequest)
            onCloseRequest();
        record("CloseRequest");
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Nothing is signalled here, so tests poll the host's calls with waitUntil.
    void record(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(what);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        types.Load("type.mdb");
        config = std::make_unique<TMainDBParamsV4>(&types);
        config->BasesDir = dir.path() + "/bases/";
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(config->DB->Create(config->MainDbPath()), 0) << config->DB->ErrorText();
        config->Params->Load();
    }

    ~EngineTest() override {
        // A bus thread held in a probe could not end until this release, and bus.reset() would
        // wait for it.
        line->release();
        engine.reset(); // before the bus thread it probes through
        bus.reset();
    }

    void startBus() {
        TMBOpThrOptions options;
        // The lambda takes its own shared_ptr, so the line lives as long as any library made from
        // it.
        options.LibraryFactory = [l = line] { return std::make_unique<FakeLineLibrary>(l); };
        bus = std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, std::move(options));
        // A failed ASSERT here leaves startBus only; the calling test goes on.
        ASSERT_EQ(bus->OpenPort("fake"), 0);
    }

    // A first installation begins without a bus thread and the test hands it over with
    // SetBusThread. For adding devices, startBus must have run before, as the pointer is taken
    // here.
    void startEngine(bool firstInstall, TInstallLogicOptions options = {}) {
        TInstallLinks links;
        links.Wizard = &wizard;
        links.Host = &host;
        links.DevicesChanged = [this] { ++devicesChanged; };
        engine = std::make_unique<TInstallLogic>(
            config.get(), firstInstall, firstInstall ? nullptr : bus.get(), links, options);
        // Calls recorded before this assignment carry state -1.
        wizard.engine = engine.get();
    }

    // Waits until the engine reaches `state` and has notified the wizard there.
    bool waitState(int state) {
        return wizard.waitFor([&](const auto&) { return engine->State == state; });
    }

    static bool waitUntil(const std::function<bool()>& pred,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that already holds succeeds without a
        // sleep. No lock is held, so it may call the recorders' own methods.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits until the engine rests: a state that waits for the user, and no
    // wizard call for a while.
    bool settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // Rest means no new wizard call within the 40 ms and a resting state at their end; a
            // call in between starts another round.
            const std::size_t before = wizard.calls().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            const int s = engine->State;
            const bool resting = s == 0 || s == 3 || s == 5 || s == 7 || s == 9 || s == 10;
            if (resting && wizard.calls().size() == before)
                return true;
        }
        return false;
    }

    // Waits until the scan is over (every address probed or skipped) and the
    // engine has gone back to the idle scan page.
    bool waitScanOver() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            // Idle alone is not enough, since an engine that has not begun its scan is idle too.
            if (engine->State == TInstallLogic::kStateScanIdle &&
                engine->ScanAddress >= TInstallLogic::kScanEnd)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TUnitV4* install(std::uint8_t address, int channels) {
        // The type code holds the channels in its high byte: 8 channels give 122 + 2048 = 2170, 4
        // channels give 1146.
        return config->Units->AddUnit(
            types.FindByCode(static_cast<std::uint16_t>(122 + 256 * channels)), address,
            config->Units->NextIDPhDev);
    }

    // Declared first and so destroyed last, after config, whose database lies in this directory.
    TempDir dir;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> config;
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    std::unique_ptr<TMBOpThr> bus;
    RecordingWizard wizard;
    RecordingHost host;
    // Atomic because the engine's callback raises it while the test may read it.
    std::atomic<int> devicesChanged{0};
    std::unique_ptr<TInstallLogic> engine;
};
