#pragma once

#include "ui/ComPortComboBox.h"

#include <QWidget>

class QPushButton;
class QRadioButton;
class QStackedWidget;
class TInstallLogic;

// The installation wizard window: a stack of pages and the buttons
// "<< Cofnij", "Dalej >>" and "Zakończ". It holds no installation logic: its
// buttons post requests to the installation engine, and it redraws its page
// when the engine notifies it. During a first installation the application
// controller switches the start and port pages directly.
class TUnitsInstallForm : public QWidget {
public:
    explicit TUnitsInstallForm(QWidget* parent = nullptr);

    // Shows the start page (first installation) or the scan page, and the window.
    void Start(TInstallLogic* engine, bool firstInstall);
    void ShowPage(QWidget* page);
    QWidget* ActivePage() const;

    QStackedWidget* PageControl = nullptr;
    QWidget* StartTabSheet = nullptr;
    QWidget* SetPortTabSheet = nullptr;
    QWidget* ImportTabSheet = nullptr;
    QWidget* InstallUnitsTabSheet = nullptr;
    QWidget* DefineNamesTabSheet = nullptr;
    QWidget* EndTabSheet = nullptr;
    QRadioButton* STDInst = nullptr;
    QRadioButton* ImportInst = nullptr;
    TComPortComboBox* ComPortComboBox = nullptr;
    TbaudRateCB* baudRateCB = nullptr;
    QPushButton* PrevButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* FinishButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TInstallLogic* m_engine = nullptr;
    bool m_firstInstall = true;
};
