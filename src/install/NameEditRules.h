#pragma once

#include "platform/DateTime.h"

#include <QLocale>
#include <QString>

#include <optional>

// Rules of the naming grid: which cells may be edited and what a text typed
// into a cell does. Numbers use the decimal separator of the user's locale
// (QLocale's default).
namespace nameedit {

enum class RowKind { In, Out };

// Grid columns; column 0 ("Data inst.") is fixed.
constexpr int kColDate = 0;
constexpr int kColName = 1;
constexpr int kColUnit = 2;
constexpr int kColMin = 3;
constexpr int kColMax = 4;

// What one change of a cell's text leads to.
enum class Action {
    Save,   // copy the row into its channel
    Keep,   // copy nothing: the channel keeps its last value
    Reject, // not a number: message, the cell and the value become 0
};

// Whether an editor may open on a cell: an output row lets the user edit
// only its name.
bool MayEdit(RowKind kind, int col);

Action Classify(RowKind kind, int col, const QString& text, const QLocale& locale = QLocale());

// A number as typed by the user; nothing when it does not convert.
std::optional<double> ParseNumber(const QString& text, const QLocale& locale = QLocale());
// The general floating-point form with the locale's decimal separator.
QString FormatNumber(double value, const QLocale& locale = QLocale());
// Date in the locale's short form and time in its long form, blank between.
QString FormatDateTime(TDateTime value, const QLocale& locale = QLocale());

} // namespace nameedit
