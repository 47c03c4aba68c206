/*
 * Edits an output's name and the input channel it follows in a modal dialog. EditOutput copies the
 * output into the fields and runs the dialog; accepting it leads through TPropertyDialog::done to
 * storeValues, which writes the fields back and saves the output's device. The edited output is
 * remembered only while the dialog runs. The channel list is matched by the IDLogDev stored with
 * its entries, not by their text or position.
 */
#include "pages/OutUnitSettingsForm.h"

#include "model/UnitListV4.h"
#include "ui/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

TOutUnitSettingsForm::TOutUnitSettingsForm(const TUnitListV4* units, QWidget* parent)
    : TPropertyDialog(parent, QStringLiteral("Właściwości urządzenia")), m_units(units) {
    setObjectName(QStringLiteral("OutUnitSettingsForm"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name = new QLineEdit(this);
    name->setObjectName(QStringLiteral("name"));
    name->setMaxLength(100);
    unitType = new QLineEdit(this);
    unitType->setObjectName(QStringLiteral("unitType"));
    unitType->setReadOnly(true);
    unitType->setEnabled(false);
    inUnitNameComboBox = new QComboBox(this);
    inUnitNameComboBox->setObjectName(QStringLiteral("inUnitNameComboBox"));
    StdSemCheck = new QCheckBox(QStringLiteral("Przecinek standardowy"), this);
    StdSemCheck->setObjectName(QStringLiteral("StdSemCheck"));
    StdSemCheck->setChecked(true);
    SemComboBox = MakeDecimalPointList(this);
    SemComboBox->setVisible(false);
    form->addRow(QStringLiteral("Nazwa:"), name);
    form->addRow(QStringLiteral("Typ urządzenia:"), unitType);
    form->addRow(QStringLiteral("Urządzenie pomiarowe:"), inUnitNameComboBox);
    form->addRow(StdSemCheck, SemComboBox);
    layout->addLayout(form);
    addButtons(layout);
    // clicked is raised by the user's clicks and not by setChecked, so the list's starting state
    // is set by hand above to agree with the ticked box.
    connect(StdSemCheck, &QCheckBox::clicked, this,
            [this] { SemComboBox->setVisible(!StdSemCheck->isChecked()); });
}

// Returns -1 for an index outside the list, including the -1 that an empty list reports as its
// current index. IDs are unsigned 32-bit values held in 64 bits, so no real ID can be mistaken for
// it.
qint64 TOutUnitSettingsForm::EntryTag(const QComboBox* list, int index) {
    if (index < 0 || index >= list->count())
        return -1;
    return list->itemData(index).toLongLong();
}

void TOutUnitSettingsForm::EditOutput(TOutUnitV4* output) {
    if (output == nullptr)
        return;
    m_output = output;
    if (output->InUnit != nullptr) {
        // The ID is widened to qint64, the type EntryTag reads back.
        const int index =
            inUnitNameComboBox->findData(static_cast<qint64>(output->InUnit->IDLogDev));
        if (index >= 0)
            inUnitNameComboBox->setCurrentIndex(index);
    }
    name->setText(QString::fromStdString(output->Name));
    unitType->setText(
        QString::fromStdString(output->Device ? output->Device->GetTypeName() : std::string()));
    name->setFocus();
    // Blocks until the dialog closes; storeValues runs inside this call, so m_output must be set
    // before it and cleared only after it.
    exec();
    m_output = nullptr;
}

bool TOutUnitSettingsForm::storeValues() {
    if (name->text().isEmpty()) {
        ui::ShowMessage(this, QString(), QStringLiteral("Proszę wypełnić pole \"Nazwa\"!"),
                        ui::MsgIcon::None);
        return false;
    }
    // Without an output there is nothing to write, and true lets the dialog close.
    if (m_output == nullptr)
        return true;
    m_output->Name = name->text().toStdString();
    const qint64 tag = EntryTag(inUnitNameComboBox, inUnitNameComboBox->currentIndex());
    // An entry tagged 17 becomes the result of FindChannel(17); no chosen entry gives tag -1 and
    // leaves the output without an input channel.
    m_output->InUnit = tag < 0 || m_units == nullptr
                           ? nullptr
                           : m_units->FindChannel(static_cast<std::uint32_t>(tag));
    // Saved last, once both the name and the channel are in the output.
    if (m_output->Device)
        m_output->Device->Save();
    return true;
}
