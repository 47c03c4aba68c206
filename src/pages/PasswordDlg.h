#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TAdvancedPassword;

// " Autoryzacja": asks for the advanced-mode password.
class TPasswordDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(const TAdvancedPassword* password, QWidget* parent = nullptr);

    // -1 when cancelled, 0 when the typed password is right, 1 when wrong.
    int AskPassword();

    QLineEdit* PasswordEdit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* cancel = nullptr;

private:
    const TAdvancedPassword* m_password;
};
