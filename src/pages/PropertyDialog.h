#pragma once

#include <QDialog>

class QBoxLayout;
class QComboBox;
class QPushButton;

// The width a window needs for its title bar to show `title` whole.
int TitleBarWidth(const QWidget& window, const QString& title);

// Adds the row "Zatwierdź" (default, Enter: accepts) and "Anuluj" (rejects)
// at the bottom of `layout` of `dialog`, named "OK" and "cancel".
void AddConfirmButtons(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);

// Common frame of the editing dialogs: "Zatwierdź" (default, Enter) checks the
// fields and stores them, and the dialog closes only when that succeeded;
// "Anuluj", Escape and the close box close it without storing anything.
class TPropertyDialog : public QDialog {
    Q_OBJECT
public:
    QPushButton* OK = nullptr;
    QPushButton* cancel = nullptr;

protected:
    TPropertyDialog(QWidget* parent, const QString& title);

    // Adds "Zatwierdź" and "Anuluj" at the bottom of `layout`.
    void addButtons(QBoxLayout* layout);
    // Checks the fields and writes them into the edited object; false keeps
    // the dialog open (the check has told the user why).
    virtual bool storeValues() = 0;

    void done(int result) override;
};

// The decimal-point list "0" … "0.00000" of both editing dialogs.
QComboBox* MakeDecimalPointList(QWidget* parent);
