#include "installengine/InstallLogic.h"

#include "comm/DevDetect.h"
#include "comm/MBOpThr.h"
#include "comm/ModbusLibrary.h"
#include "config/MainDBParams.h"
#include "installengine/InstallWizard.h"
#include "installengine/UiCalls.h"
#include "platform/Log.h"

#include <memory>
#include <utility>

TInstallLogic::TInstallLogic(TMainDBParamsV4* config, bool firstInstall, TMBOpThr* busThread,
                             TInstallLinks links, TInstallLogicOptions options)
    : State(firstInstall ? kStateWaiting : kStateScanIdle), m_config(config),
      m_firstInstall(firstInstall), m_busThread(busThread), m_links(std::move(links)),
      m_options(options), m_ui(m_links.Ui ? m_links.Ui : std::make_shared<TDirectUiCalls>()) {
    m_thread = std::thread([this] { body(); });
}

TInstallLogic::~TInstallLogic() {
    // Terminate cancels every hand-over, so the thread cannot be waiting for
    // this (user-interface) thread, and probe waits end within a slice.
    Terminate();
    if (m_thread.joinable())
        m_thread.join();
    if (m_links.Wizard)
        m_links.Wizard->Release(this);
}

void TInstallLogic::SetBusThread(TMBOpThr* busThread) {
    m_busThread = busThread;
}

void TInstallLogic::Start() {
    State = kStatePrepareScan;
    Wake();
}

void TInstallLogic::ShowWizard() {
    IInstallWizard* wizard = m_links.Wizard;
    if (!wizard)
        return;
    // Start first, so that the scan page is reset for this engine's kind of
    // installation (adding devices keeps Previous disabled throughout).
    wizard->Start(this, m_firstInstall);
    wizard->ResetScanPage();
    wizard->SetDetectedCount(DetectedCount);
    wizard->Notify();
}

void TInstallLogic::RequestNext() {
    const std::uint8_t state = State;
    if (state == kStateWaiting || state == kStateBackToPort) {
        if (m_links.Host)
            m_links.Host->Next();
        return;
    }
    NextRequested = true;
    Wake();
}

void TInstallLogic::RequestPrevious() {
    if (State == kStateWaiting) {
        if (m_links.Host)
            m_links.Host->Previous();
        return;
    }
    PreviousRequested = true;
    Wake();
}

void TInstallLogic::RequestFinish() {
    FinishRequested = true;
    Wake();
}

void TInstallLogic::RequestScan() {
    ScanRequested = true;
    Wake();
}

void TInstallLogic::Terminate() {
    {
        std::lock_guard lock(m_wakeLock);
        m_terminated = true;
    }
    m_ui->Cancel();
    m_wakeCv.notify_all();
}

void TInstallLogic::Wake() {
    {
        std::lock_guard lock(m_wakeLock);
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

bool TInstallLogic::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_endLock);
    return m_endCv.wait_for(lock, timeout, [this] { return m_finished.load(); });
}

void TInstallLogic::body() {
    while (!Terminating()) {
        Pass pass = Step();
        // Each flag is taken before it is handled, so a request posted while
        // it is being handled is kept for the next pass.
        if (NextRequested.exchange(false)) {
            HandleNext();
            pass = Pass::Busy;
        }
        if (PreviousRequested.exchange(false)) {
            HandlePrevious();
            pass = Pass::Busy;
        }
        if (FinishRequested.exchange(false)) {
            HandleFinish();
            pass = Pass::Busy;
        }
        if (ScanRequested.exchange(false)) {
            HandleScan();
            pass = Pass::Busy;
        }
        if (pass == Pass::Idle)
            SleepUntilWoken();
        else if (pass == Pass::Poll)
            SleepFor(m_options.IdlePoll);
    }
    {
        std::lock_guard lock(m_endLock);
        m_finished = true;
    }
    m_endCv.notify_all();
}

TInstallLogic::Pass TInstallLogic::Step() {
    switch (State.load()) {
    case kStatePrepareScan:
        OnUi([wizard = m_links.Wizard] {
            if (wizard)
                wizard->ResetScanPage();
        });
        State = kStateEnterScan;
        Notify();
        return Pass::Busy;
    case kStateEnterScan:
        State = kStateScanIdle;
        Notify();
        return Pass::Busy;
    case kStateScanIdle:
    case kStateBackToPort:
        // Nothing to do until a request or the controller's Start arrives.
        return Pass::Poll;
    case kStateScanning:
        return ScanNextAddress();
    case kStateBuildNames:
        OnUi([wizard = m_links.Wizard, units = m_config ? m_config->Units.get() : nullptr] {
            if (wizard && units)
                wizard->FillNameGrid(*units);
        });
        State = kStateNaming;
        Notify();
        return Pass::Busy;
    default: // 0, 7, 9, 10
        return Pass::Idle;
    }
}

void TInstallLogic::HandleNext() {
    const std::uint8_t state = State;
    if (state == kStateScanIdle || state == kStateScanning) {
        if (m_firstInstall && m_config && m_config->DB) {
            // The port and speed of this installation, stored each time the
            // scan page is left forwards.
            // Shared, not on this stack: a cancelled hand-over returns at once.
            auto picked = std::make_shared<std::pair<int, int>>(
                m_config->Params ? m_config->Params->COMPort : -1,
                m_config->Params ? m_config->Params->BaudRate : -1);
            IInstallWizard* wizard = m_links.Wizard;
            if (wizard && !OnUi([wizard, picked] {
                    picked->first = wizard->SelectedPort();
                    picked->second = wizard->SelectedSpeed();
                }))
                return; // ending
            m_config->DB->UpdateParam("COMPort", picked->first);
            m_config->DB->UpdateParam("BaudRate", picked->second);
        }
        State = kStateBuildNames;
        Notify();
    } else if (state == kStateNaming) {
        // The devices are stored before the end page says the installation
        // succeeded; when they cannot be, the user is told and stays here.
        if (!Save()) {
            const std::string reason = m_config && m_config->DB ? m_config->DB->ErrorText() : "";
            OnUi([wizard = m_links.Wizard, reason] {
                if (wizard)
                    wizard->ShowSaveError(reason);
            });
            return;
        }
        State = kStateComplete;
        Notify();
    }
}

void TInstallLogic::HandlePrevious() {
    const std::uint8_t state = State;
    if ((state == kStateScanIdle || state == kStateScanning) && m_firstInstall) {
        // The controller sees state 5, closes the port and shows the port
        // page; its Next reopens the port and calls Start. Adding devices has
        // no port page to go back to.
        State = kStateBackToPort;
    } else if (state == kStateNaming) {
        State = kStateScanIdle;
        Notify();
    }
}

void TInstallLogic::HandleScan() {
    const std::uint8_t state = State;
    if (state == kStateScanIdle) {
        ScanAddress = kFirstScanAddress;
        State = kStateScanning;
        Notify();
    } else if (state == kStateScanning) {
        State = kStateScanIdle;
        Notify();
    }
}

void TInstallLogic::HandleFinish() {
    const bool complete = State == kStateComplete;
    IInstallWizard* wizard = m_links.Wizard;
    if (m_firstInstall) {
        // The devices were stored on the way to the end page.
        if (complete)
            State = kStateFinished;
        // One hand-over, so that no controller step falls between hiding the
        // wizard and the close request.
        OnUi([wizard, host = m_links.Host, complete] {
            if (complete && wizard)
                wizard->HideWizard();
            if (host)
                host->CloseRequest();
        });
        return;
    }
    if (State == kStateScanning)
        // A hidden wizard does not go on scanning the bus.
        State = kStateScanIdle;
    // Devices found but not stored (the wizard left before the end page, or
    // storing failed) are not the program's: they are withdrawn, so that no
    // list shows them and a later scan finds them again.
    if (!complete && m_config && m_config->Units)
        m_config->Units->WithdrawUnsaved();
    OnUi([wizard, reload = complete ? m_links.DevicesChanged : std::function<void()>()] {
        if (reload)
            reload();
        if (wizard)
            wizard->HideWizard();
    });
}

TInstallLogic::Pass TInstallLogic::ScanNextAddress() {
    std::uint8_t address = ScanAddress;
    if (address >= kScanEnd)
        return endScan();
    TUnitListV4* units = m_config ? m_config->Units.get() : nullptr;
    if (!units)
        return Pass::Poll;
    // Addresses of installed, not deleted devices are not probed again.
    for (;;) {
        TUnitV4* known = units->FindByAddress(address);
        if (!known || known->Deleted)
            break;
        ++address;
        if (address >= kScanEnd) {
            ScanAddress = address;
            return endScan();
        }
    }
    ScanAddress = address;
    Notify();
    std::uint16_t typeCode = 0;
    const std::int32_t result = Probe(address, typeCode);
    if (Terminating())
        return Pass::Busy;
    if (result == TModbusLibrary::kTransactionOk) {
        if (TUnitV4* device = units->AddUnitByCode(typeCode, address)) {
            device->New = true;
            const std::int32_t count = ++DetectedCount;
            OnUi([wizard = m_links.Wizard, device, count] {
                if (!wizard)
                    return;
                wizard->AddDeviceRow(*device);
                wizard->SetDetectedCount(count);
            });
        }
    }
    ScanAddress = static_cast<std::uint8_t>(address + 1);
    return Pass::Busy;
}

TInstallLogic::Pass TInstallLogic::endScan() {
    // Every address is probed: the page shows a scan at rest again (the scan
    // button starts a new one), not a scan that seems to go on.
    State = kStateScanIdle;
    Notify();
    return Pass::Busy;
}

std::int32_t TInstallLogic::Probe(std::uint8_t address, std::uint16_t& typeCode) {
    TMBOpThr* bus = m_busThread;
    if (!bus)
        return -1;
    TDevDetect& detect = bus->Detect;
    const auto deadline = std::chrono::steady_clock::now() + m_options.ProbeWaitLimit;
    auto expired = [&] { return Terminating() || std::chrono::steady_clock::now() >= deadline; };
    // A probe left unfinished by an earlier bounded wait must end first.
    while (detect.Start(address) != 0) {
        if (expired())
            return -1;
        detect.WaitDetected(m_options.ProbeWaitSlice);
    }
    while (!detect.WaitDetected(m_options.ProbeWaitSlice)) {
        if (expired()) {
            vlog::Warning(vlog::TCategory::Install)
                << "no probe result for address " << int{address} << " in time";
            return -1;
        }
    }
    typeCode = detect.TypeCode;
    return detect.Result;
}

bool TInstallLogic::Save() {
    if (!m_config || !m_config->Units)
        return false;
    TUnitListV4& units = *m_config->Units;
    units.SaveAll();
    // The installation counts as made only once every device is stored: a
    // device whose rows could not be written stays new, and a first start
    // then offers the installation again instead of logging without it.
    bool stored = true;
    for (int i = 0; TUnitV4* device = units.DeviceAt(i); ++i)
        stored = stored && !device->New;
    if (!stored) {
        vlog::Warning(vlog::TCategory::Install)
            << "some devices could not be stored; installation not marked done: "
            << (m_config->DB ? m_config->DB->ErrorText() : std::string());
        return false;
    }
    if (m_config->Params)
        m_config->Params->WasInstall = true;
    if (m_config->DB && m_config->DB->UpdateParam("WasInstall", 1) != 0) {
        vlog::Warning(vlog::TCategory::Install)
            << "the installation could not be marked done: " << m_config->DB->ErrorText();
        return false;
    }
    return true;
}

void TInstallLogic::Notify() {
    // The wizard notification ($8190, wParam 10, lParam 90000): the page
    // follows the engine's state before the engine goes on.
    OnUi([wizard = m_links.Wizard] {
        if (wizard)
            wizard->Notify();
    });
}

bool TInstallLogic::OnUi(std::function<void()> call) {
    return m_ui->Run(std::move(call));
}

void TInstallLogic::SleepFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_wakeLock);
    m_wakeCv.wait_for(lock, timeout, [this] { return m_woken || m_terminated.load(); });
    m_woken = false;
}

void TInstallLogic::SleepUntilWoken() {
    std::unique_lock lock(m_wakeLock);
    m_wakeCv.wait(lock, [this] { return m_woken || m_terminated.load(); });
    m_woken = false;
}
