/*
 * Drives the device page of the main window: it turns the tree's current node into a selected
 * device or channel, runs the operations on it, and shows the progress of the history download.
 * Tree nodes carry plain pointers to model objects, which SelectionChanged reads back and
 * RebuildTree keeps in step with the device list. Changes go to the model and the database first,
 * and only then are messages sent to the form or a reconnect requested from the logger. Download
 * state is copied from the bus thread into a snapshot, from which the status texts are derived.
 */
#include "pages/ConfigUI.h"

#include "comm/DeviceOutcome.h"
#include "comm/HistoryStatus.h"
#include "comm/InSeriesAsk.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "pages/AdvancedPassword.h"
#include "pages/ChangePasswordDlg.h"
#include "pages/DownloadJournalDlg.h"
#include "pages/DownloadStatus.h"
#include "pages/OutUnitSettingsForm.h"
#include "pages/PasswordDlg.h"
#include "pages/TypeDlg.h"
#include "pages/UnitsSettingsForm.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"
#include "ui/TreeSync.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <memory>
#include <tuple>
#include <vector>

namespace {

constexpr int kDataRole = Qt::UserRole;

// The pointer is stored as an integer wide enough to hold it, without its type. Readers must know
// from the node's level what it points to: a device at the top, a channel below.
void setNodeData(QTreeWidgetItem* node, const void* object) {
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// A node that was never given data yields 0 and so a null pointer.
void* nodeData(const QTreeWidgetItem* node) {
    return reinterpret_cast<void*>(node->data(0, kDataRole).value<quintptr>());
}

QString deviceText(const TUnitV4& device) {
    // Both texts are passed in one call, so a "%2" inside a type name is not taken for a
    // placeholder. A type named "X" at address 5 reads "X (adr:5)".
    return QStringLiteral("%1 (adr:%2)")
        .arg(QString::fromStdString(device.GetTypeName()), QString::number(device.Address));
}

QString inputText(const TInUnitV4& channel) {
    return QStringLiteral("%1 [ %2 ]")
        .arg(QString::fromStdString(channel.Name), QString::fromStdString(channel.PhUnit));
}

QString outputText(const TOutUnitV4& output) {
    return QString::fromStdString(output.Name) + QLatin1Char(' ');
}

// Gives the child at `index` its text, or appends a child with text and data
// when there is none.
void syncChild(QTreeWidgetItem* parent, int index, const QString& text, const void* object) {
    // An existing child keeps its stored pointer and only its text is renewed. This relies on a
    // device's channels keeping their order and number once they are built.
    if (index < parent->childCount()) {
        parent->child(index)->setText(0, text);
        return;
    }
    auto* child = new QTreeWidgetItem(parent);
    child->setText(0, text);
    setNodeData(child, object);
}

// Lets a dialog or button of the main window go with the page: at once when
// no event loop runs it any more, otherwise once the current event is done.
template <class T> void release(QPointer<T>& object) {
    // The pointer turns null by itself when the main window has already destroyed the object, so
    // nothing is deleted twice.
    if (object)
        object->deleteLater();
}

} // namespace

// The password object is created in the initialiser list because both password dialogs receive its
// raw pointer in the body. Config and form may be null; the dialogs are created all the same.
TConfigUI::TConfigUI(TMainDBParamsV4* config, TMBOpThr* busThread, ui::TMainForm* form,
                     ILoggerControl* logger)
    : m_config(config), m_busThread(busThread), m_form(form), m_logger(logger),
      m_password(std::make_unique<TAdvancedPassword>(config ? config->DB.get() : nullptr)) {
    // With a form, Qt's parent ownership also covers the dialogs. Without one they have no parent,
    // and only the release calls in the destructor free them.
    QWidget* owner = form;
    m_unitsForm = new TUnitsSettingsForm(owner);
    m_outForm = new TOutUnitSettingsForm(config ? config->Units.get() : nullptr, owner);
    m_typeDlg = new TTypeDlg(owner);
    m_passwordDlg = new TPasswordDlg(m_password.get(), owner);
    m_changePasswordDlg = new TChangePasswordDlg(m_password.get(), owner);
    if (form != nullptr && form->AdvConfPanel != nullptr) {
        m_changePasswordButton =
            new QPushButton(QStringLiteral("Zmień &hasło"), form->AdvConfPanel);
        m_changePasswordButton->setObjectName(QStringLiteral("ChangePasswordButton"));
        // Tab goes to it after the panel's other buttons, as it stands below them.
        QWidget::setTabOrder(form->ReInstallButton, m_changePasswordButton);
        if (QLayout* layout = form->AdvConfPanel->layout())
            layout->addWidget(m_changePasswordButton);
        // The connection is kept because the lambda captures this page and has no receiver object
        // that would end it; the destructor has to cut it.
        m_changePasswordClicked = QObject::connect(m_changePasswordButton, &QPushButton::clicked,
                                                   [this] { ChangePassword(); });
    }
    setUpJournalActions();
    setUpStatusPanels();
}

TConfigUI::~TConfigUI() {
    // Comes first, as the button is only scheduled for deletion below: a click arriving before
    // that would otherwise call into a destroyed page.
    QObject::disconnect(m_changePasswordClicked);
    release(m_deviceCountPanel);
    release(m_detailsAction);
    release(m_journalAction);
    release(m_journalDlg);
    release(m_changePasswordButton);
    release(m_changePasswordDlg);
    release(m_passwordDlg);
    release(m_typeDlg);
    release(m_outForm);
    release(m_unitsForm);
}

// This and the accessors after it return null once the dialog or button has been destroyed with
// its window.
TUnitsSettingsForm* TConfigUI::UnitsSettingsForm() const {
    return m_unitsForm;
}
TOutUnitSettingsForm* TConfigUI::OutUnitSettingsForm() const {
    return m_outForm;
}
TTypeDlg* TConfigUI::TypeDlg() const {
    return m_typeDlg;
}
TPasswordDlg* TConfigUI::PasswordDlg() const {
    return m_passwordDlg;
}
TChangePasswordDlg* TConfigUI::ChangePasswordDlg() const {
    return m_changePasswordDlg;
}
QPushButton* TConfigUI::ChangePasswordButton() const {
    return m_changePasswordButton;
}

// The five pointers describe one selection and are dropped together; a leftover node or device
// pointer would let a later command act on something no longer selected.
void TConfigUI::clearSelection() {
    SelectedDevice = nullptr;
    SelectedInput = nullptr;
    SelectedOutput = nullptr;
    SelectedNode = nullptr;
    SelectedDeviceNode = nullptr;
}

// EditProperties and DeleteDevice call this last, when the model is changed and the groups are
// purged, so that whoever handles the messages meets the final state.
void TConfigUI::sendReloads() {
    if (m_form == nullptr)
        return;
    m_form->SendMessage(ui::kMsgDevicesChanged);
    m_form->SendMessage(ui::kMsgGroupsChanged);
}

// --- selection and buttons ----------------------------------------------------

void TConfigUI::SelectionChanged() {
    // Cleared before any early return, so a tree without a current node leaves no old selection
    // behind.
    clearSelection();
    if (m_form == nullptr)
        return;
    QTreeWidgetItem* node = m_form->TreeView->currentItem();
    if (node == nullptr)
        return;
    SelectedNode = node;
    if (node->parent() == nullptr) {
        SelectedDevice = static_cast<TUnitV4*>(nodeData(node));
    } else {
        // For a channel node the device is selected as well, taken from the parent. Commands
        // therefore have to look at SelectedInput and SelectedOutput before they treat the device
        // itself as the target.
        SelectedDeviceNode = node->parent();
        SelectedDevice = static_cast<TUnitV4*>(nodeData(SelectedDeviceNode));
        void* object = nodeData(node);
        // The node's pointer has no type, so the device is asked which of its lists holds it: 1
        // allows the cast to an input, 2 to an output. With -1 just the device stays selected.
        const int kind = SelectedDevice ? SelectedDevice->ChannelKind(object) : -1;
        if (kind == 1)
            SelectedInput = static_cast<TInUnitV4*>(object);
        else if (kind == 2)
            SelectedOutput = static_cast<TOutUnitV4*>(object);
    }
    RefreshButtons();
}

void TConfigUI::RefreshButtons() {
    if (m_form == nullptr)
        return;
    ui::TMainForm& f = *m_form;
    f.AdvancedMode->show();
    f.ComPortComboBox->show();
    f.Label6->show();
    // Only a top-level node, a device, can be deleted. With no selection the button keeps its
    // state, and DeleteDevice checks the selection again itself.
    if (SelectedNode != nullptr)
        f.DelButton->setEnabled(SelectedNode->parent() == nullptr);
    if (AdvancedOn) {
        f.AdvConfPanel->show();
        f.AdvancedMode->setText(QStringLiteral("Ukryj opcje &zaawansowane"));
    } else {
        f.AdvConfPanel->hide();
        f.AdvancedMode->setText(QStringLiteral("Pokaż opcje &zaawansowane"));
    }
    f.ComPortComboBox->setEnabled(AdvancedOn);
    f.baudRateCB->SetEditable(AdvancedOn);
    // The lists are set from the configuration on each refresh, so a new choice has to reach
    // Params first or the next refresh would put the old value back.
    if (m_config != nullptr && m_config->Params) {
        f.ComPortComboBox->SelectPort(m_config->Params->COMPort);
        f.baudRateCB->SelectSpeed(m_config->Params->BaudRate);
    }
    // Follows SelectPort, because the answer depends on the port now selected in the list.
    f.baudRateCB->SetGatewayPort(f.ComPortComboBox->GatewaySelected());
}

// Leaving the advanced mode needs no password. Entering it takes an accepted password and then a
// Yes to the warning; on every other path AdvancedOn stays false. The closing refresh runs in all
// cases and brings the panel in line with the flag.
void TConfigUI::ToggleAdvancedMode() {
    if (AdvancedOn) {
        AdvancedOn = false;
    } else {
        // 0 leads on to the warning and 1 to the error message. Any other result, including the -1
        // used when the dialog is gone, ends without a message.
        switch (m_passwordDlg ? m_passwordDlg->AskPassword() : -1) {
        case 0:
            if (ui::ShowMessage(m_form, QStringLiteral("OSTRZEŻENIE"),
                                QStringLiteral("UWAGA !\n\rZmiana ustawień konfiguracji urządzeń "
                                               "może doprowadzić do niepoprawnego działania "
                                               "systemu. Czy chcesz kontynuować?"),
                                ui::MsgIcon::Warning,
                                ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No,
                                ui::MsgButton::No) == ui::MsgButton::Yes)
                AdvancedOn = true;
            break;
        case 1:
            ui::ShowMessage(m_form, QStringLiteral("Blad autoryzacji"),
                            QStringLiteral("Podane haslo jest nie prawidlowe."),
                            ui::MsgIcon::Error);
            break;
        default:
            break;
        }
    }
    RefreshButtons();
}

// The button stands on the panel that RefreshButtons hides outside the advanced mode; testing the
// flag here as well makes a direct call do nothing either.
void TConfigUI::ChangePassword() {
    // The password is changed only by someone who is in the advanced mode.
    if (AdvancedOn && m_changePasswordDlg)
        m_changePasswordDlg->ChangePassword();
}

// --- device operations ----------------------------------------------------------

void TConfigUI::AddDevices() {
    if (m_logger)
        m_logger->StartInstallation();
}

void TConfigUI::EditProperties() {
    if (SelectedDevice == nullptr)
        return;
    // Channels are tested before the device, since SelectedDevice is set for them too; the type
    // dialog opens only when the device node itself, or a node of unknown kind, is selected.
    if (SelectedInput != nullptr) {
        if (m_unitsForm)
            m_unitsForm->EditChannel(SelectedInput);
    } else if (SelectedOutput != nullptr) {
        if (m_outForm)
            m_outForm->EditOutput(SelectedOutput);
    } else if (m_typeDlg) {
        m_typeDlg->ShowDevice(SelectedDevice, true);
    }
    if (m_config != nullptr && m_config->Groups)
        m_config->Groups->PurgeDeleted();
    // The dialogs' results are not looked at, so the reload messages go out even after a cancelled
    // edit.
    sendReloads();
}

void TConfigUI::DeleteDevice() {
    // SelectedDevice is also set while a channel is selected, so without the other tests deleting
    // on a channel node would remove its whole device. The parent test also catches a child whose
    // pointer matched no channel.
    if (SelectedDevice == nullptr || SelectedInput != nullptr || SelectedOutput != nullptr ||
        SelectedNode == nullptr || SelectedNode->parent() != nullptr)
        return;
    if (ui::ShowMessage(m_form, QStringLiteral("Kasowanie"),
                        QStringLiteral("Czy napewno chcesz skasowac urzadzenie?"),
                        ui::MsgIcon::Question,
                        ui::MsgButtonFlag::Yes | ui::MsgButtonFlag::No) != ui::MsgButton::Yes)
        return;
    // The device stays in the list and in the database, marked deleted, so
    // its archived history keeps its name in reports.
    SelectedDevice->MarkDeleted();
    // Must follow MarkDeleted: for a stored device Save writes the deletion only when the flag is
    // already set.
    SelectedDevice->Save();
    if (m_config != nullptr && m_config->Groups)
        m_config->Groups->PurgeDeleted();
    sendReloads();
}

// The reconnect is requested last, when both Params and the database have been given the new port.
// Without a database the choice lasts only in memory.
void TConfigUI::PortChanged() {
    if (m_form == nullptr || m_config == nullptr || !m_config->Params)
        return;
    const int port = m_form->ComPortComboBox->GetPort();
    m_form->baudRateCB->SetGatewayPort(m_form->ComPortComboBox->GatewaySelected());
    m_config->Params->COMPort = port;
    if (m_config->DB)
        m_config->DB->UpdateParam("COMPort", port);
    if (m_logger)
        m_logger->RequestReconnect();
}

void TConfigUI::SpeedChanged() {
    if (m_form == nullptr || m_config == nullptr || !m_config->Params)
        return;
    const int speed = m_form->baudRateCB->GetSpeed();
    // Same order as for the port: memory, then database, then the reconnect request.
    m_config->Params->BaudRate = speed;
    if (m_config->DB)
        m_config->DB->UpdateParam("BaudRate", speed);
    if (m_logger)
        m_logger->RequestReconnect();
}

void TConfigUI::DownloadHistory() {
    if (!m_busThread)
        return;
    // One button both starts and stops, and the thread's running state decides which. The flag
    // lets StopHistory be called once per download, however often the button is pressed while the
    // stop is under way.
    if (m_busThread->History.Running()) {
        // "Przerwij pobieranie": stops as closing the program does; what is
        // stored is acknowledged, the rest stays on the recorder.
        if (!m_stopAsked) {
            m_stopAsked = true;
            m_busThread->StopHistory();
        }
    } else {
        m_stopAsked = false;
        m_busThread->StartHistory();
    }
    RefreshDownloadControls(true);
    // While the port is being opened the request waits; the page says so.
    if (!m_busThread->PortOpen)
        ShowDownloadStatus();
}

void TConfigUI::RefreshDownloadControls(bool countShown) {
    if (m_form == nullptr || m_busThread == nullptr)
        return;
    const bool running = m_busThread->History.Running();
    // The end of the download clears the flag. Until then the button reads as a stop button but is
    // disabled; afterwards it offers a new download and is enabled again.
    if (!running)
        m_stopAsked = false;
    QPushButton* button = m_form->Button1;
    button->setText(running ? QStringLiteral("&Przerwij pobieranie")
                            : QStringLiteral("&Pobierz dane"));
    button->setEnabled(!m_stopAsked);
    if (m_deviceCountPanel) {
        // Without countShown no snapshot is taken and the empty text hides the panel.
        const QString count = countShown ? DescribeDownload(takeSnapshot()).DeviceCount : QString();
        m_deviceCountPanel->setText(count);
        m_deviceCountPanel->setAccessibleName(count);
        m_deviceCountPanel->setVisible(!count.isEmpty());
    }
}

// Gives the device's place among the devices that are not deleted, and their total. With A, a
// deleted B and C, asking for C gives {2, 2}. A null, deleted or unlisted device gives {0, 0}.
std::pair<int, int> TConfigUI::deviceOfCount(const TUnitV4* device) const {
    if (device == nullptr || m_config == nullptr || !m_config->Units)
        return {0, 0};
    int number = 0;
    int count = 0;
    int cursor = 0;
    for (TUnitV4* d = m_config->Units->FirstDevice(cursor, false); d != nullptr;
         d = m_config->Units->NextDevice(cursor, false)) {
        // The walk goes on after the match, because the total needs the whole list.
        ++count;
        if (d == device)
            number = count;
    }
    return number > 0 ? std::pair{number, count} : std::pair{0, 0};
}

// --- reloads ----------------------------------------------------------------------

void TConfigUI::fillDeviceNode(QTreeWidgetItem* node, TUnitV4* device) {
    node->setText(0, deviceText(*device));
    // One index runs through both loops, so outputs follow inputs: two inputs and one output take
    // children 0, 1 and 2. The cursor can be shared because FirstOut resets it.
    int index = 0;
    int cursor = 0;
    for (TInUnitV4* in = device->FirstIn(cursor); in != nullptr; in = device->NextIn(cursor))
        syncChild(node, index++, inputText(*in), in);
    for (TOutUnitV4* out = device->FirstOut(cursor); out != nullptr; out = device->NextOut(cursor))
        syncChild(node, index++, outputText(*out), out);
}

// Existing nodes are updated in place instead of clearing the tree, so a selected node whose
// device remains stays valid. Deleted devices are left out of the list and their nodes go.
void TConfigUI::RebuildTree() {
    if (m_form == nullptr || m_config == nullptr || !m_config->Units)
        return;
    QTreeWidget* tree = m_form->TreeView;
    std::vector<TUnitV4*> devices;
    int deviceCursor = 0;
    for (TUnitV4* device = m_config->Units->FirstDevice(deviceCursor, false); device != nullptr;
         device = m_config->Units->NextDevice(deviceCursor, false))
        devices.push_back(device);
    ui::SyncChildren(
        tree->invisibleRootItem(), devices, nodeData,
        [this](QTreeWidgetItem* node, TUnitV4* device, bool isNew) {
            // Only a new node needs the device pointer; a kept node already carries it.
            if (isNew)
                setNodeData(node, device);
            fillDeviceNode(node, device);
        },
        // A device node goes with its children; a selection inside it ends.
        [this, tree](QTreeWidgetItem* node) {
            // The selection is dropped before the node is destroyed, as its pointers would
            // otherwise dangle. The device node is compared too, because a selected channel goes
            // with its parent.
            if (node == SelectedNode || node == SelectedDeviceNode)
                clearSelection();
            // Taking the item passes its ownership to the caller; the smart pointer then deletes
            // it together with its children at the end of the statement's block.
            std::unique_ptr<QTreeWidgetItem> gone(
                tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
        });
    RefreshOutcomes();
}

// Brings the list in line with the channels without clearing it, so that a chosen entry whose row
// remains is not lost. With entries A, B, C and channels A, C, D: A stays, B is removed to reach
// C, and D is appended.
void TConfigUI::RefreshInputChoices() {
    if (!m_outForm || m_config == nullptr || !m_config->Units)
        return;
    QComboBox* list = m_outForm->inUnitNameComboBox;
    int row = 0;
    int deviceCursor = 0;
    int channelCursor = 0;
    for (TInUnitV4* ch = m_config->Units->FirstChannel(deviceCursor, channelCursor); ch != nullptr;
         ch = m_config->Units->NextChannel(deviceCursor, channelCursor)) {
        const qint64 tag = ch->IDLogDev;
        // Removing a row shifts the following ones up, so the same row index is tested again until
        // the tag matches or the list ends.
        while (row < list->count() && TOutUnitSettingsForm::EntryTag(list, row) != tag)
            list->removeItem(row);
        if (row >= list->count())
            list->addItem(inputText(*ch), QVariant::fromValue(tag));
        ++row;
    }
    // Entries beyond the last matched channel belong to no current one; with no channels at all
    // the list is emptied.
    while (list->count() > row)
        list->removeItem(list->count() - 1);
}

// --- download status --------------------------------------------------------------

TDownloadSnapshot TConfigUI::takeSnapshot() const {
    // The bus thread is used without a null test, so callers must check it first, as both
    // RefreshDownloadControls and ShowDownloadStatus do.
    const TInSeriesAsk& history = m_busThread->History;
    TDownloadSnapshot snapshot;
    snapshot.StatusCode = history.StatusCode;
    snapshot.Percent = history.Percent;
    snapshot.ShowGauge = history.ShowGauge;
    // The device pointer is read once, so name, address, record time and position all describe the
    // same device even if the bus thread moves on meanwhile.
    if (const TUnitV4* device = history.Device.load()) {
        snapshot.HasDevice = true;
        snapshot.TypeName = device->GetTypeName();
        // The stored address is shown, so a device stored with 300 appears as 300 and not as the 0
        // kept for polling.
        snapshot.Address = device->StoredAddress;
        snapshot.RecordTime = history.ShownRecordTime(device);
        std::tie(snapshot.DeviceNumber, snapshot.DeviceCount) = deviceOfCount(device);
    }
    snapshot.WaitingForPort = history.StartPending() && !m_busThread->PortOpen;
    snapshot.PortProblem = m_portProblem;
    // The port fault is asked for only while no download is active.
    if (!history.Active)
        snapshot.PortFault = m_busThread->PortFaultText();
    for (const TDeviceOutcome& outcome : history.Outcomes())
        snapshot.Outcomes.push_back({outcome.TypeName, outcome});
    return snapshot;
}

void TConfigUI::ShowDownloadStatus() {
    if (m_busThread == nullptr || m_form == nullptr)
        return;
    const TDownloadSnapshot snapshot = takeSnapshot();
    // The last seen code is remembered, so the outcomes are refreshed once per change and not on
    // every status update.
    if (snapshot.StatusCode != m_outcomesCode) {
        // A device or the download has ended: the journal holds its line.
        m_outcomesCode = snapshot.StatusCode;
        RefreshOutcomes();
    }
    const TDownloadDisplay display = DescribeDownload(snapshot);
    // Each part of the display is optional: an absent value leaves the gauge or panel as it was,
    // while a present one, even an empty text, replaces it.
    if (display.GaugeVisible)
        m_form->ProgressGauge->setVisible(*display.GaugeVisible);
    if (display.GaugeValue)
        m_form->ProgressGauge->setValue(*display.GaugeValue);
    if (display.Panel0)
        m_form->SetStatusText(0, *display.Panel0);
    if (display.Panel1)
        m_form->SetStatusText(1, *display.Panel1);
    RefreshDownloadControls(true);
    // Before the first download the page tells what happened to an unreadable
    // download journal (it was set aside and a new one begun).
    if (snapshot.StatusCode == HistoryStatus::kNone && !snapshot.WaitingForPort &&
        !m_journalNotice.empty())
        m_form->SetStatusText(1, QString::fromStdString(m_journalNotice));
}
