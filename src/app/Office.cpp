/*
 * Shows the reports of one installation held on the central server, without a bus or local month
 * files. RunOffice settles on a server, connects, lets the user choose an installation and then
 * enters the event loop. TOffice::Open copies the devices, channels and groups into an in-memory
 * configuration, which the report page works on while the report thread reads the measurements
 * through its own connections. Connect must succeed before Open, and the form must outlive the
 * TOffice, whose destructor still calls it.
 */
#include "app/Office.h"

#include "central/CentralConfig.h"
#include "config/MainDBParams.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/Log.h"
#include "reports/RaportUI.h"
#include "reports/ReportThr.h"
#include "reports/ServerSource.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

const QString kCaption = QStringLiteral("Archiwum centralne");
// A report being read ends within a tenth of a second of a stop.
constexpr std::chrono::seconds kEndTimeout{10};

void showReason(QWidget* parent, const QString& what, const std::string& reason) {
    ui::Dialogs().MessageBox(parent, {kCaption,
                                      what + QStringLiteral("\n") + QString::fromStdString(reason),
                                      ui::MsgIcon::Error});
}

} // namespace

// The type catalogue is loaded here because BuildModel looks up each device's type in it.
TOffice::TOffice(ui::TMainForm& form, std::string server)
    : m_form(form), m_server(std::move(server)) {
    m_types.Load("type.mdb");
}

// The form is told to forget the office and the page before either goes away. The page is freed
// before the thread, since it was built with a plain pointer to it.
TOffice::~TOffice() {
    m_form.SetClient(nullptr);
    m_form.SetReportPage(nullptr);
    m_form.SetReportModes(nullptr);
    m_form.SetPrinting(nullptr);
    m_page.reset();
    m_thread.reset();
}

bool TOffice::Connect(std::string& reason) {
    m_office = std::make_unique<TCentralOffice>();
    if (!m_office->Connect(m_server) || !m_office->Installations(m_list)) {
        // Copied before the reset, because Reason lives in the object being freed.
        reason = m_office->Reason;
        m_office.reset();
        return false;
    }
    return true;
}

// Nothing in the form changes until the devices, channels and groups have all been read, so a
// failed call leaves the connection in place and can be repeated. A successful call gives the
// connection up; another Open then needs a new Connect.
bool TOffice::Open(const TCentralOffice::Installation& which, std::string& reason) {
    std::vector<TCentralOffice::Device> devices;
    std::vector<TCentralOffice::Channel> channels;
    std::vector<TCentralOffice::Group> groups;
    if (!m_office || !m_office->Devices(which.Id, devices, channels) ||
        !m_office->Groups(which.Id, groups)) {
        reason = m_office ? m_office->Reason : std::string("brak połączenia z serwerem");
        return false;
    }
    // Each report reads with a connection of its own, on the report thread.
    m_office.reset();
    BuildModel(devices, channels);
    AddGroups(groups);
    m_thread = std::make_unique<TReportThr>(&m_form);
    // The factory holds its own copies of the server text and the id, so a job touches no member
    // of this object from the other thread. The stop flag is handed on by address, which lets the
    // source notice a stop in the middle of a read.
    m_thread->SetSourceFactory(
        [server = m_server, id = which.Id](const TReportJob&, const std::atomic<bool>& stop) {
            return std::make_unique<reports::TServerSource>(server, id, &stop);
        });
    m_page = std::make_unique<TRaportUI>(m_config.get(), m_thread.get(), &m_form);
    // "Całe archiwum" takes the dates the server holds.
    m_page->SetHeldSpanSource([server = m_server, id = which.Id](
                                  const std::string&, const std::vector<std::int32_t>& ids) {
        return reports::ServerHeldSpan(server, id, ids);
    });
    m_form.SetClient(this);
    m_form.SetReportPage(m_page.get());
    m_form.SetReportModes(m_page->ReportModes());
    m_form.SetPrinting(m_page->Printing());
    // Comes after the page is made, because it sets the page's modes when there are no groups.
    ShowOnlyReports(which, !m_config->Groups->List.empty());
    m_page->RefreshChannelList();
    m_page->RefreshGroupTree();
    return true;
}

// Rebuilds the line's configuration from the server's rows. The channels are those the unit has
// from its type, and a matching row only overwrites their settings; a channel without a row keeps
// what AddUnit gave it.
void TOffice::BuildModel(const std::vector<TCentralOffice::Device>& devices,
                         const std::vector<TCentralOffice::Channel>& channels) {
    m_config = std::make_unique<TMainDBParamsV4>(&m_types);
    // No month files of its own: every reading comes from the server.
    m_config->BasesDir.clear();
    for (const TCentralOffice::Device& d : devices) {
        const TTypeV4* type = m_types.FindById(d.TypeId);
        // The address is narrowed to one byte below: 300 would silently turn into 44, so a device
        // outside 0 to 255 is skipped together with its channels.
        if (type == nullptr || d.Address < 0 || d.Address > 255) {
            vlog::Warning(vlog::TCategory::Central)
                << "office: device " << d.Id << " of unknown type " << d.TypeId << " left out";
            continue;
        }
        TUnitV4* unit = m_config->Units->AddUnit(type, static_cast<std::uint8_t>(d.Address), d.Id);
        // The low 16 bits of IDLogDev are compared with the row's bit, and the device id is
        // compared separately, because the same bit occurs in more than one device.
        for (const auto& in : unit->InUnits)
            for (const TCentralOffice::Channel& c : channels)
                if (c.DeviceId == d.Id &&
                    static_cast<std::uint32_t>(c.Bit) == (in->IDLogDev & 0xFFFF)) {
                    in->Name = c.Name;
                    in->PhUnit = c.Unit;
                    in->MinValue = c.MinValue;
                    in->MaxValue = c.MaxValue;
                    in->Deleted = c.Deleted;
                }
        // A deleted device still gets its unit, unlike one of unknown type.
        if (d.Deleted)
            unit->RestoreStored(true, 0.0, 0.0);
    }
}

// Only in memory: the office writes nothing. A member whose channel the
// server does not hold is left out, as the line leaves it out; a group left
// empty stays, as on the line.
void TOffice::AddGroups(const std::vector<TCentralOffice::Group>& groups) {
    for (const TCentralOffice::Group& g : groups) {
        TGroup* group = m_config->Groups->AddGroup(g.Name, g.Id);
        group->New = false;
        group->Active = g.Active;
        // Keeps MaxID no lower than any id read so far, whatever order the groups arrive in: ids
        // 2, 7 and 5 leave it at 7 or above.
        m_config->Groups->MaxID = std::max(m_config->Groups->MaxID, g.Id);
        for (const auto& [device, bit] : g.Members) {
            // The channel id has the device in its upper half and the bit in the lower: device 3,
            // bit 4 gives 0x00030004.
            const auto id =
                static_cast<std::uint32_t>(device) << 16 | static_cast<std::uint32_t>(bit);
            if (TDevGroup* member = group->AddMember(m_config->Units->FindChannel(id)))
                member->New = false;
        }
    }
}

void TOffice::ShowOnlyReports(const TCentralOffice::Installation& which, bool withGroups) {
    // Nothing of the line's own pages: no devices to configure, no download.
    m_form.MainPageControl->removeTab(m_form.MainPageControl->indexOf(m_form.Konfiguracja));
    m_form.MainPageControl->setCurrentWidget(m_form.ShowDataSheet);
    m_form.OfficeBtn->hide(); // this is the office
    m_form.StartOffice = nullptr;
    // Without groups on the server its channels are reported one at a time.
    if (!withGroups) {
        m_form.RepPageControl->setCurrentWidget(m_form.RepInUnitsTabSheet);
        m_form.RepPageControl->removeTab(m_form.RepPageControl->indexOf(m_form.RepGroupTabSheet));
        m_page->SetTableMode(1);
        m_page->SetChartMode(1);
    }
    // The three texts are filled in by one arg call, so a "%2" inside an installation's name is
    // not taken for a placeholder.
    m_form.setWindowTitle(
        QStringLiteral("Vintra Soft – %1: %2 (%3)")
            .arg(kCaption, QString::fromStdString(which.Name), QString::fromStdString(which.Uid)));
    m_form.SetStatusText(0, QStringLiteral("Raport"));
}

// The report page writes its own status while it is in front. On other pages the second text and
// the progress gauge are cleared, or they would still show the last report's state.
void TOffice::ShowStatus() {
    if (m_activePage == ui::kPageReports && m_page) {
        m_page->ShowReportStatus();
        return;
    }
    m_form.SetStatusText(0, m_activePage == ui::kPageInfo ? QStringLiteral("Informacje o programie")
                                                          : QString());
    m_form.SetStatusText(1, QString());
    m_form.ProgressGauge->hide();
}

// Asks the report thread to end and waits for it on the calling thread, for at most kEndTimeout,
// before the window disappears. Before a successful Open there is no thread and nothing to wait
// for.
void TOffice::CloseRequest() {
    // A report being read is cancelled on the server; nothing else runs.
    if (m_thread) {
        m_thread->Terminate();
        m_thread->WaitFor(kEndTimeout);
    }
    m_form.hide();
    if (OnClosed)
        OnClosed();
}

// Rows are added in the order of the list and never sorted, so a row number is also an index into
// the caller's vector; Chosen depends on this.
TOfficeChooser::TOfficeChooser(const std::vector<TCentralOffice::Installation>& list,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("OfficeChooser"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Instalacja:"), this);
    layout->addWidget(label);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("OfficeInstallations"));
    m_list->setAccessibleName(QStringLiteral("Instalacja"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Identyfikator")});
    for (const TCentralOffice::Installation& i : list)
        new QTreeWidgetItem(m_list,
                            {QString::fromStdString(i.Name), QString::fromStdString(i.Uid)});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    label->setBuddy(m_list);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* open = buttons->addButton(QStringLiteral("&Otwórz"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("OfficeOpen"));
    open->setEnabled(false);
    open->setDefault(true);
    QPushButton* quit =
        buttons->addButton(QStringLiteral("&Zakończ"), QDialogButtonBox::RejectRole);
    quit->setObjectName(QStringLiteral("OfficeQuit"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected before the first row is selected below, so that this selection enables the Open
    // button. With an empty list the button stays disabled and only quitting is left.
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [open](QTreeWidgetItem* item) { open->setEnabled(item != nullptr); });
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { accept(); });
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    resize(520, 320);
}

// Gives no value until the dialog has been accepted, and none when no row is current, for which
// indexOfTopLevelItem returns -1.
std::optional<std::size_t> TOfficeChooser::Chosen() const {
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (result() != QDialog::Accepted || row < 0)
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

// The command line comes first, then the file's Office entry, then its Server entry. An empty text
// counts as not given, so "--server=" falls back to the file. The reason must be empty on entry,
// since the general hint is filled in only when Load leaves it so.
std::optional<std::string> OfficeServer(const std::string& fromCommandLine, std::string& reason) {
    if (!fromCommandLine.empty()) {
        if (auto rejected = TCentralConfig::Reject(fromCommandLine)) {
            reason = *rejected;
            return std::nullopt;
        }
        return fromCommandLine;
    }
    std::optional<TCentralConfig> config = TCentralConfig::Load(TCentralConfig::kFileName, reason);
    if (config)
        return config->Office.empty() ? config->Server : config->Office;
    if (reason.empty())
        reason = "Nie wskazano serwera centralnego: podaj --server OPIS albo zapisz server= w "
                 "pliku central.conf w katalogu roboczym.";
    return std::nullopt;
}

int RunOffice(const std::string& serverFromCommandLine) {
    std::string reason;
    const std::optional<std::string> server = OfficeServer(serverFromCommandLine, reason);
    if (!server) {
        showReason(nullptr, QStringLiteral("Nie można otworzyć archiwum centralnego."), reason);
        return EXIT_FAILURE;
    }
    ui::TMainForm form;
    // Declared after the form and so destroyed before it, as the destructor of TOffice needs.
    TOffice office(form, *server);
    // Connecting blocks this thread, hence the wait cursor; it is restored before a message box
    // can open.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = office.Connect(reason);
    QApplication::restoreOverrideCursor();
    if (!connected) {
        showReason(nullptr, QStringLiteral("Nie można połączyć się z archiwum centralnym."),
                   reason);
        return EXIT_FAILURE;
    }
    TOfficeChooser chooser(office.Installations());
    // Leaving the chooser is an ordinary way to end, not a failure.
    if (chooser.exec() != QDialog::Accepted || !chooser.Chosen())
        return EXIT_SUCCESS;
    if (!office.Open(office.Installations()[*chooser.Chosen()], reason)) {
        showReason(nullptr, QStringLiteral("Nie można odczytać instalacji z serwera."), reason);
        return EXIT_FAILURE;
    }
    // Set before the window is shown, so that the first close request already ends the event loop
    // below.
    office.OnClosed = [] { QApplication::quit(); };
    form.show();
    return QApplication::exec();
}
