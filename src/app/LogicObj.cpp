#include "app/LogicObj.h"

#include "central/CentralLink.h"
#include "comm/DownloadRecorder.h"
#include "config/MainDBParams.h"
#include "install/UnitsInstallForm.h"
#include "install/WizardLinks.h"
#include "logging/MeasureLog.h"
#include "logging/PortOpening.h"
#include "model/TypeListV4.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kInfoCaption = "Informacja";

ui::MsgButton askYesNo(QWidget* parent, const char* caption, const QString& text,
                       ui::MsgButton defaultButton) {
    return ui::ShowMessage(parent, QString::fromUtf8(caption), text, ui::MsgIcon::Question,
                           ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No, defaultButton);
}

// The error box of a failed start; a known reason becomes a second line.
void showError(const char* caption, const char* text, const std::string& reason = {}) {
    QString body = QString::fromUtf8(text);
    if (!reason.empty())
        body += QStringLiteral("\n") + QString::fromStdString(reason);
    ui::ShowMessage(nullptr, QString::fromUtf8(caption), body, ui::MsgIcon::Error);
}

} // namespace

TLogicObj::TLogicObj(TAppWindows windows, TLogicOptions options) : m_options(std::move(options)) {
    SetWindows(windows);
}

TLogicObj::~TLogicObj() {
    if (m_windows.Main)
        m_windows.Main->SetClient(nullptr);
}

void TLogicObj::SetWindows(const TAppWindows& windows) {
    m_windows = windows;
    if (m_windows.Main)
        m_windows.Main->SetClient(this);
}

// The end of each download asks the central link for a copy, from the bus
// thread, once the download's journal line is ended; the copy is then noted
// on that download's journal entry, as vintra-download does. The journal is
// held weakly, for the logger may go first.
void TLogicObj::noteCopiesInJournal() {
    m_measureLog->SetDownloadEndedHook(m_central->DownloadEndedSink());
    std::weak_ptr<TDownloadRecorder> journal = m_measureLog->Journal();
    m_central->SetCopyReport([journal](std::int64_t download, const std::string& text) {
        if (download < 0)
            return;
        if (const auto recorder = journal.lock())
            recorder->NoteCentral(download, text);
    });
}

void TLogicObj::Step() {
    if (State == kTerminate)
        askTerminate();
    // Message boxes run a modal loop in which the timer keeps ticking.
    if (m_busy)
        return;
    m_busy = true;
    if (m_reinstallRequested) {
        m_reinstallRequested = false;
        // Asked for while logging; a close that began meanwhile wins.
        if (State == kLogging)
            State = kReinstallStop;
    }
    if (m_shutdownRequested)
        shutdownStep();

    switch (State) {
    case kStart:
        State = LoadTypes() == 0 ? kOpenConfiguration : kTypesError;
        break;
    case kOpenConfiguration:
        BasesDir = TMainDBParamsV4::kBasesDir;
        State = OpenConfiguration() == 0 ? kDecide : kMainDbError;
        break;
    case kMainDbError:
        State = kTerminate;
        showError("Błąd bazy typów", "Błąd tworzenia bazy main. Aplikacja nie może kontynuować",
                  m_config ? m_config->DB->ErrorText() : std::string());
        askTerminate();
        break;
    case kTypesError:
        State = kTerminate;
        showError("Blad bazy typow", "Blad otwarcia bazy typow. Aplikacja nie moze kontynuowac");
        break;
    case kDecide:
        if (m_config->Params->WasInstall) {
            m_measureLog = std::make_unique<TMeasureLog>(m_config.get(), m_windows.Main,
                                                         m_windows.Wizard, this, m_options.Bus);
            m_central = std::make_unique<TCentralLink>(".", BasesDir);
            noteCopiesInJournal();
            State = kGoLogging;
        } else {
            m_installLogic = std::make_unique<TInstallLogic>(
                m_config.get(), true, nullptr, WizardLinks(m_windows.Wizard, this, m_windows.Main));
            State = kBusThread;
        }
        break;
    case kBusThread:
        m_busThread = MakeBusThread(m_options.Bus, m_config.get());
        State = kWizardStart;
        break;
    case kInstalling:
        if (m_installLogic->State == TInstallLogic::kStateFinished) {
            // The engine hides the wizard on its way to this state, through a
            // call to this thread that stopping the engine may cancel before
            // it ran: hide it here too.
            m_installLogic->Terminate();
            if (m_windows.Wizard)
                m_windows.Wizard->hide();
            State = kInstallFinished;
        }
        if (m_installLogic->State == TInstallLogic::kStateBackToPort) {
            m_busThread->RequestClosePort();
            State = kWizardPort;
        }
        break;
    case kInstallFinished:
        finishInstallation();
        break;
    case kGoLogging:
        State = kLogging;
        break;
    case kLogging:
        m_measureLog->RefreshView();
        m_measureLog->Step();
        m_central->Step();
        if (m_windows.Main)
            m_windows.Main->SetCentralStatus(QString::fromStdString(m_central->StatusText()));
        break;
    case kClosing:
        if (stopLogging())
            State = kTerminate;
        break;
    case kTerminate:
        askTerminate();
        break;
    case kReinstallStop:
        if (stopLogging())
            State = kReinstallRename;
        break;
    case kReinstallRename:
        renameBases();
        break;
    default: // wizard pages and import: changed by the wizard's buttons only
        break;
    }
    m_busy = false;
    UpdateView();
}

void TLogicObj::UpdateView() {
    TUnitsInstallForm* wizard = m_windows.Wizard;
    switch (State) {
    case kStart:
        if (m_windows.Splash)
            m_windows.Splash->show();
        break;
    case kWizardStart:
        // The wizard first shows once its buttons work: from this state on
        // Next is taken (the bus thread is made on the step that leads here).
        if (wizard && !wizard->isVisible()) {
            if (m_windows.Splash)
                m_windows.Splash->hide();
            if (m_installLogic)
                m_installLogic->ShowWizard();
        }
        if (wizard) {
            wizard->NextButton->setEnabled(true);
            wizard->PrevButton->setEnabled(false);
        }
        break;
    case kWizardPort:
        if (wizard) {
            wizard->ShowPage(wizard->SetPortTabSheet);
            wizard->NextButton->setEnabled(true);
            wizard->PrevButton->setEnabled(true);
        }
        break;
    case kGoLogging:
        if (m_windows.Splash)
            m_windows.Splash->hide();
        if (m_windows.Main)
            m_windows.Main->show();
        break;
    default:
        break;
    }
}

int TLogicObj::LoadTypes() {
    m_typeList = std::make_unique<TTypeListV4>();
    if (m_options.LoadTypes)
        return m_options.LoadTypes(*m_typeList);
    return m_typeList->Load("type.mdb");
}

int TLogicObj::OpenConfiguration() {
    m_config = std::make_unique<TMainDBParamsV4>(m_typeList.get());
    m_config->BasesDir = BasesDir;
    const std::string path = m_config->MainDbPath();
    // A database that cannot be opened is made anew at the same place.
    if (m_config->DB->Open(path, false) != 0 && m_config->DB->Create(path) != 0)
        return -1;
    m_config->Units->Load();
    m_config->Params->Load();
    m_config->Groups->Load();
    return 0;
}

int TLogicObj::OpenBusPort(std::string& reason) {
    return OpenSettingsPort(*m_busThread, m_options.Bus, m_config->Params->COMPort,
                            m_config->Params->BaudRate, reason);
}

void TLogicObj::Next() {
    TUnitsInstallForm* wizard = m_windows.Wizard;
    if (!wizard)
        return;
    if (State == kWizardStart) {
        State = kWizardPort;
        wizard->ShowPage(wizard->SetPortTabSheet);
        wizard->PrevButton->setEnabled(true);
    } else if (State == kWizardPort) {
        if (wizard->STDInst->isChecked()) {
            // In memory only: the installation engine stores them.
            m_config->Params->BaudRate = wizard->baudRateCB->GetSpeed();
            m_config->Params->COMPort = wizard->ComPortComboBox->GetPort();
            std::string reason;
            if (OpenBusPort(reason) == 0) {
                State = kInstalling;
                m_installLogic->SetBusThread(m_busThread->Native());
                m_installLogic->Start();
            } else {
                ShowPortOpenError(wizard, reason);
            }
        }
        if (wizard->ImportInst->isChecked()) {
            State = kImport;
            wizard->ShowPage(wizard->ImportTabSheet);
        }
    }
}

void TLogicObj::Previous() {
    if (State == kWizardPort) {
        State = kWizardStart;
        if (m_windows.Wizard)
            m_windows.Wizard->ShowPage(m_windows.Wizard->StartTabSheet);
    }
    UpdateView();
}

void TLogicObj::CloseRequest() {
    switch (State) {
    case kStart:
    case kOpenConfiguration:
    case kTypesError:
    case kDecide:
    case kMainDbError:
    case kWizardStart:
    case kWizardPort: {
        const auto answer =
            askYesNo(nullptr, kInfoCaption,
                     QStringLiteral("Do poprawnej pracy programu wymagane jest przeprowadzenie "
                                    "instalacji. Czy zakonczyc instalacje?"),
                     ui::MsgButton::Yes);
        if (answer != ui::MsgButton::Yes)
            return;
        // The timer ran on during the question; logging may have begun.
        if (State == kLogging || State > kWizardPort) {
            if (State == kLogging)
                RequestShutdown();
            return;
        }
        m_busy = true;
        closeDatabase();
        m_busy = false;
        State = kTerminate;
        break;
    }
    case kInstalling: {
        if (m_installLogic->State == TInstallLogic::kStateFinished)
            return;
        const auto answer = askYesNo(
            nullptr, kInfoCaption,
            QStringLiteral("Do poprawnej pracy programu wymagane jest przeprowadzenie instalacji."),
            ui::MsgButton::Yes);
        if (answer != ui::MsgButton::Yes || State != kInstalling)
            return;
        m_installLogic->Terminate();
        closeDatabase();
        State = kTerminate;
        break;
    }
    case kLogging: {
        IBusThread* bus = m_measureLog->BusThread();
        if (bus && bus->PortOpen() && bus->HistoryActive()) {
            const auto answer =
                askYesNo(m_windows.Main, "Zamykanie Vintra Soft",
                         QStringLiteral("Trwa odczytywanie danych z urządzeń.\n\r"
                                        "Czy na pewno zakończyć działanie aplikacji ?"),
                         ui::MsgButton::No);
            if (answer != ui::MsgButton::Yes || State != kLogging)
                return;
        }
        if (bus)
            bus->AbortHistory();
        m_measureLog->RequestEnd();
        State = kClosing;
        break;
    }
    default: // the application is busy with a step of its own
        break;
    }
    noteClosing();
}

void TLogicObj::noteClosing() {
    if (m_closingNoted || !Closing())
        return;
    m_closingNoted = true;
    if (m_closingStarted)
        m_closingStarted();
}

void TLogicObj::RequestReinstall() {
    // Only the running application has a "Przeinstaluj" button to press.
    if (State != kLogging)
        return;
    const auto answer =
        askYesNo(m_windows.Main, kInfoCaption,
                 QStringLiteral("Uwaga!! Spowoduje to nieodwracalna zmiane konfiguracji. Czy "
                                "napewno chcesz to zrobic?"),
                 ui::MsgButton::Yes);
    if (answer == ui::MsgButton::Yes)
        m_reinstallRequested = true;
}

void TLogicObj::SetActivePage(int page) {
    if (m_measureLog)
        m_measureLog->SetActivePage(page);
}

void TLogicObj::ShowStatus() {
    if (m_measureLog)
        m_measureLog->ShowStatus();
}

void TLogicObj::RequestShutdown() {
    m_shutdownRequested = true;
    noteClosing();
}

void TLogicObj::shutdownStep() {
    switch (State) {
    case kGoLogging:
    case kLogging:
        if (IBusThread* bus = m_measureLog->BusThread())
            bus->AbortHistory();
        m_measureLog->RequestEnd();
        State = kClosing;
        break;
    case kReinstallStop: // stop as begun, then end instead of renaming
        State = kClosing;
        break;
    case kBusThread:
    case kInstallFinished:
        return; // a step of its own first; looked at again on the next tick
    case kClosing:
    case kTerminate:
        break;
    default: // start, installation, import, rename: nothing runs that must end first
        if (m_installLogic)
            m_installLogic->Terminate();
        closeDatabase();
        State = kTerminate;
        break;
    }
    m_shutdownRequested = false;
}

bool TLogicObj::stopLogging() {
    if (m_measureLog) {
        // Ending never opens the port: a logger that has not tried it yet
        // stops without doing so.
        m_measureLog->RequestEnd();
        if (!m_measureLog->IsStopped()) {
            m_measureLog->Step();
            return false;
        }
        // Nothing of the logger runs any more: its pages go before the
        // configuration they work on.
        m_measureLog->Detach();
        m_measureLog.reset();
    }
    m_central.reset();
    closeDatabase();
    m_config.reset();
    return true;
}

void TLogicObj::finishInstallation() {
    if (!m_installStopAsked) {
        m_installStopAsked = true;
        if (m_busThread) {
            m_busThread->RequestClosePort();
            m_busThread->Terminate();
        }
        m_installLogic->Terminate();
        m_installLogic->Wake();
    }
    // Both threads use the configuration: it is freed once both have ended.
    const bool engineEnded = m_installLogic->WaitFor(std::chrono::milliseconds(0));
    const bool busEnded = !m_busThread || m_busThread->Finished();
    if (!engineEnded || !busEnded)
        return;
    m_installStopAsked = false;
    m_installLogic.reset();
    m_busThread.reset();
    closeDatabase();
    m_config.reset();
    m_typeList.reset();
    State = kStart;
}

void TLogicObj::renameBases() {
    namespace fs = std::filesystem;
    std::string source = BasesDir.empty() ? TMainDBParamsV4::kBasesDir : BasesDir;
    while (!source.empty() && source.back() == '/')
        source.pop_back();
    // A directory left by an earlier reinstallation is kept: the next free
    // name is taken.
    const std::string base = source + "1111";
    std::string target = base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec) && n < 10000; ++n)
        target = base + "-" + std::to_string(n);
    if (!fs::exists(target, ec)) {
        fs::rename(source, target, ec);
        if (!ec) {
            m_renamedTo = target;
            State = kStart;
            return;
        }
    }
    // Without the old databases out of the way no new installation can be
    // made: end in order rather than retrying at every tick.
    State = kTerminate;
    showError("Blad przeinstalowania", "Brak mozliwosc przeinstalowania baz.");
}

void TLogicObj::closeDatabase() {
    if (m_config)
        m_config->DB->Close();
}

void TLogicObj::askTerminate() {
    if (m_options.Terminate)
        m_options.Terminate();
    else
        QCoreApplication::exit(0);
}
