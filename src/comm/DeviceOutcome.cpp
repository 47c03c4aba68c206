/*
 * Turns the outcome of a device's downloads into Polish phrases, where an empty string means there
 * is nothing to tell. The functions keep no state and only read the outcome, so they can be called
 * in any order.
 */
#include "comm/DeviceOutcome.h"

#include "comm/Klt47DateInterpreter.h"
#include "platform/DateTime.h"

std::string RepeatedFailureText(const TDeviceOutcome& outcome) {
    if (outcome.FailedDownloads < kRepeatedFailureDownloads)
        return {};
    // A StuckAfter of 0 is not a date: the text then names the start of the history.
    const std::string where =
        outcome.StuckAfter != 0
            ? FormatDateTime(Tklt47DateInterpreter{}.ToDateTime(outcome.StuckAfter))
            : std::string("początku historii");
    return "rekord po " + where + " nie daje się odczytać od " +
           std::to_string(outcome.FailedDownloads) + " pobrań – sprawdź rejestrator";
}

std::string OutcomeNotes(const TDeviceOutcome& outcome) {
    const Tklt47DateInterpreter dates;
    std::string notes;
    // The separator goes in only before a later note, so a single note stands without it.
    auto add = [&notes](const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; };
    if (outcome.RejectedRecords > 0) {
        // Ten characters are the length of a yyyy-mm-dd date, which drops the time.
        const std::string day =
            FormatDateTime(dates.ToDateTime(outcome.RejectedTime)).substr(0, 10);
        std::string note = "rekord z datą " + day + " – sprawdź zegar rejestratora";
        // With 3 rejected records the note ends in "(odrzucone rekordy: 3)"; a single one gets no
        // count.
        if (outcome.RejectedRecords > 1)
            note += " (odrzucone rekordy: " + std::to_string(outcome.RejectedRecords) + ")";
        add(note);
    }
    // Damage that was passed is placed by DamageAfter, while DamageStopText uses StuckAfter.
    if (outcome.PassedDamage) {
        const std::string where =
            outcome.DamageAfter != 0 ? "po " + FormatDateTime(dates.ToDateTime(outcome.DamageAfter))
                                     : std::string("na początku historii");
        add("uszkodzony rekord " + where + " zachowano w dzienniku i pominięto");
    }
    return notes;
}

std::string DamageStopText(const TDeviceOutcome& outcome) {
    if (!outcome.StoppedAtDamage)
        return {};
    const std::string where =
        outcome.StuckAfter != 0
            ? "po " + FormatDateTime(Tklt47DateInterpreter{}.ToDateTime(outcome.StuckAfter))
            : std::string("na początku historii");
    return "uszkodzony rekord " + where + " w pamięci rejestratora (zachowano w dzienniku)";
}
