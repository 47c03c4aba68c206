/*
 * Prints the recent downloads as a readable Polish listing. PrintHistory finds the installation,
 * opens its journal and passes the newest entries to WriteHistory, which only formats them. The
 * listing and the notice of an empty journal go to `out`, failures to `err`.
 */
#include "download/HistoryReport.h"

#include "download/UnattendedDownload.h"

#include <filesystem>
#include <ostream>

void WriteHistory(const std::vector<TJournalDownload>& downloads, std::ostream& out) {
    for (const TJournalDownload& d : downloads) {
        out << "Pobieranie nr " << d.Id << " (" << d.Program << "): " << d.StartedAt;
        // The result line belongs to a finished download; an unfinished one may be interrupted or
        // still running, and the wording allows for both.
        if (d.Finished())
            out << " - " << d.EndedAt << "\n  Wynik: " << d.Result << "\n";
        else
            out << " - NIEZAKOŃCZONE: program przerwano w trakcie pobierania (albo pobieranie "
                   "jeszcze trwa)\n";
        if (d.Devices.empty())
            out << "  Brak zapisanych urządzeń.\n";
        for (const TJournalDevice& line : d.Devices)
            out << "  Urządzenie " << JournalDeviceName(line) << ": " << JournalOutcomeText(line)
                << " [" << line.EndedAt << "]\n";
        if (!d.Central.empty())
            out << "  " << d.Central << "\n";
    }
}

int PrintHistory(const TDownloadOptions& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    const fs::path dir = options.Dir.empty() ? fs::current_path() : fs::path(options.Dir);
    const fs::path bases = dir / "bases";
    std::error_code ec;
    if (!fs::exists(bases / "main.mdb", ec)) {
        err << "Brak instalacji: w katalogu " << dir.string()
            << " nie ma pliku bases/main.mdb. Najpierw zainstaluj urządzenia w programie "
               "Vintra Soft.\n";
        return DownloadExit::kInstallation;
    }
    TDownloadJournal journal(bases.string());
    if (!journal.OpenForReading()) {
        // OpenForReading also returns false without an error text. That case counts as an empty
        // journal and exits with kOk, while a text makes it a failure.
        if (!journal.Error().empty()) {
            err << journal.Error() << ".\n";
            return DownloadExit::kInstallation;
        }
        out << "Dziennik pobrań jest pusty: nie zapisano jeszcze żadnego pobierania.\n";
        return DownloadExit::kOk;
    }
    const auto downloads = journal.Recent(options.HistoryCount);
    // WriteHistory prints nothing for an empty list, so the notice stands alone.
    if (downloads.empty())
        out << "Dziennik pobrań jest pusty: nie zapisano jeszcze żadnego pobierania.\n";
    WriteHistory(downloads, out);
    return DownloadExit::kOk;
}
