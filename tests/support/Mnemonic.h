#pragma once

#include <QAbstractButton>
#include <QString>

// A button's text as it is drawn and read out: without the mnemonic marker.
inline QString ShownText(const QAbstractButton& button) {
    QString text = button.text();
    return text.remove(QLatin1Char('&'));
}
