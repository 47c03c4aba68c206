/*
 * Asks for a password in a modal dialog and reports whether it was cancelled, right or wrong.
 * AskPassword can be called repeatedly on one dialog, since it empties the field before and after
 * each run. The password object is borrowed and must outlive the dialog.
 */
#include "pages/PasswordDlg.h"

#include "pages/AdvancedPassword.h"
#include "pages/PropertyDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDlg::TPasswordDlg(const TAdvancedPassword* password, QWidget* parent)
    : QDialog(parent), m_password(password) {
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral(" Autoryzacja"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Proszę podać hasło:"), this);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // The style property takes a character code; 42 is the asterisk.
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    label->setBuddy(PasswordEdit);
    layout->addWidget(label);
    layout->addWidget(PasswordEdit);
    // The buttons close the dialog directly; the password is checked after exec() returns.
    AddConfirmButtons(this, layout, OK, cancel);
}

int TPasswordDlg::AskPassword() {
    PasswordEdit->clear();
    PasswordEdit->setFocus();
    const int result = exec();
    // Copied before the field is emptied, as Verify needs it below.
    const QString typed = PasswordEdit->text();
    // The typed text does not stay in the widget longer than needed.
    PasswordEdit->clear();
    if (result != QDialog::Accepted)
        return -1;
    // Without a password object every confirmed entry counts as wrong. Success is 0, so the result
    // must not be tested as a boolean.
    return m_password != nullptr && m_password->Verify(typed) ? 0 : 1;
}
