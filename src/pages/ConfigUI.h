#pragma once

#include "ui/MainFormSeams.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct TDownloadSnapshot;
class QAction;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TAdvancedPassword;
class TChangePasswordDlg;
class TDownloadJournalDlg;
class TInUnitV4;
class TMainDBParamsV4;
class TMBOpThr;
class TOutUnitSettingsForm;
class TOutUnitV4;
class TPasswordDlg;
class TTypeDlg;
class TUnitV4;
class TUnitsSettingsForm;
namespace ui {
class TMainForm;
}

// What the device page asks of the measurement logger.
class ILoggerControl {
public:
    virtual ~ILoggerControl() = default;
    // The port or speed setting changed and was stored: reopen the port.
    virtual void RequestReconnect() = 0;
    // "Dodaj": run the installation for adding devices.
    virtual void StartInstallation() = 0;
};

// Controller of the "Urządzenia" page: the device tree, advanced mode, port
// and speed, "Pobierz dane" and the download's status display. It works on
// the main window's controls and owns the property dialogs, which it creates
// once. Everything runs on the user-interface thread; the download state is
// read from the bus thread's atomics only, so refreshing the status bar never
// waits for the bus thread (which is itself waiting while $8066 is handled).
class TConfigUI : public ui::IDevicePageHandler {
public:
    TConfigUI(TMainDBParamsV4* config, TMBOpThr* busThread, ui::TMainForm* form,
              ILoggerControl* logger);
    ~TConfigUI() override;
    TConfigUI(const TConfigUI&) = delete;
    TConfigUI& operator=(const TConfigUI&) = delete;

    void RefreshButtons();
    // Fills the status bar while the "Konfiguracja" page is active.
    void ShowDownloadStatus();
    // "Pobierz dane" or, while a download is asked for or runs, "Przerwij
    // pobieranie" (disabled once pressed, until the download has stopped);
    // and, with `countShown` (this page is active), the status bar's
    // "urządzenie N z M". Called whatever page is active.
    void RefreshDownloadControls(bool countShown);
    // "Zmień hasło" (advanced mode only): sets a new advanced-mode password.
    void ChangePassword();

    void ToggleAdvancedMode() override;
    void AddDevices() override;
    void EditProperties() override;
    void DeleteDevice() override;
    void SelectionChanged() override;
    void PortChanged() override;
    void SpeedChanged() override;
    void DownloadHistory() override;
    void RebuildTree() override;
    void RefreshInputChoices() override;
    void ShowDownloadDetails() override;
    void ShowDownloadJournal() override;

    // What the user should know about the download journal (it was set
    // aside, say); shown above the journal's view.
    void SetJournalNotice(const std::string& notice);
    // Gives every device node the outcome of its last download from the
    // journal (second column), with its time; a failure in red with an icon.
    void RefreshOutcomes();
    TDownloadJournalDlg* JournalDlg() const;

    // Why the port is not open, after the logger failed to open it (it does
    // not try again until the port settings change); empty while the port is
    // open or being opened.
    void SetPortProblem(std::string reason) { m_portProblem = std::move(reason); }

    bool AdvancedOn = false;
    TUnitV4* SelectedDevice = nullptr;
    TInUnitV4* SelectedInput = nullptr;
    TOutUnitV4* SelectedOutput = nullptr;
    QTreeWidgetItem* SelectedNode = nullptr;
    QTreeWidgetItem* SelectedDeviceNode = nullptr;

    // The dialogs, for the logger and for tests that answer them.
    TUnitsSettingsForm* UnitsSettingsForm() const;
    TOutUnitSettingsForm* OutUnitSettingsForm() const;
    TTypeDlg* TypeDlg() const;
    TPasswordDlg* PasswordDlg() const;
    TChangePasswordDlg* ChangePasswordDlg() const;
    QPushButton* ChangePasswordButton() const;

private:
    void clearSelection();
    void fillDeviceNode(QTreeWidgetItem* node, TUnitV4* device);
    void sendReloads();
    void setUpJournalActions();
    void showJournal(int count, bool expandAll);
    void setUpStatusPanels();
    // The bus thread's download state, read without waiting for it.
    TDownloadSnapshot takeSnapshot() const;
    // Gives every device node the time of its newest archived record.
    void refreshNewestRecords();
    // The device being read: its place among the devices a download reads
    // (from 1) and their number; {0, 0} when not known.
    std::pair<int, int> deviceOfCount(const TUnitV4* device) const;

    TMainDBParamsV4* m_config;
    TMBOpThr* m_busThread;
    ui::TMainForm* m_form;
    ILoggerControl* m_logger;
    std::string m_portProblem;

    std::unique_ptr<TAdvancedPassword> m_password;
    // Children of the main window (Qt frees them with it); the page lets them
    // go when it ends first.
    QPointer<TUnitsSettingsForm> m_unitsForm;
    QPointer<TOutUnitSettingsForm> m_outForm;
    QPointer<TTypeDlg> m_typeDlg;
    QPointer<TPasswordDlg> m_passwordDlg;
    QPointer<TChangePasswordDlg> m_changePasswordDlg;
    QPointer<QPushButton> m_changePasswordButton;
    QMetaObject::Connection m_changePasswordClicked;
    QPointer<TDownloadJournalDlg> m_journalDlg;
    QPointer<QAction> m_detailsAction;
    QPointer<QAction> m_journalAction;
    // "urządzenie N z M", in the status bar beside the activity.
    QPointer<QLabel> m_deviceCountPanel;
    // "Przerwij pobieranie" was pressed; cleared when the download has ended.
    bool m_stopAsked = false;
    std::string m_journalNotice;
    // The status code the outcomes were last read for.
    std::int32_t m_outcomesCode = -1;
};
