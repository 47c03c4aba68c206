// Temporary program entry: opens (or reports on) the main database in the
// working directory and shows what it found. The full windows replace this.
#include "storage/Sqlite.h"

#include <QApplication>
#include <QLabel>
#include <QString>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    sqlite::Database db;
    QString text;
    if (db.openExisting("bases/main.mdb", true, sqlite::kMainDatabaseId))
        text = QStringLiteral("Vintra Soft v%1\nBaza danych: bases/main.mdb").arg(VS_VERSION);
    else
        text = QStringLiteral("Vintra Soft v%1\nBrak bazy danych bases/main.mdb (%2)")
                   .arg(VS_VERSION, QString::fromStdString(db.error()));
    QLabel label(text);
    label.setWindowTitle(QStringLiteral("Vintra Soft"));
    label.setMargin(24);
    label.show();
    return app.exec();
}
