/*
 * Runs the installation wizard's window: it turns button clicks into engine requests and engine
 * notifications into page changes. The engine pointer is set by Start and cleared by Release, and
 * may be null in between, so the handlers test it at each use. For naming, FillNameGrid builds one
 * row record per channel, and these records link grid rows to the channel objects. Each later
 * single-cell change is classified and, if accepted, copied into its channel at once, so there is
 * no separate save step. Closing the window only asks the engine to finish.
 */
#include "install/UnitsInstallForm.h"

#include "install/InstallLogic.h"
#include "install/NameGrid.h"
#include "model/UnitListV4.h"
#include "platform/UserMessages.h"
#include "ui/DialogService.h"
#include "ui/EmiStringGridModel.h"
#include "ui/KeyboardFocus.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TUnitsInstallForm::TUnitsInstallForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UnitsInstallForm"));
    setWindowTitle(QStringLiteral("Instalacja urządzeń"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    auto* layout = new QVBoxLayout(this);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);
    // Sets the member through the reference, so the build methods below can use it as parent. The
    // first page added becomes the current one, which makes the start page active from the
    // beginning.
    auto page = [this](QWidget*& field, const char* name, const QString& title) {
        field = new QWidget(PageControl);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(title);
        PageControl->addWidget(field);
    };
    page(StartTabSheet, "StartTabSheet", QStringLiteral("Początek instalacji"));
    page(SetPortTabSheet, "SetPortTabSheet", QStringLiteral("Wybór portu"));
    page(ImportTabSheet, "ImportTabSheet", QStringLiteral("Import ustawień"));
    page(InstallUnitsTabSheet, "InstallUnitsTabSheet", QStringLiteral("Skanowanie sieci"));
    page(DefineNamesTabSheet, "DefineNamesTabSheet", QStringLiteral("Nazwy kanałów"));
    page(EndTabSheet, "EndTabSheet", QStringLiteral("Koniec instalacji"));
    buildStartPage();
    buildPortPage();
    buildScanPage();
    buildNamesPage();
    buildEndPage();
    buildButtons();
    // Must come last: it uses the buttons and the grid that the build methods create.
    connectButtons();
}

TUnitsInstallForm::~TUnitsInstallForm() {
    // The base class destroys the children later, and an open editor then
    // commits its text: by that time this part of the object is gone.
    disconnect(&NameGrid->GridModel(), nullptr, this, nullptr);
    // Both callbacks capture this object, so they are dropped while the grid still exists.
    NameGrid->MayOpenEditor = nullptr;
    NameGrid->OnEditRefused = nullptr;
}

void TUnitsInstallForm::connectButtons() {
    connect(NextButton, &QPushButton::clicked, this, [this] {
        // Tested at the click, not at connection: the engine comes with Start and may be released
        // while the window lives.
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
    connect(ScanNet, &QPushButton::clicked, this, [this] {
        if (m_engine)
            m_engine->RequestScan();
    });
    NameGrid->MayOpenEditor = [this](int col, int row) {
        const TNameRow* tags = NameRowAt(row);
        // A row without a channel, such as the blank row of an empty grid, is not refused here;
        // FillNameGrid disables the grid in that case.
        return !tags || nameedit::MayEdit(tags->Kind, col);
    };
    NameGrid->OnEditRefused = [this](int col, int row) { nameEditRefused(col, row); };
    connect(&NameGrid->GridModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft != bottomRight)
                    return; // whole-grid changes come from filling, not from the user
                nameCellChanged(NameGrid->GridCol(topLeft), NameGrid->GridRow(topLeft));
            });
}

void TUnitsInstallForm::Start(TInstallLogic* engine, bool firstInstall) {
    DevListView->clear();
    m_engine = engine;
    m_firstInstall = firstInstall;
    // m_firstInstall only selects the page here; ResetScanPage reads it again later to choose the
    // button states.
    ShowPage(firstInstall ? StartTabSheet : InstallUnitsTabSheet);
    if (firstInstall) {
        // The start page leads only forwards.
        NextButton->setEnabled(true);
        PrevButton->setEnabled(false);
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // After showing: a window that is shown starts without a keyboard focus
    // change.
    focusPage(ActivePage());
}

void TUnitsInstallForm::Release(const TInstallLogic* engine) {
    // The comparison lets a late release from an earlier engine pass without detaching the one
    // that Start set since.
    if (m_engine == engine)
        m_engine = nullptr;
}

void TUnitsInstallForm::ShowPage(QWidget* page) {
    // Read before the switch; afterwards the two would be equal and no page would count as newly
    // arrived.
    const bool arriving = ActivePage() != page;
    PageControl->setCurrentWidget(page);
    updateDefaultButton();
    // Only on arrival: the engine's notifications update the page it shows
    // many times, and the user's focus stays where it was then.
    if (arriving)
        focusPage(page);
}

// Picks a target by page, then falls back to the Next button, or to Finish when Next is disabled.
// The fallback serves the start page, a naming page whose grid is disabled, and a page where
// FirstFocusable finds nothing.
void TUnitsInstallForm::focusPage(QWidget* page) {
    QWidget* target = nullptr;
    if (page == DefineNamesTabSheet && NameGrid->isEnabled()) {
        // The first cell the user may edit: the first channel's name.
        NameGrid->SetCurrentCell(nameedit::kColName, 1);
        target = NameGrid;
    } else if (page == EndTabSheet) {
        target = FinishButton;
    } else if (page != StartTabSheet && page != DefineNamesTabSheet) {
        target = ui::FirstFocusable(page);
    }
    if (target == nullptr)
        target = NextButton->isEnabled() ? NextButton : FinishButton;
    ui::ShowFocusOn(target);
}

void TUnitsInstallForm::updateDefaultButton() {
    // Reads the active page, so ShowPage calls this after switching.
    const bool end = ActivePage() == EndTabSheet;
    NextButton->setDefault(!end);
    FinishButton->setDefault(end);
}

QWidget* TUnitsInstallForm::ActivePage() const {
    return PageControl->currentWidget();
}

void TUnitsInstallForm::ResetScanPage() {
    ScanNet->setVisible(true);
    // In a first installation Next is enabled again and Prev is left as it is; otherwise both are
    // disabled, and UpdatePage enables Next once a device has been detected.
    if (m_firstInstall) {
        NextButton->setEnabled(true);
    } else {
        PrevButton->setEnabled(false);
        NextButton->setEnabled(false);
    }
    DevListView->clear();
}

void TUnitsInstallForm::SetDetectedCount(int count) {
    NoUnitsLabel->setText(QString::number(count));
}

void TUnitsInstallForm::AddDeviceRow(const TUnitV4& device) {
    // Constructing the item with the tree as parent appends it and gives the tree ownership.
    auto* item = new QTreeWidgetItem(DevListView);
    item->setText(0, QString::number(device.Address));
    item->setText(1, fromUtf8(device.GetTypeName()));
    item->setText(2, nameedit::FormatDateTime(device.DateAdd));
}

// Collects the rows first and writes the cells afterwards, since the row count must be known. The
// records hold raw pointers into the unit list, so its devices and channels must outlive them,
// until the next fill replaces them.
void TUnitsInstallForm::FillNameGrid(const TUnitListV4& units) {
    using nameedit::RowKind;
    // SetCells reports changes as typing does. Without this flag, writing a name would run
    // SaveNameRow, which would copy the row's unit cell into the channel before that cell has been
    // filled.
    m_fillingNames = true;
    m_nameRows.clear();
    int cursor = -1;
    for (TUnitV4* device = units.FirstDevice(cursor, false); device;
         device = units.NextDevice(cursor, false)) {
        // Only devices marked New get rows. Of those, inactive inputs are left out, while outputs
        // are all listed.
        if (!device->New)
            continue;
        int c = -1;
        for (TInUnitV4* in = device->FirstIn(c); in; in = device->NextIn(c))
            if (in->Active)
                m_nameRows.push_back({RowKind::In, in, nullptr, device});
        for (TOutUnitV4* out = device->FirstOut(c); out; out = device->NextOut(c))
            m_nameRows.push_back({RowKind::Out, nullptr, out, device});
    }
    // From the title row alone, one row per channel; row 0 and column 0 fixed.
    NameGrid->SetFixedRows(0);
    NameGrid->SetFixedCols(0);
    // Shrinking to the title row first drops the rows of an earlier fill.
    NameGrid->SetRowCount(1);
    const QStringList& titles = NameGrid->ColTitles();
    for (int c = 0; c < titles.size(); ++c)
        NameGrid->SetCells(c, 0, titles[c]);
    // Keeps at least one data row: 5 channels give 6 rows, and none gives 2, the second of which
    // is blanked below.
    NameGrid->SetRowCount(1 + std::max<int>(1, static_cast<int>(m_nameRows.size())));
    for (std::size_t i = 0; i < m_nameRows.size(); ++i) {
        const TNameRow& r = m_nameRows[i];
        const int row = static_cast<int>(i) + 1;
        NameGrid->SetCells(nameedit::kColDate, row, nameedit::FormatDateTime(r.Device->DateAdd));
        if (r.Kind == RowKind::In) {
            NameGrid->SetCells(nameedit::kColName, row, fromUtf8(r.In->Name));
            NameGrid->SetCells(nameedit::kColUnit, row, fromUtf8(r.In->PhUnit));
            NameGrid->SetCells(nameedit::kColMin, row, nameedit::FormatNumber(r.In->MinValue));
            NameGrid->SetCells(nameedit::kColMax, row, nameedit::FormatNumber(r.In->MaxValue));
        } else {
            NameGrid->SetCells(nameedit::kColName, row, fromUtf8(r.Out->Name));
            // Placeholders for display: SaveNameRow copies only the name of an output row.
            NameGrid->SetCells(nameedit::kColUnit, row, QStringLiteral("[OUT]"));
            NameGrid->SetCells(nameedit::kColMin, row, QStringLiteral("-"));
            NameGrid->SetCells(nameedit::kColMax, row, QStringLiteral("-"));
        }
    }
    if (m_nameRows.empty())
        for (int c = 0; c < NameGrid->ColCount(); ++c)
            NameGrid->SetCells(c, 1, QString());
    // Needs the finished m_nameRows, from which the labels are built in the same order.
    NameGrid->SetRowLabels(nameRowLabels());
    NameGrid->setEnabled(!m_nameRows.empty());
    NameGrid->SetFixedRows(1);
    NameGrid->SetFixedCols(1);
    // Cleared only after the last cell is written; from here on a changed cell counts as the
    // user's.
    m_fillingNames = false;
    // The page may have arrived before its rows: the focus goes to them now.
    if (ActivePage() == DefineNamesTabSheet)
        focusPage(DefineNamesTabSheet);
}

QStringList TUnitsInstallForm::nameRowLabels() const {
    // Row 0 holds the titles. A channel is named by its recorder channel
    // (k1 to k8, from its register's bit), an output by its place (wy1, ...).
    QStringList labels{QString()};
    int outputs = 0;
    const TUnitV4* device = nullptr;
    for (const TNameRow& r : m_nameRows) {
        // FillNameGrid adds a device's rows one after another, so comparing with the previous row
        // is enough to notice a new device and restart its output numbering.
        if (r.Device != device) {
            device = r.Device;
            outputs = 0;
        }
        const QString address = QStringLiteral("adr %1 · ").arg(r.Device->Address);
        if (r.Kind == nameedit::RowKind::In) {
            // Only the low 16 bits are used, and the lowest set bit gives the number: 0x0004 has
            // two trailing zeros, so it becomes k3. Zero is handled apart and gives k0, because
            // countr_zero would return 32 for it.
            const std::uint32_t bit = r.In->RegID & 0xFFFFu;
            labels << address + QStringLiteral("k%1").arg(bit ? std::countr_zero(bit) + 1 : 0);
        } else {
            labels << address + QStringLiteral("wy%1").arg(++outputs);
        }
    }
    return labels;
}

const TNameRow* TUnitsInstallForm::NameRowAt(int row) const {
    // Row 1 is the first record and row 0 the titles. The returned pointer goes into the vector,
    // so it must not be kept across a FillNameGrid.
    if (row < 1 || row > static_cast<int>(m_nameRows.size()))
        return nullptr;
    return &m_nameRows[static_cast<std::size_t>(row - 1)];
}

// Copies the whole row, whichever cell changed. An output takes only its name; an input takes
// name, unit and both limits.
void TUnitsInstallForm::SaveNameRow(int row) {
    const TNameRow* r = NameRowAt(row);
    if (!r)
        return;
    if (r->Kind == nameedit::RowKind::Out) {
        r->Out->Name = NameGrid->Cells(nameedit::kColName, row).toStdString();
        return;
    }
    r->In->Name = NameGrid->Cells(nameedit::kColName, row).toStdString();
    r->In->PhUnit = NameGrid->Cells(nameedit::kColUnit, row).toStdString();
    // Text that does not convert leaves the channel's limit as it was, so one unfinished number
    // does not block saving the other cells.
    if (auto v = nameedit::ParseNumber(NameGrid->Cells(nameedit::kColMin, row)))
        r->In->MinValue = *v;
    if (auto v = nameedit::ParseNumber(NameGrid->Cells(nameedit::kColMax, row)))
        r->In->MaxValue = *v;
}

void TUnitsInstallForm::nameCellChanged(int col, int row) {
    const TNameRow* r = NameRowAt(row);
    // Leaves out changes made while filling and cells that belong to no channel, such as the
    // titles.
    if (m_fillingNames || !r)
        return;
    switch (nameedit::Classify(r->Kind, col, NameGrid->Cells(col, row))) {
    case nameedit::Action::Keep:
        return;
    case nameedit::Action::Reject:
        // Queued, because this handler may be running inside the editor's textEdited signal, where
        // a message box would start a nested event loop.
        showLater(QStringLiteral("Należy wprowadzić liczbę rzeczywistą (np. 10,5)"));
        // Re-enters this handler with "0", which saves the row.
        NameGrid->SetCells(col, row, QStringLiteral("0"));
        return;
    case nameedit::Action::Save:
        SaveNameRow(row);
        return;
    }
}

void TUnitsInstallForm::nameEditRefused(int, int row) {
    // Runs from the event loop already, outside any editor's own code.
    NameGrid->SetCurrentCell(nameedit::kColName, row);
    ui::ShowMessage(
        this, QString(),
        QStringLiteral(
            "Na tym etapie, dla urządzeń wyjściowych, należy zdefiniować jedynie ich nazwę."),
        ui::MsgIcon::None, ui::MsgButtonFlag::Ok);
}

void TUnitsInstallForm::showLater(const QString& text) {
    QPointer<TUnitsInstallForm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (self)
                ui::ShowMessage(self, QString(), text, ui::MsgIcon::None, ui::MsgButtonFlag::Ok);
        },
        Qt::QueuedConnection);
}

void TUnitsInstallForm::UpdatePage() {
    if (!m_engine)
        return;
    // State and count are read once, so the whole redraw works with the same values.
    const std::uint8_t state = m_engine->State;
    const int count = m_engine->DetectedCount;
    switch (state) {
    case TInstallLogic::kStateScanIdle:
    case TInstallLogic::kStateScanning: {
        const bool scanning = state == TInstallLogic::kStateScanning;
        ShowPage(InstallUnitsTabSheet);
        // The button's text changes, but a click posts RequestScan in both states.
        ScanNet->setText(scanning ? QStringLiteral("&Przerwij skanowanie")
                                  : QStringLiteral("&Skanuj siec"));
        StatusLabel->setText(scanning ? QStringLiteral("Trwa skanowanie sieci...")
                                      : QStringLiteral("..."));
        SetDetectedCount(count);
        ScanLabel->setVisible(scanning);
        ScaningAdrLabel->setVisible(scanning);
        ScanProgress->setVisible(scanning);
        if (scanning) {
            const int address = m_engine->ScanAddress.load();
            ScaningAdrLabel->setText(QString::number(address));
            // QProgressBar ignores a value outside its range; clamping moves the bar to the nearer
            // end instead.
            ScanProgress->setValue(
                std::clamp(address, ScanProgress->minimum(), ScanProgress->maximum()));
        }
        // Next opens as soon as one device has been found, even while the scan is still running.
        NextButton->setEnabled(count > 0);
        break;
    }
    case TInstallLogic::kStateBuildNames:
    case TInstallLogic::kStateNaming:
        ShowPage(DefineNamesTabSheet);
        break;
    case TInstallLogic::kStateComplete:
        // Showing the page first moves the focus to Finish, so disabling the other two buttons
        // does not take it from one of them.
        ShowPage(EndTabSheet);
        NextButton->setEnabled(false);
        PrevButton->setEnabled(false);
        break;
    // Other states leave the current page alone, so a page set directly through ShowPage stays.
    default:
        break;
    }
}

void TUnitsInstallForm::Notify() {
    WizardMessage(UserMsg::kWizardNotify, kNotifyWParam, kNotifyLParam);
}

void TUnitsInstallForm::WizardMessage(unsigned msg, std::uintptr_t, std::intptr_t) {
    // Only the message number matters; both parameters are ignored.
    if (msg == UserMsg::kWizardNotify)
        UpdatePage();
}

void TUnitsInstallForm::HideWizard() {
    hide();
}

void TUnitsInstallForm::ShowSaveError(const std::string& reason) {
    QString text = QStringLiteral("Nie udało się zapisać urządzeń w bazie main.mdb; instalacja "
                                  "nie została zakończona.");
    // The reason goes on a line of its own, and is left out when empty.
    if (!reason.empty())
        text += QStringLiteral("\n") + fromUtf8(reason);
    ui::ShowMessage(this, QStringLiteral("Błąd zapisu urządzeń"), text, ui::MsgIcon::Error);
}

int TUnitsInstallForm::SelectedPort() const {
    return ComPortComboBox->GetPort();
}

int TUnitsInstallForm::SelectedSpeed() const {
    return baudRateCB->GetSpeed();
}

void TUnitsInstallForm::closeEvent(QCloseEvent* event) {
    // Only the engine hides the wizard; a close attempt asks it to finish.
    event->ignore();
    if (m_engine)
        m_engine->RequestFinish();
}

// Replaces QDialog's version, which would hide the window; the base is deliberately not called.
// Without an engine the request is dropped and the window stays.
void TUnitsInstallForm::reject() {
    if (m_engine)
        m_engine->RequestFinish();
}
