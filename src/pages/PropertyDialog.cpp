#include "pages/PropertyDialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>

TPropertyDialog::TPropertyDialog(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
}

void TPropertyDialog::addButtons(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    OK = new QPushButton(QStringLiteral("Zatwierdź"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    row->addWidget(OK);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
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
