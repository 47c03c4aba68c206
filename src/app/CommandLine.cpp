/*
 * Turns the argument vector into a single TCommandLine value; nothing is printed and argv stays
 * unchanged. ParseCommandLine walks the arguments once from left to right, and the first request
 * for help or the version, or the first argument it cannot accept, ends the walk with its answer
 * in Text. Options meant for Qt are looked up only so that they, and a value standing in the next
 * argument, can be stepped over.
 */
#include "app/CommandLine.h"

#include "platform/BuildInfo.h"
#include "platform/License.h"

#include <array>
#include <string_view>

namespace {

struct QtOption {
    std::string_view name;
    bool takesValue;
};

// The command-line options QApplication takes for itself on Linux.
constexpr std::array kQtOptions{
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"qmljsdebugger", true},
    QtOption{"session", true},         QtOption{"display", true},
    QtOption{"geometry", true},        QtOption{"style", true},
    QtOption{"stylesheet", true},      QtOption{"name", true},
    QtOption{"title", true},           QtOption{"reverse", false},
    QtOption{"widgetcount", false},    QtOption{"nograb", false},
    QtOption{"dograb", false},         QtOption{"sync", false},
};

// Needs an argument that begins with a dash, which ParseCommandLine has checked. "--style=fusion"
// loses its dashes and everything from "=" on, and matches as "style"; a bare "--" becomes an
// empty name and matches nothing.
const QtOption* FindQtOption(std::string_view arg) {
    // Qt takes "-name" and "--name", a value after "=" or as the next argument.
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    arg = arg.substr(0, arg.find('='));
    for (const QtOption& option : kQtOptions)
        if (option.name == arg)
            return &option;
    return nullptr;
}

const char* const kUsage =
    "Użycie: vintra-soft [OPCJA]\n"
    "\n"
    "Vintra Soft instaluje rejestratory KLT47 na linii RS-485, pobiera zapisaną\n"
    "w nich historię pomiarów do miesięcznych archiwów i pokazuje ją w tabelach\n"
    "i na wykresach, które można wydrukować lub zapisać do pliku.\n"
    "\n"
    "Dane programu leżą w katalogu, w którym go uruchomiono: podkatalog bases/\n"
    "zawiera main.mdb (urządzenia, kanały, grupy, ustawienia) i po jednym\n"
    "archiwum pomiarów rrrr-mm.mdb na każdy miesiąc. Plik ports.conf w tym\n"
    "katalogu może przypisać portom COMn urządzenia szeregowe (COM1=/dev/ttyUSB0).\n"
    "\n"
    "Uruchomiony z menu pulpitu przez vintra-soft-launcher program pracuje\n"
    "w katalogu użytkownika ${XDG_DATA_HOME:-~/.local/share}/vintra-soft.\n"
    "\n"
    "Opcje:\n"
    "  --office [--server OPIS]\n"
    "                 otwiera archiwum centralne (serwer PostgreSQL) tylko do\n"
    "                 odczytu: tabele i wykresy dowolnej linii, bez portu i bez\n"
    "                 pobierania; serwer z --server albo z pliku central.conf\n"
    "  -h, --help     pokazuje ten opis i kończy pracę\n"
    "  -v, --version  pokazuje wersję programu i kończy pracę\n";

TCommandLine Complaint(const std::string& what) {
    return {TCommandLine::Action::Error,
            "vintra-soft: " + what + "\nOpis opcji: vintra-soft --help\n"};
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    TCommandLine office{TCommandLine::Action::Run, {}, {}};
    // Kept apart from the Server text, because "--server=" leaves that text empty and must still
    // count as given.
    bool serverGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--office") {
            office.What = TCommandLine::Action::Office;
            continue;
        }
        if (arg == "--server" || arg.starts_with("--server=")) {
            const bool inline_ = arg.starts_with("--server=");
            if (!inline_ && i + 1 >= argc)
                return Complaint("opcja „--server” wymaga opisu połączenia");
            // The prefix "--server=" is nine characters long. The separate form takes the next
            // argument whatever it looks like, so in "--server --office" the second word becomes
            // the description and the check after the loop complains.
            office.Server = inline_ ? std::string(arg.substr(9)) : std::string(argv[++i]);
            serverGiven = true;
            continue;
        }
        if (arg == "-h" || arg == "--help")
            return {TCommandLine::Action::Help, kUsage};
        if (arg == "-v" || arg == "--version")
            return {TCommandLine::Action::Version,
                    vs::VersionLine("Vintra Soft") + vs::kLicenseNotice};
        // Also stops an empty argument and a lone "-", so FindQtOption can drop its prefix.
        if (arg.size() < 2 || arg[0] != '-')
            return Complaint("nieoczekiwany argument „" + std::string(arg) + "”");
        const QtOption* qt = FindQtOption(arg);
        if (qt == nullptr)
            return Complaint("nieznana opcja „" + std::string(arg) + "”");
        // "-style fusion" uses up two arguments, "-style=fusion" only one. Without this step the
        // value would be refused as an unexpected argument.
        if (qt->takesValue && arg.find('=') == std::string_view::npos)
            ++i; // its value
    }
    // Checked after the loop so that the two options may come in either order.
    if (serverGiven && office.What != TCommandLine::Action::Office)
        return Complaint("opcja „--server” działa tylko z „--office”");
    return office;
}
