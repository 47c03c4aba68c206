#pragma once

#include "pages/PropertyDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TOutUnitV4;
class TUnitListV4;

// "Właściwości urządzenia": an output's name and the input channel it
// follows. The list of input channels is kept in line by the device page;
// each entry carries the channel's IDLogDev as its data.
class TOutUnitSettingsForm final : public TPropertyDialog {
    Q_OBJECT
public:
    // `units` resolves the chosen entry to its channel.
    explicit TOutUnitSettingsForm(const TUnitListV4* units, QWidget* parent = nullptr);

    // Fills the dialog from the output and shows it modally.
    void EditOutput(TOutUnitV4* output);

    // The tag of an entry of inUnitNameComboBox.
    static qint64 EntryTag(const QComboBox* list, int index);

    QLineEdit* name = nullptr;
    QLineEdit* unitType = nullptr;
    QComboBox* inUnitNameComboBox = nullptr;
    QCheckBox* StdSemCheck = nullptr;
    QComboBox* SemComboBox = nullptr;

protected:
    bool storeValues() override;

private:
    const TUnitListV4* m_units;
    TOutUnitV4* m_output = nullptr;
};
