#include "ui/ComPortComboBox.h"

#include "platform/PortTable.h"

#include <QSignalBlocker>

namespace {

const char* const kSpeeds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

std::vector<int> presentPorts() {
    std::vector<int> ports;
    for (int port : TPortTable::Load().PresentPorts())
        if (port >= TPortTable::kFirstPort && port <= TPortTable::kLastPort)
            ports.push_back(port);
    return ports;
}

} // namespace

TComPortComboBox::TComPortComboBox(QWidget* parent, PortSource source)
    : QComboBox(parent), m_source(source ? std::move(source) : PortSource(presentPorts)) {
    setEditable(false);
    setAccessibleName(QStringLiteral("Port"));
}

void TComPortComboBox::Fill() {
    const QSignalBlocker block(this);
    clear();
    // Each entry names the device behind it when hovered, e.g. "COM1 — /dev/ttyUSB0".
    const TPortTable table = TPortTable::Load();
    for (int port : m_source()) {
        const QString name = QStringLiteral("COM%1").arg(port);
        addItem(name);
        const std::string path = table.DevicePath(port);
        if (!path.empty())
            setItemData(count() - 1, name + QStringLiteral(" — ") + QString::fromStdString(path),
                        Qt::ToolTipRole);
    }
    if (count() == 0) {
        addItem(QStringLiteral("Brak"));
        setCurrentIndex(0);
    } else {
        setCurrentIndex(-1);
    }
}

bool TComPortComboBox::SelectPort(int port) {
    const int index = findText(QStringLiteral("COM%1").arg(port), Qt::MatchFixedString);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

int TComPortComboBox::GetPort() const {
    QString text = currentText();
    text.remove(QStringLiteral("COM"), Qt::CaseInsensitive);
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : -1;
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
