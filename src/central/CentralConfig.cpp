/*
 * Reads the central archive's settings from a key=value file and checks the connection strings in
 * them. Loading stops at the first unknown key or bad timeout; the connection strings are checked
 * only once the whole file has been read, so the order of lines does not matter. When a key is
 * repeated, the last line wins.
 */
#include "central/CentralConfig.h"

#include "central/Pg.h"

#include <charconv>
#include <fstream>
#include <unistd.h>

namespace {

// Stripping the carriage return too lets files with Windows line ends load.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> TCentralConfig::Reject(const std::string& server) {
    if (trim(server).empty())
        return "Nie podano serwera centralnego (nazwa usługi lub opis połączenia).";
    // Syntax is checked before the password, so the password test only sees a string that parses.
    if (!pg::ParseConnInfo(server, nullptr, nullptr))
        return "Niepoprawny opis połączenia z serwerem centralnym. Podaj nazwę usługi "
               "(service=NAZWA) albo opis w rodzaju host=SERWER dbname=BAZA user=UŻYTKOWNIK.";
    if (pg::HasPassword(server))
        return "Opis połączenia z serwerem centralnym zawiera hasło. Hasła nie zapisuje się w "
               "ustawieniach programu: usuń je i wpisz do pliku ~/.pgpass (albo użyj "
               "uwierzytelniania serwera).";
    return std::nullopt;
}

std::optional<TCentralConfig> TCentralConfig::Load(const std::string& path, std::string& error) {
    error.clear();
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    TCentralConfig config;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first '=' separates, since values contain their own: "server=service=zaklad"
        // gives the key "server" and the value "service=zaklad". A line without '=' becomes a key
        // with an empty value.
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        if (key == "server") {
            config.Server = value;
        } else if (key == "name") {
            config.Name = value;
        } else if (key == "office") {
            config.Office = value;
        } else if (key == "lock_timeout" || key == "statement_timeout") {
            long seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The number must fill the whole value: "60" passes, while "60s" stops before the 's'
            // and is refused, as are an empty value, 0 and 3601.
            if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
                seconds > 3600) {
                error = "Niepoprawna wartość " + key + " w wierszu " + std::to_string(number) +
                        " pliku " + path + " (liczba sekund od 1 do 3600).";
                return std::nullopt;
            }
            (key == "lock_timeout" ? config.LockTimeout : config.StatementTimeout) =
                std::chrono::seconds(seconds);
        } else {
            error = "Nieznany wiersz " + std::to_string(number) + " w pliku " + path +
                    " (dozwolone: server=, name=, office=, lock_timeout=, statement_timeout=).";
            return std::nullopt;
        }
    }
    // A file without server= is refused here even when it has office=, because the empty string
    // fails the check.
    if (auto reason = Reject(config.Server)) {
        error = *reason + " (plik " + path + ")";
        return std::nullopt;
    }
    // An empty office= is allowed, as it means that Server is used.
    if (!config.Office.empty())
        if (auto reason = Reject(config.Office)) {
            error = *reason + " (office=, plik " + path + ")";
            return std::nullopt;
        }
    return config;
}

std::string TCentralConfig::HostName() {
    char name[256] = {};
    // The last byte is kept out of the call and stays zero, so the name is terminated even if it
    // was cut short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "Vintra Soft";
    return name;
}
