#pragma once

#include "pages/PropertyDialog.h"

class QLineEdit;
class QPushButton;
class TUnitV4;
namespace ui {
class TEmiStringGrid;
}

// "Właściwości urządzenia fizycznego": a device's address and type, shown
// read-only. Changing the address or registers to write is not offered: the
// controls for it stay disabled.
class TTypeDlg final : public TPropertyDialog {
    Q_OBJECT
public:
    explicit TTypeDlg(QWidget* parent = nullptr);

    // Fills the dialog from the device and shows it modally.
    void ShowDevice(TUnitV4* device, bool readOnly);

    QLineEdit* Address = nullptr;
    QLineEdit* TypeName = nullptr;
    ui::TEmiStringGrid* RegsGrid = nullptr;
    QPushButton* AddrModButton = nullptr;
    QPushButton* RegsModButton = nullptr;

protected:
    bool storeValues() override { return true; }
};
