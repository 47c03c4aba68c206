/*
 * Reads the command line of vintra-download into a TDownloadOptions and supplies the help text and
 * the default working directory. Parse handles the general options itself, passes the rest to
 * ParseAdminOption, and has AdminOptionsConflict judge the result at the end. A failure is always
 * an empty optional with a Polish message in error. Nothing is carried out here: the options are
 * just recorded for the caller.
 */
#include "download/DownloadOptions.h"

#include <charconv>
#include <filesystem>

// The first wrong argument ends the parsing. --help does not, so a wrong option after it still
// fails. An option given twice keeps its later value.
std::optional<TDownloadOptions> TDownloadOptions::Parse(const std::vector<std::string>& args,
                                                        std::string& error) {
    TDownloadOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.Version = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.Verbose = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.Quiet = true;
        } else if (arg == "--history") {
            options.History = true;
            // An optional count follows.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                const std::string& value = args[++i];
                int count = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), count);
                // from_chars stops at the first character that is no digit, so "5x" yields 5 with
                // end before the x; comparing end with the end of the text refuses it.
                if (ec != std::errc() || end != value.data() + value.size() || count < 1 ||
                    count > 10000) {
                    error = "Niepoprawna liczba w opcji --history: " + value +
                            " (liczba pobierań od 1 do 10000).";
                    return std::nullopt;
                }
                options.HistoryCount = count;
            }
        } else if (arg == "--central") {
            options.CentralOnly = true;
        } else if (arg == "--restore-central") {
            options.RestoreCentral = true;
        } else if (arg == "--adopt") {
            options.Adopt = true;
        } else if (arg == "--list-installations") {
            options.ListInstallations = true;
        } else if (arg == "--dir" || arg == "--timeout" || arg == "--server" ||
                   arg == "--installation") {
            // These four need a value, so running out of arguments is an error here, unlike after
            // --history.
            if (i + 1 >= args.size()) {
                error = "Brak wartości opcji " + arg + ".";
                return std::nullopt;
            }
            const std::string& value = args[++i];
            // Not judged here: TCentralStep::loadConfig checks the text later and treats an empty
            // one as no option at all, falling back to central.conf.
            if (arg == "--server") {
                options.Server = value;
                continue;
            }
            if (arg == "--installation") {
                options.Installation = value;
                continue;
            }
            if (arg == "--dir") {
                // Refused because an empty Dir is read elsewhere as "no directory given":
                // TCentralStep would use the current one.
                if (value.empty()) {
                    error = "Pusty katalog w opcji --dir.";
                    return std::nullopt;
                }
                options.Dir = value;
                continue;
            }
            // Only --timeout gets this far, as the three other options have continued the loop.
            long seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The upper limit is seven days: 604800 passes, 604801 does not.
            if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
                seconds > 7L * 24 * 60 * 60) {
                error = "Niepoprawny czas w opcji --timeout: " + value +
                        " (liczba sekund od 1 do 604800).";
                return std::nullopt;
            }
            options.Timeout = std::chrono::seconds(seconds);
        } else if (ParseAdminOption(args, i, options.Admin, error)) {
            if (!error.empty())
                return std::nullopt;
        } else {
            error = "Nieznana opcja: " + arg + ".";
            return std::nullopt;
        }
    }
    // Judged after the loop, when all options are known, so "--port COM3 --setup" is as good as
    // the reverse order. The assignment also leaves error empty on success.
    error = AdminOptionsConflict(options.Admin);
    if (!error.empty())
        return std::nullopt;
    return options;
}

// Joins the general text with the administrator's two parts, the usage lines under the usage and
// the options under the options. Defaults and exit codes are plain text here, tied to nothing in
// the code, so a change to one of them has to be repeated by hand.
std::string TDownloadOptions::HelpText() {
    // The usage part is made a std::string because two character pointers cannot be added; from
    // there on the sum is a string and kAdminHelpText can be appended as it is.
    return "Użycie: vintra-download [--dir KATALOG] [--quiet] [--verbose] [--timeout SEKUNDY]\n"
           "                      [--central] [--server POŁĄCZENIE]\n"
           "       vintra-download [--dir KATALOG] --history [N]\n"
           "       vintra-download --list-installations [--server POŁĄCZENIE]\n"
           "       vintra-download --restore-central [--installation NAZWA|ID] --dir KATALOG\n"
           "                      [--adopt] [--server POŁĄCZENIE]\n" +
           std::string(kAdminUsageText) +
           "\n"
           "Pobiera dane ze wszystkich zainstalowanych rejestratorów (jak \"Pobierz dane\"\n"
           "w programie Vintra Soft) i dopisuje je do archiwów w KATALOG/bases/.\n"
           "Port i prędkość są brane z ustawień instalacji (bases/main.mdb).\n"
           "\n"
           "  --dir KATALOG      katalog roboczy z instalacją (domyślnie bieżący, gdy jest\n"
           "                     w nim bases/main.mdb, a jeśli nie, katalog danych programu\n"
           "                     z menu: ${XDG_DATA_HOME:-~/.local/share}/vintra-soft)\n"
           "  --quiet            bez postępu i podsumowania, gdy wszystko się udało\n"
           "  -v, --verbose      dziennik pracy programu także na standardowe wyjście\n"
           "                     błędów (zwykle tylko w pliku\n"
           "                     "
           "${XDG_STATE_HOME:-~/.local/state}/vintra-soft/vintra-download.log)\n"
           "  --timeout SEKUNDY  najdłuższy czas pobierania (domyślnie 14400)\n"
           "  --central          tylko przesyła archiwum na serwer centralny, bez pobierania\n"
           "  --server POŁĄCZENIE  serwer centralny PostgreSQL: nazwa usługi (service=NAZWA)\n"
           "                     lub opis połączenia bez hasła (zamiast pliku central.conf)\n"
           "  --history [N]      pokazuje ostatnie N pobierań z dziennika pobrań\n"
           "                     (bases/journal.db; domyślnie 10), bez pobierania\n"
           "  --list-installations  wypisuje instalacje zapisane na serwerze centralnym\n"
           "  --restore-central  odtwarza archiwum (bases/) instalacji z serwera centralnego\n"
           "                     (np. po awarii dysku) do katalogu KATALOG: pustego albo\n"
           "                     z pozostałościami kopii archiwum\n"
           "  --installation NAZWA|ID  instalacja do odtworzenia (nazwa lub identyfikator)\n"
           "  --adopt            odtworzone archiwum przejmuje tożsamość instalacji: ten\n"
           "                     komputer zastępuje komputer linii i przesyła dalej jako ona\n"
           "  --help             ten opis\n"
           "  --version          wersja i licencja programu\n" +
           kAdminHelpText +
           "\n"
           "Gdy skonfigurowano serwer centralny (plik central.conf w katalogu roboczym lub\n"
           "opcja --server), dane przesyłane są na serwer po pobraniu. Hasło podaje się\n"
           "tylko w pliku ~/.pgpass albo przez uwierzytelnianie serwera.\n"
           "\n"
           "Kody wyjścia:\n"
           "  0  pobrano wszystko\n"
           "  1  pominięto urządzenie (nie odpowiada albo ma adres spoza 1..253),\n"
           "     rejestrator nie przyjął potwierdzenia albo odrzucono rekordy\n"
           "  2  błędne wywołanie\n"
           "  3  brak instalacji lub błąd bazy danych\n"
           "  4  błąd portu (także przejściówka odłączona w czasie pobierania albo\n"
           "     utracone połączenie z bramką sieciową)\n"
           "  5  instalacja używana przez inny program\n"
           "  6  przekroczony czas lub przerwano\n"
           "  7  nie zapisano części rekordów (np. brak miejsca na dysku, brak prawa\n"
           "     zapisu, uszkodzony plik miesiąca); rejestratory je zachowały\n"
           "  8  błędy transmisji przerwały odczyt; nieodczytane rekordy zostały\n"
           "     w rejestratorze do następnego pobierania\n"
           "  9  (z --central) nie przesłano danych na serwer centralny\n";
}

// Picks the first that applies: the current directory if it holds an installation, then
// XDG_DATA_HOME, then HOME. With no installation here, no XDG_DATA_HOME and a home of /home/u, the
// result is /home/u/.local/share/vintra-soft. That directory is not checked, so it may be missing
// or hold no installation.
std::string DefaultWorkDir(const std::string& current, const char* xdgDataHome, const char* home) {
    namespace fs = std::filesystem;
    // With the error_code a directory that cannot be examined counts as having no installation
    // instead of raising an exception.
    std::error_code ec;
    if (fs::exists(fs::path(current) / "bases" / "main.mdb", ec))
        return current;
    // A variable that is set but empty counts as unset; otherwise the result would be a path
    // relative to the current directory.
    if (xdgDataHome != nullptr && *xdgDataHome != '\0')
        return (fs::path(xdgDataHome) / "vintra-soft").string();
    if (home != nullptr && *home != '\0')
        return (fs::path(home) / ".local/share/vintra-soft").string();
    // With neither variable to go by, the current directory is returned although it has no
    // main.mdb.
    return current;
}
