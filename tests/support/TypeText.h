#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Types like a user, letter by letter; Polish letters go as key events with
// their text, which QTest's ASCII key table cannot give.
inline void typeText(QWidget* widget, const QString& text) {
    for (QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClick(widget, static_cast<char>(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_A, QString(ch), Qt::NoModifier);
    }
}
