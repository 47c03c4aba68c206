/*
 * Builds the Polish warning for a record that stops one download after another: empty at 2
 * failures, worded from 3 on, with StuckAfter 0 read as the start of the history.
 */
#include "comm/DeviceOutcome.h"

#include "comm/Klt47DateInterpreter.h"
#include "platform/DateTime.h"

std::string RepeatedFailureText(const TDeviceOutcome& outcome) {
    if (outcome.FailedDownloads < kRepeatedFailureDownloads)
        return {};
    const std::string where =
        outcome.StuckAfter != 0
            ? FormatDateTime(Tklt47DateInterpreter{}.ToDateTime(outcome.StuckAfter))
            : std::string("początku historii");
    return "rekord z " + where + " nie daje się odczytać od " +
           std::to_string(outcome.FailedDownloads) + " pobrań – sprawdź rejestrator";
}
