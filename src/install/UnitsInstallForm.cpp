#include "install/UnitsInstallForm.h"

#include "install/InstallLogic.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TUnitsInstallForm::TUnitsInstallForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UnitsInstallForm"));
    setWindowTitle(QStringLiteral("Instalacja urządzeń"));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);
    auto page = [this](QWidget*& field, const char* name) {
        field = new QWidget(PageControl);
        field->setObjectName(QString::fromLatin1(name));
        PageControl->addWidget(field);
    };
    page(StartTabSheet, "StartTabSheet");
    page(SetPortTabSheet, "SetPortTabSheet");
    page(ImportTabSheet, "ImportTabSheet");
    page(InstallUnitsTabSheet, "InstallUnitsTabSheet");
    page(DefineNamesTabSheet, "DefineNamesTabSheet");
    page(EndTabSheet, "EndTabSheet");

    // The installation kind is fixed to the standard one; both choices stay hidden.
    STDInst = new QRadioButton(QStringLiteral("Instalacja standardowa"), StartTabSheet);
    STDInst->setObjectName(QStringLiteral("STDInst"));
    STDInst->setChecked(true);
    STDInst->hide();
    ImportInst =
        new QRadioButton(QStringLiteral("Import ustawień ze straszych wersji"), StartTabSheet);
    ImportInst->setObjectName(QStringLiteral("ImportInst"));
    ImportInst->hide();

    auto* portLayout = new QVBoxLayout(SetPortTabSheet);
    ComPortComboBox = new TComPortComboBox(SetPortTabSheet);
    ComPortComboBox->setObjectName(QStringLiteral("ComPortComboBox"));
    baudRateCB = new TbaudRateCB(SetPortTabSheet);
    baudRateCB->setObjectName(QStringLiteral("baudRateCB"));
    portLayout->addWidget(ComPortComboBox);
    portLayout->addWidget(baudRateCB);
    portLayout->addStretch();
    ComPortComboBox->Fill();
    baudRateCB->Fill();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    PrevButton = new QPushButton(QStringLiteral("<< Cofnij"), this);
    PrevButton->setObjectName(QStringLiteral("PrevButton"));
    NextButton = new QPushButton(QStringLiteral("Dalej >>"), this);
    NextButton->setObjectName(QStringLiteral("NextButton"));
    FinishButton = new QPushButton(QStringLiteral("Zakończ"), this);
    FinishButton->setObjectName(QStringLiteral("FinishButton"));
    buttons->addWidget(PrevButton);
    buttons->addWidget(NextButton);
    buttons->addWidget(FinishButton);
    layout->addLayout(buttons);

    connect(NextButton, &QPushButton::clicked, this, [this] {
        if (m_engine)
            m_engine->RequestNext();
    });
    connect(PrevButton, &QPushButton::clicked, this, [this] {
        if (m_engine)
            m_engine->RequestPrevious();
    });
    connect(FinishButton, &QPushButton::clicked, this, [this] {
        if (m_engine)
            m_engine->RequestFinish();
    });
}

void TUnitsInstallForm::Start(TInstallLogic* engine, bool firstInstall) {
    m_engine = engine;
    m_firstInstall = firstInstall;
    ShowPage(firstInstall ? StartTabSheet : InstallUnitsTabSheet);
    show();
}

void TUnitsInstallForm::ShowPage(QWidget* page) {
    PageControl->setCurrentWidget(page);
}

QWidget* TUnitsInstallForm::ActivePage() const {
    return PageControl->currentWidget();
}

void TUnitsInstallForm::closeEvent(QCloseEvent* event) {
    // Only the engine hides the wizard; a close attempt asks it to finish.
    event->ignore();
    if (m_engine)
        m_engine->RequestFinish();
}
