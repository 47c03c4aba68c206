/*
 * Edits a measuring channel's name, unit, range and decimal point in a modal dialog. EditChannel
 * loads the channel into the fields and runs the dialog; on accepting, storeValues checks all
 * required fields before it writes any, then saves the channel's device. Range limits pass through
 * FormatGeneral and ParseReal, which share the user's locale, so an untouched limit reads back as
 * the same number.
 */
#include "pages/UnitsSettingsForm.h"

#include "model/UnitV4.h"
#include "pages/LocaleNumber.h"
#include "ui/DialogService.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A maxLength of 0 keeps Qt's default limit.
QLineEdit* makeEdit(QWidget* parent, const char* objectName, int maxLength = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

// A message box with an OK button only.
void tell(QWidget* parent, const QString& caption, const QString& text) {
    ui::ShowMessage(parent, caption, text, ui::MsgIcon::None);
}

} // namespace

TUnitsSettingsForm::TUnitsSettingsForm(QWidget* parent)
    : TPropertyDialog(parent, QStringLiteral("Właściwości urządzenia logicznego")) {
    setObjectName(QStringLiteral("UnitsSettingsForm"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name = makeEdit(this, "name", 100);
    unitType = makeEdit(this, "unitType");
    unitType->setReadOnly(true);
    unitType->setEnabled(false);
    jedPom = makeEdit(this, "jedPom", 10);
    min = makeEdit(this, "min");
    max = makeEdit(this, "max");
    SemComboBox = MakeDecimalPointList(this);
    form->addRow(QStringLiteral("Nazwa:"), name);
    form->addRow(QStringLiteral("Typ urządzenia:"), unitType);
    form->addRow(QStringLiteral("Jed. Pom.:"), jedPom);
    form->addRow(QStringLiteral("Wartość Min.:"), min);
    form->addRow(QStringLiteral("Wartość Max:"), max);
    form->addRow(QStringLiteral("Polożenie przecinka"), SemComboBox);
    layout->addLayout(form);
    addButtons(layout);
}

void TUnitsSettingsForm::EditChannel(TInUnitV4* channel) {
    if (channel == nullptr)
        return;
    m_channel = channel;
    name->setText(QString::fromStdString(channel->Name));
    unitType->setText(
        QString::fromStdString(channel->Device ? channel->Device->GetTypeName() : std::string()));
    jedPom->setText(QString::fromStdString(channel->PhUnit));
    min->setText(FormatGeneral(channel->MinValue));
    max->setText(FormatGeneral(channel->MaxValue));
    // The list's index is the number of decimals, 0 to 5. A PosPoint of 7 selects 5 and a negative
    // one selects 0, so an entry is always selected.
    SemComboBox->setCurrentIndex(std::clamp(channel->PosPoint, 0, SemComboBox->count() - 1));
    SemComboBox->setEnabled(channel->PosPointEditable);
    name->setFocus();
    // storeValues runs inside this call and needs m_channel, which is therefore cleared only
    // afterwards.
    exec();
    m_channel = nullptr;
}

// Returning false keeps the dialog open with the channel untouched, since no field is written
// until the last check has passed.
bool TUnitsSettingsForm::storeValues() {
    if (name->text().isEmpty()) {
        tell(this, QString(), QStringLiteral("Proszę wypełnić pole \"Nazwa\"!"));
        return false;
    }
    if (min->text().isEmpty()) {
        tell(this, QString(), QStringLiteral("Proszę wypełnić pole \"Wartość Min\"!"));
        return false;
    }
    if (max->text().isEmpty()) {
        tell(this, QString(), QStringLiteral("Proszę wypełnić pole \"Wartość Max\"!"));
        return false;
    }
    // Blanks alone get past the empty check above but fail here. Under a comma locale "1,5" gives
    // 1.5, while "1.5" is refused.
    const std::optional<double> low = ParseReal(min->text());
    if (!low) {
        tell(this, QStringLiteral("Komunikat"),
             QStringLiteral("Pole \"Wartość Min\" musi być liczbą!"));
        return false;
    }
    const std::optional<double> high = ParseReal(max->text());
    if (!high) {
        tell(this, QStringLiteral("Komunikat"),
             QStringLiteral("Pole \"Wartość Max\" musi być liczbą!"));
        return false;
    }
    // With no channel being edited, valid fields simply let the dialog close.
    if (m_channel == nullptr)
        return true;
    m_channel->Name = name->text().toStdString();
    m_channel->PhUnit = jedPom->text().toStdString();
    m_channel->MinValue = *low;
    m_channel->MaxValue = *high;
    // The decimal point is the channel's own only where its type allows it.
    if (m_channel->PosPointEditable)
        m_channel->PosPoint = SemComboBox->currentIndex();
    // The save follows the last assignment so that it covers all the new values; a channel without
    // a device is changed in memory only.
    if (m_channel->Device)
        m_channel->Device->Save();
    return true;
}
