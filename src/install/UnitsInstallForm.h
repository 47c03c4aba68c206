#pragma once

#include "install/InstallWizard.h"
#include "install/NameEditRules.h"
#include "ui/ComPortComboBox.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class TInstallLogic;
class TInUnitV4;
class TNameGrid;
class TOutUnitV4;

// One data row of the naming grid: the channel it edits, its kind and its device.
struct TNameRow {
    nameedit::RowKind Kind = nameedit::RowKind::In;
    TInUnitV4* In = nullptr;   // for an input row
    TOutUnitV4* Out = nullptr; // for an output row
    TUnitV4* Device = nullptr;
};

// The installation wizard window: a stack of pages and the buttons
// "<< Cofnij", "Dalej >>" and "Zakończ". It holds no installation logic: its
// buttons post requests to the installation engine, and it redraws its page
// when the engine notifies it. During a first installation the application
// controller switches the start and port pages directly. Every operation runs
// on the user-interface thread.
//
// It is a dialog window, shown without being modal: Return presses the
// focused button or else the default one ("Dalej >>", "Zakończ" on the end
// page), and Escape is a close attempt like the close box.
class TUnitsInstallForm : public QDialog, public IInstallWizard {
public:
    static constexpr int kClientWidth = 559;
    static constexpr int kClientHeight = 379;
    // The wizard notification and its parameters (which the page ignores).
    static constexpr std::uintptr_t kNotifyWParam = 10;
    static constexpr std::intptr_t kNotifyLParam = 90000;

    explicit TUnitsInstallForm(QWidget* parent = nullptr);
    ~TUnitsInstallForm() override;

    // Shows the start page (first installation) or the scan page, and the window.
    void Start(TInstallLogic* engine, bool firstInstall) override;
    void Release(const TInstallLogic* engine) override;
    void ShowPage(QWidget* page);
    QWidget* ActivePage() const;

    void ResetScanPage() override;
    void SetDetectedCount(int count) override;
    void AddDeviceRow(const TUnitV4& device) override;
    void FillNameGrid(const TUnitListV4& units) override;
    // Copies one naming-grid row into its channel.
    void SaveNameRow(int row);
    // The page for the engine's state.
    void UpdatePage();
    void Notify() override;
    void HideWizard() override;
    void ShowSaveError(const std::string& reason) override;
    int SelectedPort() const override;
    int SelectedSpeed() const override;

    // A window message to the wizard; the notification updates the page.
    void WizardMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

    // The tags of a naming-grid data row (from 1); null outside the rows.
    const TNameRow* NameRowAt(int row) const;

    QStackedWidget* PageControl = nullptr;
    QWidget* StartTabSheet = nullptr;
    QWidget* SetPortTabSheet = nullptr;
    QWidget* ImportTabSheet = nullptr;
    QWidget* InstallUnitsTabSheet = nullptr;
    QWidget* DefineNamesTabSheet = nullptr;
    QWidget* EndTabSheet = nullptr;
    QRadioButton* STDInst = nullptr;
    QRadioButton* ImportInst = nullptr;
    QPlainTextEdit* StartMemo = nullptr;
    TComPortComboBox* ComPortComboBox = nullptr;
    TbaudRateCB* baudRateCB = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* NoUnitsLabel = nullptr;
    QLabel* ScanLabel = nullptr;
    QLabel* ScaningAdrLabel = nullptr;
    // The probed address within the scanned range.
    QProgressBar* ScanProgress = nullptr;
    QPushButton* ScanNet = nullptr;
    QTreeWidget* DevListView = nullptr;
    TNameGrid* NameGrid = nullptr;
    QPushButton* PrevButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* FinishButton = nullptr;

    // Escape: the engine is asked to finish; only the engine hides the window.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildStartPage();
    void buildPortPage();
    void buildScanPage();
    void buildNamesPage();
    void buildEndPage();
    void buildButtons();
    void connectButtons();
    // The editing rules of the naming grid, run on every change of a cell.
    void nameCellChanged(int col, int row);
    void nameEditRefused(int col, int row);
    // Each naming row's recorder and channel, e.g. "adr 3 · k1", by grid row.
    QStringList nameRowLabels() const;
    // A message box with an empty title and an OK button, shown from the
    // event loop (never from inside an editor's own signal).
    void showLater(const QString& text);
    // "Zakończ" on the end page, "Dalej >>" elsewhere.
    void updateDefaultButton();
    // Gives the focus, with its frame shown, to the control a user starts
    // with on the page: the first channel's name on the naming page, "Dalej
    // >>" on the start page (its text takes no focus), "Zakończ" on the end
    // page, the page's first control elsewhere.
    void focusPage(QWidget* page);

    TInstallLogic* m_engine = nullptr;
    bool m_firstInstall = true;
    std::vector<TNameRow> m_nameRows; // m_nameRows[i] is grid row i + 1
    bool m_fillingNames = false;
};
