#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class IInstallWizard;
class IUiCalls;
class TMainDBParamsV4;
class TMBOpThr;

// What the installation engine asks of the application controller: the
// start and port pages of a first installation are the controller's, and a
// finished installation ends with the controller's close handling. Called on
// the user-interface thread only.
class IInstallHost {
public:
    virtual ~IInstallHost() = default;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual void CloseRequest() = 0;
};

// Timing of the engine; the defaults are the program's, tests shorten them.
// How long one probe takes is the bus thread's business (its answer time-out
// and repetitions); the engine only refuses to wait for it without end.
struct TInstallLogicOptions {
    // Longest sleep of a scan page at rest, and of the engine while the
    // controller takes the user back to the port page.
    std::chrono::milliseconds IdlePoll{500};
    // Longest wait for one probe's completion before the address counts as
    // silent. Far above what a probe may take (two reads, each with its
    // answer time-out and repetitions).
    std::chrono::milliseconds ProbeWaitLimit{30000};
    // Slice of that wait, after which an ending engine stops waiting.
    std::chrono::milliseconds ProbeWaitSlice{50};
};

// Where the engine's user-interface work goes.
struct TInstallLinks {
    IInstallWizard* Wizard = nullptr;
    // How calls to the wizard, the host and DevicesChanged reach the user
    // interface's thread, the engine waiting for each (the wizard's: a
    // TUiHandover). Null: they run on the engine's own thread (engines driven
    // without windows).
    std::shared_ptr<IUiCalls> Ui;
    IInstallHost* Host = nullptr;
    // The main window's reload message ($8064) after devices were added.
    std::function<void()> DevicesChanged;
};

// The installation engine: a worker thread that scans the bus through the
// operation thread's probe, records the devices found, lets the user name
// their channels in the wizard and stores everything on confirmation.
//
// Threads: the wizard's buttons post requests (flags) from the user-interface
// thread and wake the engine; the engine changes the wizard only through
// synchronous hand-overs to the user-interface thread, which never waits for
// the engine, except in Terminate/WaitFor/the destructor, which first cancel
// every hand-over so that the engine cannot be waiting for them.
class TInstallLogic {
public:
    static constexpr std::uint8_t kStateWaiting = 0;
    static constexpr std::uint8_t kStatePrepareScan = 1;
    static constexpr std::uint8_t kStateEnterScan = 2;
    static constexpr std::uint8_t kStateScanIdle = 3;
    static constexpr std::uint8_t kStateScanning = 4;
    static constexpr std::uint8_t kStateBackToPort = 5;
    static constexpr std::uint8_t kStateBuildNames = 6;
    static constexpr std::uint8_t kStateNaming = 7;
    static constexpr std::uint8_t kStateComplete = 9;
    static constexpr std::uint8_t kStateFinished = 10;

    // Addresses a scan probes: 1 to 253. Address 0 is the Modbus broadcast
    // (every recorder would answer at once), 254 and 255 are kept for
    // re-addressing.
    static constexpr std::uint8_t kFirstScanAddress = 1;
    static constexpr std::uint8_t kScanEnd = 254;

    // Starts the thread at once. A first installation starts in state 0 and
    // gets its bus thread later (SetBusThread); adding devices starts in 3.
    TInstallLogic(TMainDBParamsV4* config, bool firstInstall, TMBOpThr* busThread,
                  TInstallLinks links, TInstallLogicOptions options = {});
    // Terminates and joins the thread; call on the user-interface thread.
    ~TInstallLogic();
    TInstallLogic(const TInstallLogic&) = delete;
    TInstallLogic& operator=(const TInstallLogic&) = delete;

    // User-interface thread.
    void SetBusThread(TMBOpThr* busThread);
    void Start();
    void ShowWizard();
    void RequestNext();
    void RequestPrevious();
    void RequestFinish();
    void RequestScan();

    // Thread control: ask to end (the thread stops waiting for the bus and
    // the user-interface thread at once), wake if asleep, wait for the end.
    void Terminate();
    void Wake();
    bool WaitFor(std::chrono::milliseconds timeout);
    bool Finished() const { return m_finished; }

    bool FirstInstall() const { return m_firstInstall; }
    TMainDBParamsV4* Config() const { return m_config; }

    std::atomic<std::uint8_t> State{0};
    std::atomic<std::int32_t> DetectedCount{0};
    std::atomic<std::uint8_t> ScanAddress{0};

private:
    enum class Pass { Busy, Poll, Idle };

    void body();
    Pass Step();
    void HandleNext();
    void HandlePrevious();
    void HandleFinish();
    void HandleScan();
    Pass ScanNextAddress();
    // The scan has probed its last address: back to the idle scan page.
    Pass endScan();
    // Probes one address: the probe's result (4 = a device answered), or -1
    // when no answer came within the bound or the engine is ending.
    std::int32_t Probe(std::uint8_t address, std::uint16_t& typeCode);
    // Stores every device; false (and logged) when one could not be stored.
    bool Save();
    void Notify();
    bool OnUi(std::function<void()> call);
    void SleepFor(std::chrono::milliseconds timeout);
    void SleepUntilWoken();
    bool Terminating() const { return m_terminated; }

    TMainDBParamsV4* m_config;
    bool m_firstInstall;
    std::atomic<TMBOpThr*> m_busThread;
    TInstallLinks m_links;
    TInstallLogicOptions m_options;
    std::shared_ptr<IUiCalls> m_ui;

    std::atomic<bool> NextRequested{false};
    std::atomic<bool> PreviousRequested{false};
    std::atomic<bool> FinishRequested{false};
    std::atomic<bool> ScanRequested{false};

    std::mutex m_wakeLock;
    std::condition_variable m_wakeCv;
    bool m_woken = false;
    std::atomic<bool> m_terminated{false};
    std::mutex m_endLock;
    std::condition_variable m_endCv;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
