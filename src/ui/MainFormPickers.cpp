#include "ui/MainFormPickers.h"

#include <QComboBox>

namespace ui {

QComboBox* CreateComPortPicker(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    return box;
}

QComboBox* CreateBaudRatePicker(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    return box;
}

void FillPickers(QComboBox& port, QComboBox& speed) {
    // No port enumeration yet: the list shows that no port is known.
    port.clear();
    port.addItem(QStringLiteral("Brak"));
    port.setCurrentIndex(0);
    speed.clear();
    for (const char* s : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        speed.addItem(QString::fromLatin1(s));
    speed.setCurrentIndex(speed.count() - 1);
}

} // namespace ui
