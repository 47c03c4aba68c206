// Placeholder of the installation engine: the wizard's buttons reach the
// controller, nothing is scanned yet.
#include "install/InstallLogic.h"

#include "install/UnitsInstallForm.h"

// The start state decides which wizard requests get through: in kStateScanIdle neither
// RequestNext() nor RequestPrevious() reaches the host.
TInstallLogic::TInstallLogic(TMainDBParamsV4* config, bool firstInstall, TMBOpThr* busThread,
                             TUnitsInstallForm* wizard, IInstallHost* host, ui::TMainForm* mainForm)
    : State(firstInstall ? kStateWaiting : kStateScanIdle), m_config(config),
      m_firstInstall(firstInstall), m_busThread(busThread), m_wizard(wizard), m_host(host),
      m_mainForm(mainForm) {}

TInstallLogic::~TInstallLogic() = default;

void TInstallLogic::SetBusThread(TMBOpThr* busThread) {
    m_busThread = busThread;
}

void TInstallLogic::Start() {
    // Neither kStateWaiting nor kStateBackToPort, so page requests are ignored from here on.
    State = 1;
}

void TInstallLogic::ShowWizard() {
    // Hands the wizard this object; without a wizard nothing happens.
    if (m_wizard)
        m_wizard->Start(this, m_firstInstall);
}

void TInstallLogic::RequestNext() {
    // Allowed in two states, whereas RequestPrevious() needs kStateWaiting. A null host makes both
    // do nothing.
    if ((State == kStateWaiting || State == kStateBackToPort) && m_host)
        m_host->Next();
}

void TInstallLogic::RequestPrevious() {
    if (State == kStateWaiting && m_host)
        m_host->Previous();
}

void TInstallLogic::RequestFinish() {}
void TInstallLogic::RequestScan() {}
void TInstallLogic::Terminate() {}
void TInstallLogic::Wake() {}
bool TInstallLogic::WaitFor(std::chrono::milliseconds) {
    return true;
}
