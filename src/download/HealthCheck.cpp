/*
 * Condenses the newest journal entries into a status line and a matching exit code. RunCheck makes
 * sure the installation's database exists, opens the journal beside it and hands the two newest
 * downloads to JudgeDownloads. That function passes over a download still in progress and lets
 * JudgeFinished grade the finished one by its devices and its age. Judged builds each verdict, so
 * the label at the head of the line follows from the code.
 */
#include "download/HealthCheck.h"

#include "config/MainDBParams.h"

#include <filesystem>
#include <ostream>

namespace {

// "3 h 5 min", "2 dni 4 h", "12 min".
std::string AgeText(std::int64_t seconds) {
    // Whole units, rounded down: 183900 s is 3065 min, 51 h, 2 days, so "2 dni 3 h". Days start at
    // two, so 47 hours still reads "47 h 0 min".
    const std::int64_t minutes = seconds / 60;
    const std::int64_t hours = minutes / 60;
    const std::int64_t days = hours / 24;
    if (days >= 2)
        return std::to_string(days) + " dni " + std::to_string(hours % 24) + " h";
    if (hours >= 1)
        return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
    return std::to_string(minutes) + " min";
}

// The code indexes kLabel, so it must be 0 to 3 and the labels must keep the order of the
// CheckExit values.
THealth Judged(int code, const std::string& text) {
    static const char* const kLabel[] = {"OK", "UWAGA", "BŁĄD", "NIEZNANY"};
    return {code, std::string(kLabel[code]) + ": " + text};
}

// Seconds from `text` to `now`; false when the text is no time.
bool SecondsSince(const std::string& text, TDateTime now, std::int64_t& seconds) {
    const auto then = ParseDateTime(text);
    if (!then)
        return false;
    seconds = DateTimeToSeconds(now) - DateTimeToSeconds(*then);
    return true;
}

THealth JudgeFinished(const TJournalDownload& d, std::int64_t age, std::chrono::seconds maxAge) {
    int complete = 0;
    for (const TJournalDevice& line : d.Devices)
        complete += line.Outcome == TJournalOutcome::Complete ? 1 : 0;
    const int devices = static_cast<int>(d.Devices.size());
    const std::string when = "ostatnie pobieranie (" + d.Program + ") zakończone " + d.EndedAt +
                             ", " + AgeText(age) + " temu";
    const std::string counts = "urządzenia pobrane w całości: " + std::to_string(complete) + " z " +
                               std::to_string(devices);
    std::string summary = counts;
    int code = CheckExit::kOk;
    // No devices at all counts as failed too, so the partial case below has at least one complete
    // device and one incomplete.
    if (devices == 0 || complete == 0) {
        code = CheckExit::kCritical;
        summary = "nieudane: " + (d.Result.empty() ? std::string("nie pobrano danych") : d.Result);
    } else if (complete < devices) {
        code = CheckExit::kWarning;
        summary = "częściowe: " + counts;
    }
    // Age outranks the device count: even a complete download turns critical once it is older than
    // maxAge. An age equal to maxAge still passes. The summary stays in the line, so the reader
    // sees both facts.
    if (age > maxAge.count()) {
        return Judged(CheckExit::kCritical,
                      when + " (dłużej niż " + AgeText(maxAge.count()) + "); " + summary);
    }
    return Judged(code, when + "; " + summary);
}

} // namespace

THealth JudgeDownloads(const std::vector<TJournalDownload>& downloads, TDateTime now,
                       std::chrono::seconds maxAge, std::chrono::seconds running) {
    std::string runningNote;
    for (const TJournalDownload& d : downloads) {
        std::int64_t age = 0;
        // A finished download is aged from its end, an unfinished one from its start.
        if (!SecondsSince(d.Finished() ? d.EndedAt : d.StartedAt, now, age))
            return Judged(CheckExit::kUnknown, "niepoprawny czas w dzienniku pobrań: " +
                                                   (d.Finished() ? d.EndedAt : d.StartedAt));
        // A negative age would pass both limits below and look fresh, so it ends the check as
        // unknown.
        if (age < 0)
            return Judged(CheckExit::kUnknown, "pobieranie z " +
                                                   (d.Finished() ? d.EndedAt : d.StartedAt) +
                                                   " jest z przyszłości: zegar komputera "
                                                   "cofnięto albo jest niepoprawny");
        if (d.Finished()) {
            THealth health = JudgeFinished(d, age, maxAge);
            health.Line += runningNote;
            return health;
        }
        // Only the newest entry may count as running. With a limit of 4 h, one begun 3 h ago is
        // noted and passed over, one begun exactly 4 h ago is interrupted. A second unfinished
        // entry is critical whatever its age.
        if (!runningNote.empty() || age >= running.count())
            return Judged(CheckExit::kCritical, "ostatnie pobieranie (" + d.Program +
                                                    "), rozpoczęte " + d.StartedAt +
                                                    ", nie zakończyło się: program przerwano");
        runningNote = "; trwa pobieranie rozpoczęte " + d.StartedAt;
    }
    // Reached with an empty list, or with a single download that is still running; a second entry
    // always returns inside the loop.
    return Judged(CheckExit::kUnknown,
                  runningNote.empty()
                      ? "dziennik pobrań jest pusty: nie było jeszcze pobierania"
                      : "trwa pierwsze pobieranie, rozpoczęte " + downloads.front().StartedAt);
}

int RunCheck(const TDownloadOptions& options, std::ostream& out) {
    namespace fs = std::filesystem;
    const fs::path bases = fs::path(options.Dir) / "bases";
    std::error_code ec;
    // With the error_code overload a failed lookup does not throw; it reads as no installation.
    if (!fs::exists(bases / TMainDBParamsV4::kMainDbName, ec)) {
        out << Judged(CheckExit::kUnknown, "brak instalacji w katalogu " + options.Dir).Line
            << "\n";
        return CheckExit::kUnknown;
    }
    TDownloadJournal journal(bases.string());
    if (!journal.OpenForReading()) {
        const std::string why = journal.Error().empty()
                                    ? "dziennik pobrań jest pusty: nie było jeszcze pobierania"
                                    : journal.Error();
        out << Judged(CheckExit::kUnknown, why).Line << "\n";
        return CheckExit::kUnknown;
    }
    // Two: the newest may be the one running now.
    const THealth health =
        JudgeDownloads(journal.Recent(2), DateTimeNow(), options.Admin.MaxAge, options.Timeout);
    out << health.Line << "\n";
    return health.Code;
}
