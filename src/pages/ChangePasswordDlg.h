#pragma once

#include "pages/PropertyDialog.h"

class QLineEdit;
class TAdvancedPassword;

// "Zmiana hasła": sets a new advanced-mode password, typed twice.
class TChangePasswordDlg final : public TPropertyDialog {
    Q_OBJECT
public:
    explicit TChangePasswordDlg(TAdvancedPassword* password, QWidget* parent = nullptr);

    // Shows the dialog modally; true when a new password was stored.
    bool ChangePassword();

    QLineEdit* NewPassword = nullptr;
    QLineEdit* RepeatPassword = nullptr;

protected:
    bool storeValues() override;

private:
    TAdvancedPassword* m_password;
    bool m_changed = false;
};
