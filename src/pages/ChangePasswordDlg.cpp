/*
 * Asks for a new password twice and stores it through TAdvancedPassword. ChangePassword runs the
 * dialog modally, and storeValues validates the input, saves it and reports the outcome to the
 * user. The two share m_changed, which is how the caller learns whether a password was stored.
 */
#include "pages/ChangePasswordDlg.h"

#include "pages/AdvancedPassword.h"
#include "ui/DialogService.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit* passwordEdit(QWidget* parent, const char* objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setEchoMode(QLineEdit::Password);
    // Character code 42 shows an asterisk for each typed character.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    return edit;
}

} // namespace

TChangePasswordDlg::TChangePasswordDlg(TAdvancedPassword* password, QWidget* parent)
    : TPropertyDialog(parent, QStringLiteral("Zmiana hasła")), m_password(password) {
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    NewPassword = passwordEdit(this, "NewPassword");
    RepeatPassword = passwordEdit(this, "RepeatPassword");
    form->addRow(QStringLiteral("Nowe hasło:"), NewPassword);
    form->addRow(QStringLiteral("Powtórz hasło:"), RepeatPassword);
    layout->addLayout(form);
    addButtons(layout);
}

bool TChangePasswordDlg::ChangePassword() {
    NewPassword->clear();
    RepeatPassword->clear();
    // Reset on each run, because the same dialog object can be shown again after a successful
    // change.
    m_changed = false;
    NewPassword->setFocus();
    exec();
    // Keeps the typed passwords from staying in the fields after the dialog closes.
    NewPassword->clear();
    RepeatPassword->clear();
    return m_changed;
}

bool TChangePasswordDlg::storeValues() {
    // Checked before the comparison, because two empty fields would count as equal.
    if (NewPassword->text().isEmpty()) {
        ui::ShowMessage(this, QString(), QStringLiteral("Proszę wypełnić pole \"Nowe hasło\"!"),
                        ui::MsgIcon::None);
        return false;
    }
    if (NewPassword->text() != RepeatPassword->text()) {
        ui::ShowMessage(this, QStringLiteral("Komunikat"),
                        QStringLiteral("Podane hasła nie są takie same!"), ui::MsgIcon::None);
        return false;
    }
    // A missing password object is reported to the user in the same way as a failed write.
    if (m_password == nullptr || m_password->Change(NewPassword->text()) != 0) {
        ui::ShowMessage(this, QStringLiteral("Błąd"),
                        QStringLiteral("Nie udało się zapisać nowego hasła."), ui::MsgIcon::Error);
        return false;
    }
    // Reached only after Change has returned 0, so a cancelled or failed attempt leaves
    // ChangePassword returning false.
    m_changed = true;
    ui::ShowMessage(this, QStringLiteral("Komunikat"), QStringLiteral("Hasło zostało zmienione."),
                    ui::MsgIcon::Information);
    return true;
}
