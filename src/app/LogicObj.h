#pragma once

#include "install/InstallLogic.h"
#include "logging/BusThread.h"
#include "ui/MainFormSeams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class TCentralLink;
class TMainDBParamsV4;
class TMeasureLog;
class TTypeListV4;
class TUnitsInstallForm;
namespace ui {
class TMainForm;
}

// The windows the controller shows, hides and drives; owned by the program
// entry. Any of them may be null in tests.
struct TAppWindows {
    QWidget* Splash = nullptr;
    ui::TMainForm* Main = nullptr;
    TUnitsInstallForm* Wizard = nullptr;
};

// Everything the controller reaches outside itself that tests replace.
struct TLogicOptions {
    // Loads the type catalogue; empty: the built-in catalogue ("type.mdb").
    std::function<int(TTypeListV4&)> LoadTypes;
    // Asks the application to end; empty: QCoreApplication::exit(0), which
    // (unlike quit) does not ask the windows, as they refuse every close.
    std::function<void()> Terminate;
    // The bus threads of the first installation and of the logger.
    TBusOptions Bus;
};

// The application controller: decides between first installation and
// logging, creates and frees the large objects in a fixed order, answers every
// close request and carries out a reinstallation. A state machine stepped once
// per timer tick on the user-interface thread; it never waits for a worker
// thread, it looks again on the next tick.
class TLogicObj final : public ui::IMainFormClient, public IInstallHost {
public:
    enum : std::uint8_t {
        kStart = 0,
        kOpenConfiguration = 1,
        kTypesError = 2,
        kDecide = 3,
        kMainDbError = 4,
        kBusThread = 5,
        kWizardStart = 6,
        kWizardPort = 7,
        kInstalling = 8,
        kInstallFinished = 9,
        kImport = 10,
        kGoLogging = 11,
        kLogging = 12,
        kClosing = 13,
        kTerminate = 14,
        kReinstallStop = 15,
        kReinstallRename = 16,
    };

    explicit TLogicObj(TAppWindows windows = {}, TLogicOptions options = {});
    ~TLogicObj() override;
    TLogicObj(const TLogicObj&) = delete;
    TLogicObj& operator=(const TLogicObj&) = delete;

    // The windows may be given after construction, before the first Step.
    void SetWindows(const TAppWindows& windows);

    void Step();
    void UpdateView();

    // IInstallHost: the wizard's buttons while the engine has not taken over.
    void Next() override;
    void Previous() override;
    // ui::IMainFormClient and IInstallHost: every close attempt.
    void CloseRequest() override;
    void RequestReinstall() override;
    void SetActivePage(int page) override;
    void ShowStatus() override;

    // The session ends (SIGTERM, SIGINT): close as after a confirmed close,
    // without asking. Handled by the next Step.
    void RequestShutdown();

    // Called once when the application begins to close (a confirmed close
    // request or a shutdown): whoever steps the controller then steps it
    // often, so that the port and the archive close in order and the process
    // ends soon after its window.
    void SetClosingStarted(std::function<void()> hook) { m_closingStarted = std::move(hook); }
    // Whether the application is on its way to its end.
    bool Closing() const { return m_shutdownRequested || State == kClosing || State == kTerminate; }

    std::uint8_t State = kStart;
    std::string BasesDir;

    TTypeListV4* TypeList() const { return m_typeList.get(); }
    TMainDBParamsV4* Config() const { return m_config.get(); }
    TInstallLogic* InstallLogic() const { return m_installLogic.get(); }
    IBusThread* BusThread() const { return m_busThread.get(); }
    TMeasureLog* MeasureLog() const { return m_measureLog.get(); }
    // The directory a reinstallation moved the old databases to.
    const std::string& RenamedBasesDir() const { return m_renamedTo; }

private:
    int LoadTypes();
    int OpenConfiguration();
    int OpenBusPort(std::string& reason);
    void askTerminate();
    void shutdownStep();
    // States 13 and 15: stop the logger; true once it has stopped and the
    // configuration is freed.
    bool stopLogging();
    void finishInstallation();
    void renameBases();
    // Has the end of each download start the central copy, and the copy be
    // noted in the download journal.
    void noteCopiesInJournal();
    void closeDatabase();
    // Runs the closing hook the first time the controller is closing.
    void noteClosing();

    TAppWindows m_windows;
    TLogicOptions m_options;

    std::unique_ptr<TTypeListV4> m_typeList;
    std::unique_ptr<TMainDBParamsV4> m_config;
    // Declared after the configuration: freed before it.
    std::unique_ptr<IBusThread> m_busThread;
    std::unique_ptr<TInstallLogic> m_installLogic;
    std::unique_ptr<TMeasureLog> m_measureLog;
    // The copy to the central server, beside the logger.
    std::unique_ptr<TCentralLink> m_central;

    bool m_busy = false;
    bool m_reinstallRequested = false;
    bool m_shutdownRequested = false;
    bool m_installStopAsked = false;
    std::function<void()> m_closingStarted;
    bool m_closingNoted = false;
    std::string m_renamedTo;
};
