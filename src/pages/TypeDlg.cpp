/*
 * Shows a physical device's address and type in a modal dialog, with a grid for registers below
 * them. The constructor builds the controls once, and ShowDevice fills in the device's data and
 * runs the dialog. No device pointer is kept, and storeValues accepts without writing, so both
 * closing buttons leave the device as it was.
 */
#include "pages/TypeDlg.h"

#include "model/UnitV4.h"
#include "ui/EmiStringGrid.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Read-only blocks typing, and disabling also keeps the field out of the focus order and greys it.
// The text can still be set from code, which ShowDevice relies on.
QLineEdit* readOnlyEdit(QWidget* parent, const char* objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setReadOnly(true);
    edit->setEnabled(false);
    return edit;
}

} // namespace

TTypeDlg::TTypeDlg(QWidget* parent)
    : TPropertyDialog(parent, QStringLiteral("Właściwości urządzenia fizycznego")) {
    setObjectName(QStringLiteral("TypeDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Address = readOnlyEdit(this, "Address");
    AddrModButton = new QPushButton(QStringLiteral("Modyfikuj"), this);
    AddrModButton->setObjectName(QStringLiteral("AddrModButton"));
    auto* addressRow = new QHBoxLayout;
    // Stretch 1 gives the spare width to the address field, while the button keeps its own size.
    addressRow->addWidget(Address, 1);
    addressRow->addWidget(AddrModButton);
    form->addRow(QStringLiteral("Adres  urządzenia:"), addressRow);
    TypeName = readOnlyEdit(this, "TypeName");
    form->addRow(QStringLiteral("Typ urządzenia:"), TypeName);
    layout->addLayout(form);

    auto* regsBox = new QGroupBox(QStringLiteral("Rejestry do zapisu"), this);
    auto* regsLayout = new QVBoxLayout(regsBox);
    RegsGrid = new ui::TEmiStringGrid(regsBox);
    RegsGrid->setObjectName(QStringLiteral("RegsGrid"));
    RegsGrid->SetColCount(2);
    RegsGrid->SetColTitles({QStringLiteral("Nazwa"), QStringLiteral("Wartość")});
    RegsGrid->setAccessibleName(QStringLiteral("Rejestry do zapisu"));
    RegsModButton = new QPushButton(QStringLiteral("Modyfikuj"), regsBox);
    RegsModButton->setObjectName(QStringLiteral("RegsModButton"));
    regsLayout->addWidget(RegsGrid);
    regsLayout->addWidget(RegsModButton, 0, Qt::AlignRight);
    layout->addWidget(regsBox);
    // Added last so that the confirm buttons stand below the register box.
    addButtons(layout);
}

// A null device returns before anything is shown. The readOnly flag governs the grid alone; the
// two modify buttons are disabled whatever its value.
void TTypeDlg::ShowDevice(TUnitV4* device, bool readOnly) {
    if (device == nullptr)
        return;
    Address->setText(QString::number(device->Address));
    TypeName->setText(QString::fromStdString(device->GetTypeName()));
    // Nothing performs a change of the address or of registers to write, so
    // their controls are never offered.
    RegsGrid->setEnabled(!readOnly);
    AddrModButton->setEnabled(false);
    RegsModButton->setEnabled(false);
    exec();
}
