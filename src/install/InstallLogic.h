#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class TMainDBParamsV4;
class TMBOpThr;
class TUnitsInstallForm;
namespace ui {
class TMainForm;
}

// What the installation engine asks of the application controller: the
// start and port pages of a first installation are the controller's, and a
// finished installation ends with the controller's close handling.
class IInstallHost {
public:
    virtual ~IInstallHost() = default;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual void CloseRequest() = 0;
};

// The installation engine: a worker thread that scans the bus through the
// operation thread's probe, records the devices found, lets the user name
// their channels in the wizard and stores everything on confirmation.
class TInstallLogic {
public:
    static constexpr std::uint8_t kStateWaiting = 0;
    static constexpr std::uint8_t kStateScanIdle = 3;
    static constexpr std::uint8_t kStateBackToPort = 5;
    static constexpr std::uint8_t kStateFinished = 10;

    // Starts the thread at once. A first installation starts in state 0 and
    // gets its bus thread later (SetBusThread); adding devices starts in 3.
    TInstallLogic(TMainDBParamsV4* config, bool firstInstall, TMBOpThr* busThread,
                  TUnitsInstallForm* wizard, IInstallHost* host, ui::TMainForm* mainForm);
    // Terminates and joins the thread (bounded).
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

    // Thread control: ask to end, wake if asleep, wait for the end.
    void Terminate();
    void Wake();
    bool WaitFor(std::chrono::milliseconds timeout);

    bool FirstInstall() const { return m_firstInstall; }
    std::atomic<std::uint8_t> State{0};
    std::atomic<std::int32_t> DetectedCount{0};

private:
    TMainDBParamsV4* m_config;
    bool m_firstInstall;
    std::atomic<TMBOpThr*> m_busThread;
    TUnitsInstallForm* m_wizard;
    IInstallHost* m_host;
    ui::TMainForm* m_mainForm;
};
