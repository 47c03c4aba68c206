#pragma once

#include "pages/PropertyDialog.h"

class QComboBox;
class QLineEdit;
class TInUnitV4;

// "Właściwości urządzenia logicznego": an input channel's name, unit and valid
// range. Accepted values go into the channel and its device is saved.
class TUnitsSettingsForm final : public TPropertyDialog {
    Q_OBJECT
public:
    explicit TUnitsSettingsForm(QWidget* parent = nullptr);

    // Fills the dialog from the channel and shows it modally.
    void EditChannel(TInUnitV4* channel);

    QLineEdit* name = nullptr;
    QLineEdit* unitType = nullptr;
    QLineEdit* jedPom = nullptr;
    QLineEdit* min = nullptr;
    QLineEdit* max = nullptr;
    QComboBox* SemComboBox = nullptr;

protected:
    bool storeValues() override;

private:
    TInUnitV4* m_channel = nullptr;
};
