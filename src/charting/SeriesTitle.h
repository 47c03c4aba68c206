#pragma once

#include <QString>

namespace charting {

// What the chart says of one series: its title "Name [unit]" (the printed
// legend's entry), the unit alone (for the value axis) and the address of
// its recorder (the legend on screen), -1 when not known.
struct TSeriesTitle {
    TSeriesTitle() = default;
    // A title alone: the unit is what its last brackets hold.
    TSeriesTitle(QString title) : Title(std::move(title)) { // NOLINT(google-explicit-constructor)
        const qsizetype open = Title.lastIndexOf(QLatin1String(" ["));
        if (open >= 0 && Title.endsWith(QLatin1Char(']')))
            Unit = Title.mid(open + 2, Title.size() - open - 3);
    }
    TSeriesTitle(QString title, QString unit, int address)
        : Title(std::move(title)), Unit(std::move(unit)), Address(address) {}
    // Lets a string literal stand for a title, as a QString would.
    TSeriesTitle(const char* title) : TSeriesTitle(QString::fromUtf8(title)) {} // NOLINT

    QString Title;
    QString Unit;
    int Address = -1;
};

} // namespace charting
