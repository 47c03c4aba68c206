#include "pages/PropertyDialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QPushButton>

int TitleBarWidth(const QWidget& window, const QString& title) {
    // The window manager draws the title in a font of its own, commonly bold
    // and a little larger than the window's, beside an icon and two or three
    // buttons; this leaves room for all of them.
    QFont titleFont = window.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    constexpr int kIconAndButtons = 160;
    return QFontMetrics(titleFont).horizontalAdvance(title) + kIconAndButtons;
}

TPropertyDialog::TPropertyDialog(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    // Never so narrow that the title bar cuts the title.
    setMinimumWidth(TitleBarWidth(*this, title));
}

void AddConfirmButtons(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok,
                       QPushButton*& cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok = new QPushButton(QStringLiteral("&Zatwierdź"), dialog);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("&Anuluj"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void TPropertyDialog::addButtons(QBoxLayout* layout) {
    AddConfirmButtons(this, layout, OK, cancel);
}

void TPropertyDialog::done(int result) {
    if (result == QDialog::Accepted && !storeValues())
        return;
    QDialog::done(result);
}

QComboBox* MakeDecimalPointList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QStringLiteral("SemComboBox"));
    list->addItems({QStringLiteral("0"), QStringLiteral("0.0"), QStringLiteral("0.00"),
                    QStringLiteral("0.000"), QStringLiteral("0.0000"), QStringLiteral("0.00000")});
    list->setAccessibleName(QStringLiteral("Polożenie przecinka"));
    return list;
}
