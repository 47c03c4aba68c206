#include "logging/MeasureLog.h"

#include "comm/DownloadRecorder.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "install/InstallLogic.h"
#include "install/UnitsInstallForm.h"
#include "install/WizardLinks.h"
#include "logging/DownloadEndRelay.h"
#include "logging/PortOpening.h"
#include "model/UnitListV4.h"
#include "pages/GroupConfigUI.h"
#include "platform/Log.h"
#include "reports/RaportUI.h"
#include "reports/ReportThr.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"

#include <QProgressBar>
#include <QString>

#include <chrono>
#include <filesystem>

const char* const TMeasureLog::kClosingText = " Zamykanie aplikacji. Proszę czekać. ";

TMeasureLog::TMeasureLog(TMainDBParamsV4* config, ui::TMainForm* form, TUnitsInstallForm* wizard,
                         IInstallHost* installHost, TBusOptions busOptions)
    : m_config(config), m_form(form), m_wizard(wizard), m_installHost(installHost),
      m_busOptions(std::move(busOptions)), m_busThread(MakeBusThread(m_busOptions, config)) {
    if (config) {
        m_journal = std::make_shared<TDownloadRecorder>(config->BasesDir, "Vintra Soft");
        m_downloadObserver = std::make_shared<TDownloadEndRelay>(m_journal);
        m_busThread->SetDownloadObserver(m_downloadObserver);
        if (TMBOpThr* thread = m_busThread->Native())
            m_journal->SetPortFaultSource([thread] { return thread->PortFaultText(); });
    }
    if (m_form) {
        // The thread's status notes reach the window synchronously; the window
        // never waits for the thread, so the hand-over cannot deadlock.
        ui::TMainForm* window = m_form;
        m_busThread->SetMessageSink(
            [window](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
                window->SendMessage(msg, wParam, lParam);
            });
    }
}

TMeasureLog::~TMeasureLog() {
    Detach();
    if (m_busThread) {
        m_busThread->SetMessageSink({});
        m_busThread->Terminate();
    }
    if (m_reportThread)
        m_reportThread->Terminate();
}

void TMeasureLog::SetDownloadEndedHook(std::function<void(std::int64_t download)> hook) {
    if (m_downloadObserver)
        m_downloadObserver->SetEndedHook(std::move(hook));
}

void TMeasureLog::Detach() {
    if (!m_form)
        return;
    m_form->SetReportPage(nullptr);
    m_form->SetReportModes(nullptr);
    m_form->SetPrinting(nullptr);
    m_form->SetDevicePage(nullptr);
    m_form->SetGroupPage(nullptr);
}

void TMeasureLog::Step() {
    if (m_busy)
        return;
    m_busy = true;
    if (m_reconnectRequested) {
        m_reconnectRequested = false;
        State = kStateReconnect;
    }
    // A stop wins over a reconnect asked for before the same step.
    if (m_stopRequested) {
        StopCode = -1;
        m_stopRequested = false;
        State = kStateStopping;
    }
    switch (State) {
    case kStateStart:
        makePages();
        State = kStateOpenPort;
        break;
    case kStateOpenPort:
        if (m_form) {
            m_form->setEnabled(true);
            m_form->unsetCursor();
        }
        openPort();
        break;
    case kStateReconnect:
        // The port is being opened again: the page may say it waits for it.
        if (m_devicePage)
            m_devicePage->SetPortProblem({});
        if (m_form) {
            m_form->setEnabled(false);
            m_form->setCursor(Qt::WaitCursor);
        }
        m_busThread->RequestClosePort();
        if (!m_busThread->PortOpen())
            State = kStateOpenPort;
        break;
    case kStateStopping:
        stopping();
        break;
    case kStateRunning:
        reopenLostPort();
        break;
    default: // port failed: wait for a request
        break;
    }
    m_busy = false;
}

void TMeasureLog::makePages() {
    m_reportThread = std::make_unique<TReportThr>(m_form);
    if (m_form)
        m_groupPage = std::make_unique<TGroupConfigUI>(m_config, m_form->GroupsTreeView,
                                                       m_form->InUnitListBox, m_form);
    else
        m_groupPage = std::make_unique<TGroupConfigUI>(m_config, nullptr, nullptr, nullptr);
    m_devicePage = std::make_unique<TConfigUI>(m_config, m_busThread->Native(), m_form, this);
    m_devicePage->RefreshButtons();
    if (m_journal)
        m_devicePage->SetJournalNotice(m_journal->Notice());
    m_reportPage = std::make_unique<TRaportUI>(m_config, m_reportThread.get(), m_form);
    if (m_form) {
        m_form->SetReportPage(m_reportPage.get());
        m_form->SetReportModes(m_reportPage->ReportModes());
        m_form->SetPrinting(m_reportPage->Printing());
        m_form->SetDevicePage(m_devicePage.get());
        m_form->SetGroupPage(m_groupPage.get());
        m_form->SendMessage(ui::kMsgDevicesChanged);
        m_form->SendMessage(ui::kMsgGroupsChanged);
    }
    m_refreshPending = true;
}

void TMeasureLog::openPort() {
    StopCode = -2;
    // Devices that share an archive identifier are never downloaded: the
    // port is not even opened.
    if (const std::string duplicate = m_config->Units ? m_config->Units->DuplicateIdText() : "";
        !duplicate.empty()) {
        State = kStatePortFailed;
        if (m_devicePage)
            m_devicePage->SetPortProblem(duplicate);
        ui::ShowMessage(m_form, QStringLiteral("Błąd konfiguracji urządzeń"),
                        QString::fromStdString(duplicate), ui::MsgIcon::Error);
        return;
    }
    std::string reason;
    const int result = OpenSettingsPort(*m_busThread, m_busOptions, m_config->Params->COMPort,
                                        m_config->Params->BaudRate, reason);
    if (result == 0) {
        State = kStateRunning;
        if (m_devicePage)
            m_devicePage->SetPortProblem({});
        return;
    }
    // Set before the box: its modal loop keeps the timer ticking, and those
    // steps must not try the port again.
    State = kStatePortFailed;
    if (m_devicePage)
        m_devicePage->SetPortProblem(reason.empty() ? "Nie udało się go otworzyć." : reason);
    ShowPortOpenError(m_form, reason);
}

// An unplugged adapter: the bus thread has closed the dead handle. The port is
// opened again, without a box, once its device is back: when its node
// appears, or on the next "Pobierz dane" while it is there.
void TMeasureLog::reopenLostPort() {
    if (!m_busThread->PortLost() || m_busThread->PortOpen()) {
        m_lostNodeSeen = false;
        return;
    }
    const std::string path = PortDevicePath(m_busOptions, m_config->Params->COMPort);
    std::error_code ec;
    const bool present = !path.empty() && std::filesystem::exists(path, ec);
    const bool appeared = present && !m_lostNodeSeen;
    m_lostNodeSeen = present;
    if (!present || !(appeared || m_busThread->HistoryWaiting()))
        return;
    std::string reason;
    if (OpenSettingsPort(*m_busThread, m_busOptions, m_config->Params->COMPort,
                         m_config->Params->BaudRate, reason) == 0)
        vlog::Info(vlog::TCategory::Bus) << "port " << path << " opened again";
    else
        vlog::Warning(vlog::TCategory::Bus) << "port " << path << " not opened again: " << reason;
}

void TMeasureLog::stopping() {
    if (m_reportThread)
        m_reportThread->Terminate();
    m_busThread->Terminate();
    StopCode = m_busThread->RequestClosePort();
    m_busThread->Wake();
    if (m_form) {
        m_form->setEnabled(false);
        m_form->setCursor(Qt::WaitCursor);
        m_form->SetStatusText(1, QString::fromUtf8(kClosingText));
    }
}

void TMeasureLog::RefreshView() {
    if (m_refreshPending) {
        m_refreshPending = false;
        if (m_reportPage)
            m_reportPage->RefreshChannelList();
        if (m_groupPage)
            m_groupPage->FillChannelList();
    }
    if (m_form) {
        const int page = m_form->CurrentPageNumber();
        if (page != ui::kPageNone)
            ActivePage = static_cast<std::uint8_t>(page);
    }
}

std::int32_t TMeasureLog::RequestStop() {
    const std::int32_t previous = StopCode;
    if (StopCode == -2) {
        StopCode = -1;
        m_stopRequested = true;
    }
    return previous;
}

std::int32_t TMeasureLog::RequestEnd() {
    const std::int32_t previous = StopCode;
    if (State != kStateStopping && !m_stopRequested) {
        StopCode = -1;
        m_stopRequested = true;
    }
    return previous;
}

bool TMeasureLog::IsStopped() const {
    // A terminated report thread ends within moments, but it may first need
    // the user-interface thread to handle a message it is sending; the wait
    // keeps handling them, so it is short and never blocks the window for long.
    constexpr std::chrono::milliseconds kReportEndWait{100};
    if (m_reportThread && !m_reportThread->WaitFor(kReportEndWait))
        return false;
    return !m_busThread || m_busThread->Finished();
}

void TMeasureLog::RequestReconnect() {
    m_reconnectRequested = true;
}

void TMeasureLog::StartInstallation() {
    // While the wizard is open an engine still serves it (and may be probing
    // the bus with the one detection event): the user is brought back to it
    // rather than given a second engine.
    if (m_wizard != nullptr && m_wizard->isVisible() && !m_installs.empty()) {
        m_wizard->raise();
        m_wizard->activateWindow();
        return;
    }
    m_installs.push_back(std::make_unique<TInstallLogic>(
        m_config, false, m_busThread->Native(), WizardLinks(m_wizard, m_installHost, m_form)));
    m_installs.back()->ShowWizard();
}

void TMeasureLog::ShowStatus() {
    // "Pobierz dane" follows the download on every page.
    if (m_devicePage)
        m_devicePage->RefreshDownloadControls(ActivePage == ui::kPageConfiguration);
    switch (ActivePage) {
    case ui::kPageNone:
        if (m_form) {
            m_form->SetStatusText(0, QString());
            m_form->SetStatusText(1, QString());
            m_form->ProgressGauge->hide();
        }
        break;
    case ui::kPageReports:
        if (m_reportPage)
            m_reportPage->ShowReportStatus();
        break;
    case ui::kPageConfiguration:
        if (m_devicePage)
            m_devicePage->ShowDownloadStatus();
        break;
    case ui::kPageInfo:
        if (m_form) {
            m_form->SetStatusText(0, QStringLiteral("Informacje o programie"));
            m_form->SetStatusText(1, QString());
            m_form->ProgressGauge->hide();
        }
        break;
    default:
        break;
    }
}
