/*
 * Turns the administrator's options into a TAdminOptions, one argument at a time, and then judges
 * the finished set. The main parser offers ParseAdminOption each argument it does not know itself.
 * A true result means the argument was taken, even with a wrong value, so the caller has to look
 * at error to tell the two apart. Conflicts are checked separately once all arguments are read,
 * which makes the order of the options irrelevant to them.
 */
#include "download/AdminOptions.h"

#include <charconv>

namespace {

// "26h", "90m", "3600s", "2d", or a plain number of hours.
bool ParseAge(const std::string& text, std::chrono::seconds& age) {
    // from_chars accepts no leading blank or plus sign and reports a number too big for long as an
    // error; age is written only when everything has passed.
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || value < 1)
        return false;
    // The unit is all that follows the digits and must match in full, so "1.5h" is refused: its
    // unit would be ".5h".
    const std::string unit(rest, end);
    long factor = 0;
    if (unit.empty() || unit == "h")
        factor = 3600;
    else if (unit == "m" || unit == "min")
        factor = 60;
    else if (unit == "s")
        factor = 1;
    else if (unit == "d")
        factor = 86400;
    // The limit is divided instead of multiplying value, which could overflow, and factor is
    // tested first to avoid a division by zero. For "26h" the limit is 31622400 / 3600 = 8784
    // hours, and the age becomes 26 * 3600 = 93600 seconds.
    if (factor == 0 || value > 366L * 86400 / factor)
        return false;
    age = std::chrono::seconds(value * factor);
    return true;
}

} // namespace

const char* const kAdminUsageText =
    "       vintra-download [--dir KATALOG] --setup --port PORT [--speed B] [--reinstall]\n"
    "                      [--answer-timeout MS]\n"
    "       vintra-download [--dir KATALOG] --add [--port PORT] [--speed B] [--answer-timeout MS]\n"
    "       vintra-download [--dir KATALOG] --check [--max-age CZAS]\n";

const char* const kAdminHelpText =
    "  --setup            przeszukuje linię (adresy 1..253) jak kreator instalacji,\n"
    "                     zapisuje znalezione urządzenia (kanały \"Kanał k\", bez\n"
    "                     zakresów) jako nową instalację i wypisuje, co znalazł\n"
    "  --reinstall        z --setup: zastępuje istniejącą instalację\n"
    "  --add              dopisuje do instalacji nowe urządzenia, jak \"Dodaj\"\n"
    "  --port PORT        COMn, ścieżka urządzenia (/dev/ttyUSB0) lub rtu+tcp://HOST:PORT\n"
    "  --speed B          prędkość linii w b/s (domyślnie instalacji albo 9600)\n"
    "  --answer-timeout MS  z --setup i --add: czas oczekiwania na odpowiedź każdego\n"
    "                     adresu (domyślnie 500 ms; krótszy skraca przeszukiwanie)\n"
    "                     --setup i --add kończą się kodem 0, gdy zapisały urządzenia,\n"
    "                     1, gdy żadne nie odpowiedziało, a 3..6 jak niżej\n"
    "  --check            jeden wiersz o ostatnim pobieraniu; kod wyjścia jak we wtyczkach\n"
    "                     Nagios: 0 pełne i świeże, 1 częściowe, 2 nieudane lub za stare,\n"
    "                     3 nie wiadomo (brak instalacji lub dziennika)\n"
    "  --max-age CZAS     z --check: najstarsze dopuszczalne pobieranie, np. 26h, 90m, 2d\n"
    "                     (domyślnie 26h)\n";

bool ParseAdminOption(const std::vector<std::string>& args, std::size_t& i, TAdminOptions& options,
                      std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--check") {
        options.Check = true;
        return true;
    }
    if (arg == "--setup" || arg == "--add" || arg == "--reinstall") {
        (arg == "--setup" ? options.Setup
         : arg == "--add" ? options.Add
                          : options.Reinstall) = true;
        return true;
    }
    if (arg != "--max-age" && arg != "--port" && arg != "--speed" && arg != "--answer-timeout")
        return false;
    if (i + 1 >= args.size()) {
        error = "Brak wartości opcji " + arg + ".";
        return true;
    }
    // Moving i on makes the caller's loop skip the value; arg still refers to the option's own
    // element.
    const std::string& value = args[++i];
    if (arg == "--max-age") {
        if (!ParseAge(value, options.MaxAge))
            error = "Niepoprawny czas w opcji --max-age: " + value +
                    " (np. 26h, 90m, 3600s, 2d; najwyżej 366 dni).";
    } else if (arg == "--port") {
        if (value.empty())
            error = "Pusty port w opcji --port.";
        options.Port = value;
    } else if (arg == "--speed") {
        const auto [end, ec] =
            std::from_chars(value.data(), value.data() + value.size(), options.Speed);
        // The end test refuses trailing characters, as in "9600x". Zero is refused because a Speed
        // of 0 means that none was given.
        if (ec != std::errc() || end != value.data() + value.size() || options.Speed <= 0)
            error = "Niepoprawna prędkość w opcji --speed: " + value + ".";
    } else {
        int& ms = options.AnswerTimeoutMs;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (ec != std::errc() || end != value.data() + value.size() || ms < 10 || ms > 10000)
            error = "Niepoprawny czas w opcji --answer-timeout: " + value +
                    " (milisekundy od 10 do 10000).";
    }
    return true;
}

std::string AdminOptionsConflict(const TAdminOptions& options) {
    if (int{options.Check} + int{options.Setup} + int{options.Add} > 1)
        return "Opcje --check, --setup i --add wykluczają się.";
    if (options.Setup && options.Port.empty())
        return "Opcja --setup wymaga opcji --port.";
    if (options.Reinstall && !options.Setup)
        return "Opcja --reinstall działa tylko z --setup.";
    // Differing from the TAdminOptions defaults is what marks these three as given, so the 500
    // here has to change together with the default of AnswerTimeoutMs.
    if ((!options.Port.empty() || options.Speed != 0 || options.AnswerTimeoutMs != 500) &&
        !options.Setup && !options.Add)
        return "Opcje --port, --speed i --answer-timeout działają tylko z --setup lub --add.";
    return "";
}
