// The wizard's pages and their fixed texts.
#include "install/InstallLogic.h"
#include "install/NameGrid.h"
#include "install/UnitsInstallForm.h"
#include "platform/SerialAccess.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The page texts are sized in pixels, as the window is.
constexpr int kTextSize = 15;
// For the scan page, whose closing advice alone uses kTextSize.
constexpr int kScanTextSize = 13;

// Makes a label owned by its parent widget. The caller must still add it to a layout. Word wrap is
// on, so a label meant to stay on one line has to switch it off afterwards; the object name is set
// only when one is given.
QLabel* makeLabel(QWidget* parent, const QString& text, int pixelSize, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(true);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

void makeBold(QLabel* label) {
    // Works on a copy, since font() gives no writable access. Starting from the label's own font
    // keeps the pixel size set by makeLabel.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

} // namespace

void TUnitsInstallForm::buildStartPage() {
    auto* layout = new QVBoxLayout(StartTabSheet);
    StartMemo = new QPlainTextEdit(StartTabSheet);
    StartMemo->setObjectName(QStringLiteral("StartMemo"));
    StartMemo->setAccessibleName(QStringLiteral("Instrukcja instalacji"));
    // Read-only, as the text is only instructions.
    StartMemo->setReadOnly(true);
    StartMemo->setFrameShape(QFrame::NoFrame);
    // A borderless text could not show that it has the focus; the page's
    // focus is on "Dalej >>".
    StartMemo->setFocusPolicy(Qt::NoFocus);
    QFont font = StartMemo->font();
    font.setPixelSize(kTextSize);
    StartMemo->setFont(font);
    StartMemo->setPlainText(QStringLiteral(
        "Pierwsze uruchomienie programu wymaga przeprowadzenia instalacji urządzeń.\n"
        "\n"
        "Proszę postępować zgodnie z instrukcjami podawanymi przez program.\n"
        "\n"
        "Po zakończeniu wszystkich czynności podanych na danym ekranie proszę nacisnąć klawisz "
        "'Dalej'. Klawisz 'Zakończ' służy do przerwania instalacji urządzeń.\n"
        "\n"
        "Uwaga ! Program działa jedynie z urządzeniami KLT47 firmy Korvan"));
    layout->addWidget(StartMemo);

    // The installation kind is fixed to the standard one; both choices stay hidden.
    STDInst = new QRadioButton(QStringLiteral("Instalacja standardowa"), StartTabSheet);
    STDInst->setObjectName(QStringLiteral("STDInst"));
    // The two radio buttons share a parent and so exclude each other: checking this one keeps the
    // import choice off.
    STDInst->setChecked(true);
    // Neither button is in the layout, so without hide() they would appear at the page's top left
    // corner when the page is shown.
    STDInst->hide();
    ImportInst =
        new QRadioButton(QStringLiteral("Import ustawień ze straszych wersji"), StartTabSheet);
    ImportInst->setObjectName(QStringLiteral("ImportInst"));
    ImportInst->hide();
}

// Lays out the port and speed pickers, then fills them. Their selections are read later through
// SelectedPort and SelectedSpeed.
void TUnitsInstallForm::buildPortPage() {
    auto* layout = new QVBoxLayout(SetPortTabSheet);
    layout->addWidget(makeLabel(SetPortTabSheet,
                                QStringLiteral("Proszę podłączyć wszystkie urządzenia do sieci."),
                                kTextSize));
    auto* pickers = new QGridLayout;
    auto* portLabel = makeLabel(SetPortTabSheet,
                                QStringLiteral("Proszę wybrać port\npoprzez który odbywać się "
                                               "będzie komunikacja z urządzeniami"),
                                kTextSize, "PortLabel");
    ComPortComboBox = new TComPortComboBox(SetPortTabSheet);
    ComPortComboBox->setObjectName(QStringLiteral("ComPortComboBox"));
    ComPortComboBox->setAccessibleName(QStringLiteral("Proszę wybrać port"));
    // The label has no shortcut letter, so the buddy link adds no key; it records which picker the
    // label describes.
    portLabel->setBuddy(ComPortComboBox);
    auto* speedLabel = makeLabel(SetPortTabSheet, QStringLiteral("oraz"), kTextSize);
    auto* speedName =
        makeLabel(SetPortTabSheet, QStringLiteral("prędkość transmisji"), kTextSize, "SpeedLabel");
    baudRateCB = new TbaudRateCB(SetPortTabSheet);
    baudRateCB->setObjectName(QStringLiteral("baudRateCB"));
    baudRateCB->setAccessibleName(QStringLiteral("prędkość transmisji"));
    speedName->setBuddy(baudRateCB);
    // Labels go in column 0 and pickers in column 1. Row 1 holds only the joining word, so the
    // speed picker sits in row 2 beside its own label.
    pickers->addWidget(portLabel, 0, 0);
    pickers->addWidget(ComPortComboBox, 0, 1);
    pickers->addWidget(speedLabel, 1, 0);
    pickers->addWidget(speedName, 2, 0);
    pickers->addWidget(baudRateCB, 2, 1);
    layout->addLayout(pickers);
    // The hint decides whether the note exists: with an empty one, no label is created and the
    // layout has no gap.
    if (const std::string hint = DialoutHintForThisUser(); !hint.empty()) {
        QLabel* note =
            makeLabel(SetPortTabSheet, QString::fromStdString(hint), kTextSize, "DialoutNote");
        note->setAccessibleName(QStringLiteral("Dostęp do portów szeregowych"));
        layout->addWidget(note);
    }
    // Takes up the spare height, which keeps the closing advice at the bottom of the page.
    layout->addStretch();
    layout->addWidget(makeLabel(SetPortTabSheet,
                                QStringLiteral("Jeżeli wszystkie czujniki są podłączone oraz "
                                               "zdefiniowany został odpowiedni port proszę "
                                               "nacisnąć 'Dalej'."),
                                kTextSize));
    // Has to run before the count below, which would otherwise not see the listed ports.
    ComPortComboBox->Fill();
    // A computer with one port leaves nothing to choose: it is chosen.
    if (ComPortComboBox->count() == 1)
        ComPortComboBox->setCurrentIndex(0);
    baudRateCB->Fill();
    // A gateway's line speed is set in the gateway: the picker says so.
    connect(ComPortComboBox, &QComboBox::currentIndexChanged, baudRateCB,
            [this] { baudRateCB->SetGatewayPort(ComPortComboBox->GatewaySelected()); });
}

// Builds the scan page from top to bottom: instructions, status, a row of counters with the scan
// button, progress bar, device list and advice. The members created here are the ones UpdatePage,
// SetDetectedCount and AddDeviceRow write to, so they must exist before the first notification.
void TUnitsInstallForm::buildScanPage() {
    QWidget* page = InstallUnitsTabSheet;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(2);
    layout->addWidget(
        makeLabel(page,
                  QStringLiteral("1. Upewnij się, że wszystkie urządzenia dołaczone są do sieci.\n"
                                 "2. Następnie kliknij przycisk \"Skanuj sieć\".\n"
                                 "3. Zaczekaj aż program wykryje wszystkie Twoje urządzenia."),
                  kScanTextSize, "InstructionLabel"));
    layout->addWidget(makeLabel(page,
                                QStringLiteral("Uwaga !\nProgram skanuje wszystkie adresy (1 - "
                                               "254). W skrajnym przypadku skanowanie może "
                                               "potrwać do 5 minut."),
                                kScanTextSize, "WarningLabel"));

    // Starts with the same dots that UpdatePage shows whenever no scan is running.
    StatusLabel = makeLabel(page, QStringLiteral("..."), kScanTextSize, "StatusLabel");
    makeBold(StatusLabel);
    StatusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(StatusLabel);

    auto* counter = new QHBoxLayout;
    auto* foundLabel = makeLabel(page, QStringLiteral("System wykrył:"), kScanTextSize);
    // makeLabel turns wrapping on; in this horizontal row the short texts have to stay on one
    // line, so each label switches it off.
    foundLabel->setWordWrap(false);
    // Only the number changes, through SetDetectedCount, which is why it is a label apart from the
    // words around it.
    NoUnitsLabel = makeLabel(page, QStringLiteral("0"), kScanTextSize, "NoUnitsLabel");
    NoUnitsLabel->setWordWrap(false);
    makeBold(NoUnitsLabel);
    NoUnitsLabel->setStyleSheet(QStringLiteral("color: green"));
    auto* unitsLabel = makeLabel(page, QStringLiteral("urządzeń."), kScanTextSize);
    unitsLabel->setWordWrap(false);
    // This label and the address beside it are shown or hidden together by UpdatePage, depending
    // on whether a scan is running.
    ScanLabel = makeLabel(page, QStringLiteral("Skanowanie adresu:"), kScanTextSize, "ScanLabel");
    ScanLabel->setWordWrap(false);
    ScaningAdrLabel = makeLabel(page, QStringLiteral("0"), kScanTextSize, "ScaningAdrLabel");
    ScaningAdrLabel->setWordWrap(false);
    makeBold(ScaningAdrLabel);
    // The first text only: UpdatePage replaces it at each scan notification, switching between
    // starting and interrupting.
    ScanNet = new QPushButton(QStringLiteral("&Skanuj sieć"), page);
    ScanNet->setObjectName(QStringLiteral("ScanNet"));
    counter->addWidget(foundLabel);
    counter->addWidget(NoUnitsLabel);
    counter->addWidget(unitsLabel);
    counter->addSpacing(12);
    counter->addWidget(ScanLabel);
    counter->addWidget(ScaningAdrLabel);
    // Pushes the scan button to the right edge, whatever the width of the labels before it.
    counter->addStretch();
    counter->addWidget(ScanNet);
    layout->addLayout(counter);

    ScanProgress = new QProgressBar(page);
    ScanProgress->setObjectName(QStringLiteral("ScanProgress"));
    ScanProgress->setAccessibleName(QStringLiteral("Skanowanie adresu:"));
    // The range comes from the engine's own scan limits, so the probed address can serve as the
    // value without conversion. UpdatePage clamps to these same bounds.
    ScanProgress->setRange(TInstallLogic::kFirstScanAddress, TInstallLogic::kScanEnd);
    ScanProgress->setValue(TInstallLogic::kFirstScanAddress);
    // Shows the current address and the upper bound instead of a percentage.
    ScanProgress->setFormat(QStringLiteral("%v / %m"));
    ScanProgress->setMaximumHeight(14);
    // Hidden until UpdatePage finds the engine scanning.
    ScanProgress->hide();
    layout->addWidget(ScanProgress);

    DevListView = new QTreeWidget(page);
    DevListView->setObjectName(QStringLiteral("DevListView"));
    DevListView->setAccessibleName(QStringLiteral("Wykryte urządzenia"));
    // The column order must match AddDeviceRow, which writes the address to 0, the type to 1 and
    // the installation date to 2.
    DevListView->setColumnCount(3);
    DevListView->setHeaderLabels({QStringLiteral("Adres"), QStringLiteral("Typ urządzenia"),
                                  QStringLiteral("Data/godzina instalacji")});
    // The items have no children, so the space for expand arrows is removed and the tree looks
    // like a plain table.
    DevListView->setRootIsDecorated(false);
    DevListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    DevListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DevListView->setColumnWidth(1, 200);
    DevListView->setColumnWidth(2, 150);
    // The only stretching item on this page, so the list takes whatever height the texts leave.
    layout->addWidget(DevListView, 1);

    layout->addWidget(makeLabel(page,
                                QStringLiteral("Jeżeli wykryta ilość urządzeń zgadza się z "
                                               "ilością urządzeń podłączonych w sieci wybierz "
                                               "'Dalej'.\nW przeciwnym razie należy wybrać "
                                               "'Zakończ' i postępować zgodnie z instrukcją "
                                               "(rozdział dotyczący problemów i awarii)."),
                                kTextSize, "AdviceLabel"));
}

// Sets up the grid's fixed shape: columns, titles and widths. The channel rows come later from
// FillNameGrid, and connectButtons attaches the editing rules.
void TUnitsInstallForm::buildNamesPage() {
    auto* layout = new QVBoxLayout(DefineNamesTabSheet);
    layout->addWidget(makeLabel(DefineNamesTabSheet,
                                QStringLiteral("Dla każdego z kanałów pomiarowych proszę "
                                               "zdefiniować jego nazwę oraz zakres "
                                               "prawidłowych wartości pomiarowych."),
                                kTextSize, "NamesLabel"));
    NameGrid = new TNameGrid(DefineNamesTabSheet);
    NameGrid->setObjectName(QStringLiteral("NameGrid"));
    NameGrid->setAccessibleName(QStringLiteral("Nazwy i zakresy kanałów pomiarowych"));
    // One column for each nameedit::kCol constant, 0 to 4. A change here must also reach those
    // constants, the widths and the titles.
    NameGrid->SetColCount(5);
    // The title row and one data row, the same minimum that FillNameGrid keeps when there are no
    // channels.
    NameGrid->SetRowCount(2);
    // In pixels, by column; together 476, which leaves 83 of the window's 559 for margins and
    // frame. The first, 113, is also the least width SetRowLabels gives the row titles.
    const int widths[] = {113, 169, 60, 68, 66};
    for (int c = 0; c < 5; ++c)
        NameGrid->SetColWidths(c, widths[c]);
    // FillNameGrid copies these titles into row 0 by position, so their order has to follow the
    // column constants.
    NameGrid->SetColTitles({QStringLiteral("Data inst."), QStringLiteral("Nazwa"),
                            QStringLiteral("Jed. Pom."), QStringLiteral("Wart.Min."),
                            QStringLiteral("Wart.Max.")});
    NameGrid->SetDefaultCellsAlignment(ui::TCellAlignment::caMiddleLeft);
    NameGrid->verticalHeader()->setDefaultSectionSize(18);
    // Turns editing on for the grid as a whole; which cells really open is decided for each
    // attempt by MayOpenEditor.
    NameGrid->SetEditing(true);
    // FillNameGrid sets both fixed counts to 0 while it works and puts back these same values at
    // the end.
    NameGrid->SetFixedRows(1);
    NameGrid->SetFixedCols(1);
    layout->addWidget(NameGrid, 1);
}

// Holds only texts, with no control to focus; focusPage therefore goes to the Finish button below
// the pages.
void TUnitsInstallForm::buildEndPage() {
    auto* layout = new QVBoxLayout(EndTabSheet);
    layout->addWidget(makeLabel(
        EndTabSheet, QStringLiteral("Instalacja urządzeń zakończyła się pomyślnie."), kTextSize));
    layout->addWidget(makeLabel(EndTabSheet,
                                QStringLiteral("Proszę wybrać 'Zakończ' aby zakończyć instalację."),
                                kTextSize));
    layout->addStretch();
}

// The buttons belong to the window and not to a page, so they stay visible while the stack
// switches. Their enabled states are not set here but by Start, ResetScanPage and UpdatePage, and
// the default button by updateDefaultButton.
void TUnitsInstallForm::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The shortcut letters C, D and Z differ from each other and from the S and P that the scan
    // button uses, so none is ambiguous on the scan page.
    PrevButton = new QPushButton(QStringLiteral("<< &Cofnij"), this);
    PrevButton->setObjectName(QStringLiteral("PrevButton"));
    NextButton = new QPushButton(QStringLiteral("&Dalej >>"), this);
    NextButton->setObjectName(QStringLiteral("NextButton"));
    FinishButton = new QPushButton(QStringLiteral("&Zakończ"), this);
    FinishButton->setObjectName(QStringLiteral("FinishButton"));
    buttons->addWidget(PrevButton);
    buttons->addWidget(NextButton);
    buttons->addWidget(FinishButton);
    // The cast relies on the constructor having installed a QVBoxLayout on the window before this
    // call. The row is added after the page stack and without stretch, so it sits below the pages
    // at its natural height.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}
