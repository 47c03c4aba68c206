#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace reports {

// What the status bar shows for a report state: panel 1's text and whether
// the progress gauge is shown (panel 0 always reads "Raport").
struct TReportStatusLine {
    QString Detail;
    bool Gauge = false;
};

// The line for a state; nothing for a value that is not a report state (the
// status bar is then left as it is). `when` is the time of the reading being
// processed. Month files that could not be read are named after the
// "finished" texts.
std::optional<TReportStatusLine> ReportStatusLine(std::int32_t state, TDateTime when,
                                                  const QStringList& damagedMonths = {});

} // namespace reports
