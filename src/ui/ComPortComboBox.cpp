/*
 * Fills one drop-down list with ports and another with line speeds, and turns the selection back
 * into numbers. A port entry carries its number and a gateway flag as item data, while a speed is
 * read from its text. The constructors leave the lists empty, so Fill has to run before a
 * selection can succeed. The two lists are not connected here: SetGatewayPort has to be told when
 * a gateway is chosen.
 */
#include "ui/ComPortComboBox.h"

#include "platform/GatewayAddress.h"
#include "platform/PortTable.h"

#include <QSignalBlocker>

namespace {

// The order matters: TbaudRateCB::Fill selects the last entry.
const char* const kSpeeds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

std::vector<int> presentPorts() {
    std::vector<int> ports;
    for (int port : TPortTable::Load().PresentPorts())
        if (port >= TPortTable::kFirstPort && port <= TPortTable::kLastPort)
            ports.push_back(port);
    return ports;
}

} // namespace

// addItem stores the port number under Qt::UserRole, so the flag needs a role of its own.
constexpr int kGatewayRole = Qt::UserRole + 1;

// An empty source is replaced by presentPorts at once; an empty address function stays empty, and
// Fill then looks paths up in the port table.
TComPortComboBox::TComPortComboBox(QWidget* parent, PortSource source, AddressSource address)
    : QComboBox(parent), m_source(source ? std::move(source) : PortSource(presentPorts)),
      m_address(std::move(address)) {
    setEditable(false);
    setAccessibleName(QStringLiteral("Port"));
}

void TComPortComboBox::Fill() {
    // Listeners hear nothing of the rebuild, so whoever depends on the selection must read it
    // again after Fill.
    const QSignalBlocker block(this);
    clear();
    // Each entry names what is behind it when hovered, e.g. "COM1 — /dev/ttyUSB0";
    // a gateway's address shows in the entry itself.
    const TPortTable table = m_address ? TPortTable() : TPortTable::Load();
    for (int port : m_source()) {
        const std::string path = m_address ? m_address(port) : table.DevicePath(port);
        // The form of the path decides: one that parses as a gateway address extends the entry's
        // text and sets the flag, any other appears only in the tooltip.
        const auto gateway = ParseGatewayAddress(path);
        const QString name = QStringLiteral("COM%1").arg(port);
        QString text = name;
        if (gateway)
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(gateway->HostPort()));
        addItem(text, port);
        setItemData(count() - 1, gateway.has_value(), kGatewayRole);
        if (!path.empty())
            setItemData(count() - 1, name + QStringLiteral(" — ") + QString::fromStdString(path),
                        Qt::ToolTipRole);
    }
    if (count() == 0) {
        // Added without a number, so GetPort falls back to the text and gives -1.
        addItem(QStringLiteral("Brak"));
        setCurrentIndex(0);
    } else {
        // Qt selects the first entry added to an empty list; this undoes it, so that no port is
        // chosen unasked.
        setCurrentIndex(-1);
    }
}

bool TComPortComboBox::SelectPort(int port) {
    // The number is tried first because a gateway's entry has its address in the text and would
    // not match "COM3" alone.
    int index = findData(port);
    if (index < 0) // an entry added without its number
        index = findText(QStringLiteral("COM%1").arg(port), Qt::MatchFixedString);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

int TComPortComboBox::GetPort() const {
    if (const QVariant port = currentData(); port.isValid())
        return port.toInt();
    // For an entry without data "COM7" becomes "7" and gives 7; "Brak" and the empty text of no
    // selection do not parse and give -1.
    QString text = currentText();
    text.remove(QStringLiteral("COM"), Qt::CaseInsensitive);
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : -1;
}

bool TComPortComboBox::GatewaySelected() const {
    return currentIndex() >= 0 && itemData(currentIndex(), kGatewayRole).toBool();
}

TbaudRateCB::TbaudRateCB(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setAccessibleName(QStringLiteral("Prędkość"));
}

void TbaudRateCB::Fill() {
    const QSignalBlocker block(this);
    clear();
    for (const char* speed : kSpeeds)
        addItem(QString::fromLatin1(speed));
    setCurrentIndex(count() - 1);
}

bool TbaudRateCB::SelectSpeed(int speed) {
    const int index = findText(QString::number(speed), Qt::MatchExactly);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

int TbaudRateCB::GetSpeed() const {
    bool ok = false;
    const int speed = currentText().toInt(&ok);
    return ok ? speed : -1;
}

void TbaudRateCB::SetEditable(bool editable) {
    m_editable = editable;
    applyState();
}

void TbaudRateCB::SetGatewayPort(bool gateway) {
    m_gateway = gateway;
    applyState();
}

// Works from both stored flags, so the setters may be called in either order: leaving a gateway
// does not enable a list that SetEditable(false) has disabled.
void TbaudRateCB::applyState() {
    setEnabled(m_editable && !m_gateway);
    const QString why =
        m_gateway ? QStringLiteral("Nie dotyczy portu sieciowego: prędkość linii ustawia się w "
                                   "bramce.")
                  : QString();
    setToolTip(why);
    setAccessibleDescription(why);
}
