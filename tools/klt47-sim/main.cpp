// klt47-sim: serves simulated KLT47 recorders on a pseudo-terminal.
//
// Prints the pty path (or writes "COMn=path" to FILE and prints that line),
// then one line per recorder with its address, channels, record count and the
// span of its history, and serves until interrupted. Everything it prints is
// Polish, like the rest of what the user sees.
#include "Klt47Simulator.h"

#include "platform/BuildInfo.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// One group per kind of option; a new option goes into its group's lines.
constexpr const char* kHelpText =
    "Użycie: klt47-sim [OPCJE]\n"
    "\n"
    "Symulowane rejestratory KLT47 odpowiadające jak urządzenia Modbus RTU na\n"
    "pseudoterminalu. Program wypisuje ścieżkę pseudoterminala (albo wiersz COMn=ścieżka,\n"
    "gdy podano --ports-conf; dla bramki adres rtu+tcp:// lub modbus+tcp://),\n"
    "potem po jednym wierszu dla każdego rejestratora,\n"
    "i obsługuje zapytania aż do Ctrl+C (SIGINT) lub SIGTERM.\n"
    "\n"
    "Rejestratory:\n"
    "  --recorder ADRES:KANAŁY  rejestrator o adresie 1..253 z 1..8 kanałami;\n"
    "                           opcję można powtarzać (domyślnie jeden: 1:8)\n"
    "  --seed S                 ziarno generatora historii (domyślnie 1; kolejne\n"
    "                           rejestratory dostają S+1, S+2, ...)\n"
    "\n"
    "Historia pomiarów (jedna z dwóch opcji):\n"
    "  --records N              N rekordów od 2026-01-31 12:00 (domyślnie 300)\n"
    "  --history-days D         historia z D dni (1..3660), kończąca się teraz\n"
    "  --history-end RRRR-MM-DD z --history-days: koniec historii na początku tego\n"
    "                           dnia (każde uruchomienie podaje tę samą historię)\n"
    "  --history-shape KSZTAŁT  test (domyślnie): wszystkie rodzaje zawartości, losowo;\n"
    "                           plant: przebiegi jak w zakładzie, co 15 minut (temperatury\n"
    "                           kotła z cyklem dobowym i spadkiem w weekend, ciśnienie\n"
    "                           z wolnym dryfem, przepływ zmieniający się ze zmianami,\n"
    "                           kilka przekroczeń zakresu, jedna dwudniowa przerwa)\n"
    "\n"
    "Łącze i usterki:\n"
    "  --baud B                 odpowiedzi w czasie, jaki zajęłyby przy B bit/s\n"
    "                           (domyślnie bez opóźnienia)\n"
    "  --garble UDZIAŁ          taki udział odpowiedzi (0..1) z błędną sumą CRC\n"
    "  --lose UDZIAŁ            taki udział zapytań (0..1) ginie na linii (bez odpowiedzi)\n"
    "  --bad-record ADRES:N     N-ty rekord (od 1) rejestratora ADRES jest uszkodzony:\n"
    "                           każda odpowiedź, która go niesie, ma błędną sumę CRC\n"
    "  --silent                 żaden rejestrator nie odpowiada\n"
    "  --silent-after N         rejestratory odpowiadają na N zapytań, potem milkną\n"
    "  --answer-delay MS        każda odpowiedź po MS milisekundach (0..10000)\n"
    "  --late ADRES:N:SEKUNDY   odpowiedź rejestratora ADRES na jego N-te zapytanie\n"
    "                           (od 1) przychodzi o tyle sekund później (0..60), raz\n"
    "  --twice ADRES:N          odpowiedź rejestratora ADRES na jego N-te zapytanie\n"
    "                           przychodzi dwa razy, raz; obie opcje można powtarzać\n"
    "\n"
    "Bramka sieciowa (zamiast pseudoterminala; tylko 127.0.0.1):\n"
    "  --rtu-tcp PORT           ramki RTU przez TCP na porcie PORT (jak ser2net);\n"
    "                           0 = dowolny wolny port\n"
    "  --modbus-tcp PORT        Modbus TCP na porcie PORT (identyfikator jednostki =\n"
    "                           adres rejestratora); 0 = dowolny wolny port\n"
    "  --drop-after N           bramka zrywa połączenie po N zapytaniach (jeden raz)\n"
    "\n"
    "Wyjście:\n"
    "  --ports-conf PLIK        zapisuje do PLIKU wiersz COMn=ścieżka (np. ports.conf\n"
    "                           w katalogu roboczym programu)\n"
    "  --com N                  numer portu n w tym wierszu (domyślnie 1)\n"
    "  --dump-history PLIK      zapisuje do PLIKU wszystkie rekordy (dla testów)\n"
    "  --help                   ten opis\n"
    "  --version                wersja programu\n"
    "\n"
    "Kody wyjścia: 0 zakończono sygnałem, 1 błąd pseudoterminala lub pliku,\n"
    "2 błędne wywołanie.\n";

// A wrong command line: what was wrong, and where to read how it goes.
int usageError(const std::string& what) {
    std::cerr << "klt47-sim: " << what << "\nOpis opcji: klt47-sim --help\n";
    return 2;
}

// Mean gap between two generated records, in seconds (the generator draws
// gaps evenly from 60 to 1800 s).
constexpr std::int64_t kMeanRecordGap = (60 + 1800) / 2;

std::int64_t recorderSeconds(TDateTime t) {
    return DateTimeToSeconds(t) - DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0}));
}

std::string recorderTimeText(std::uint32_t seconds) {
    return FormatDateTime(
        SecondsToDateTime(DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0})) + seconds));
}

// Every stored record, one line each, for tests that compare what a program
// made of the history with what was served: address, recorder time as text,
// mask, the value words and the decimals of the eight channels in the
// configuration the recorder reports when asked (all tab-separated; lists
// space-separated).
bool dumpHistory(const std::string& path, klt47sim::TKlt47Simulator& sim,
                 const std::vector<klt47sim::RecorderSpec>& specs) {
    std::ofstream out(path);
    out << "# address\ttime\tmask\tvalues\tdecimals\n";
    for (const auto& spec : specs) {
        auto& recorder = sim.Recorder(spec.address);
        const klt47sim::SimConfig config = recorder.CurrentConfig();
        for (const auto& record : recorder.Records()) {
            out << int{spec.address} << '\t' << recorderTimeText(record.time) << '\t' << record.mask
                << '\t';
            for (std::size_t k = 0; k < record.values.size(); ++k)
                out << (k ? " " : "") << record.values[k];
            out << '\t';
            for (int ch = 0; ch < 8; ++ch)
                out << (ch ? " " : "") << config.decimals(ch);
            out << '\n';
        }
    }
    out.flush();
    return static_cast<bool>(out);
}

// Everything the command line sets.
struct Options {
    std::vector<klt47sim::RecorderSpec> specs;
    int records = 300;
    unsigned seed = 1;
    int baud = 0;
    int answerDelayMs = 0;
    double garble = 0.0;
    double lose = 0.0;
    int badAddress = 0;
    long badIndex = 0;
    std::string portsConf;
    int com = 1;
    std::string dumpPath;
    int historyDays = 0;
    klt47sim::HistoryShape shape = klt47sim::HistoryShape::Test;
    TDateTime historyEnd = DateTimeNow();
    klt47sim::Faults faults;
    std::vector<klt47sim::AnswerFault> answerFaults;
    int gatewayPort = -1; // serve as a gateway on 127.0.0.1 at this port
    klt47sim::TKlt47Simulator::Gateway gateway = klt47sim::TKlt47Simulator::Gateway::RtuOverTcp;
    long dropAfter = -1;
};

// "ADDR:N" or "ADDR:N:SECONDS" of --late and --twice; nullopt when it is not
// that. A value that is not a number throws.
std::optional<klt47sim::AnswerFault> answerFault(const std::string& value, bool late) {
    const auto first = value.find(':');
    const auto second = first == std::string::npos ? first : value.find(':', first + 1);
    if (first == std::string::npos || (late != (second != std::string::npos)))
        return std::nullopt;
    klt47sim::AnswerFault fault;
    const int address = std::stoi(value.substr(0, first));
    fault.n = std::stol(value.substr(first + 1, second - first - 1));
    if (address < 1 || address > 253 || fault.n < 1)
        return std::nullopt;
    fault.address = static_cast<std::uint8_t>(address);
    if (late) {
        const double seconds = std::stod(value.substr(second + 1));
        if (seconds < 0.0 || seconds > 60.0)
            return std::nullopt;
        fault.late = std::chrono::milliseconds(static_cast<long>(seconds * 1000.0 + 0.5));
    } else {
        fault.twice = true;
    }
    return fault;
}

// One option that takes a value; the exit code when the program ends here.
// A value that is not a number throws.
std::optional<int> applyOption(const std::string& arg, const std::string& value, Options& o) {
    if (arg == "--recorder") {
        const auto colon = value.find(':');
        const int address = std::stoi(value.substr(0, colon));
        klt47sim::RecorderSpec spec;
        if (colon != std::string::npos)
            spec.channels = std::stoi(value.substr(colon + 1));
        if (address < 1 || address > 253 || spec.channels < 1 || spec.channels > 8)
            return usageError("niepoprawny rejestrator: " + value +
                              " (adres 1..253, kanały 1..8).");
        spec.address = static_cast<std::uint8_t>(address);
        o.specs.push_back(spec);
    } else if (arg == "--records") {
        o.records = std::stoi(value);
    } else if (arg == "--history-days") {
        o.historyDays = std::stoi(value);
        if (o.historyDays < 1 || o.historyDays > 3660)
            return usageError("niepoprawna liczba dni historii: " + value + " (od 1 do 3660).");
    } else if (arg == "--history-end") {
        const auto end = ParseDateTime(value + " 00:00:00");
        if (value.size() != 10 || !end)
            return usageError("niepoprawna data końca historii: " + value + " (RRRR-MM-DD).");
        o.historyEnd = *end;
    } else if (arg == "--history-shape") {
        if (value != "test" && value != "plant")
            return usageError("niepoprawny kształt historii: " + value + " (test albo plant).");
        o.shape = value == "plant" ? klt47sim::HistoryShape::Plant : klt47sim::HistoryShape::Test;
    } else if (arg == "--silent-after") {
        o.faults.silenceAfterRequests = std::stol(value);
    } else if (arg == "--seed") {
        o.seed = static_cast<unsigned>(std::stoul(value));
    } else if (arg == "--baud") {
        o.baud = std::stoi(value);
    } else if (arg == "--garble") {
        o.garble = std::stod(value);
    } else if (arg == "--bad-record") {
        const auto colon = value.find(':');
        if (colon == std::string::npos)
            return usageError("niepoprawny uszkodzony rekord: " + value + " (ADRES:N).");
        o.badAddress = std::stoi(value.substr(0, colon));
        o.badIndex = std::stol(value.substr(colon + 1));
        if (o.badIndex < 1)
            return usageError("niepoprawny numer rekordu: " + value + " (od 1).");
    } else if (arg == "--lose") {
        o.lose = std::stod(value);
        if (o.lose < 0.0 || o.lose > 1.0)
            return usageError("niepoprawny udział zgubionych zapytań: " + value + " (od 0 do 1).");
    } else if (arg == "--answer-delay") {
        o.answerDelayMs = std::stoi(value);
        if (o.answerDelayMs < 0 || o.answerDelayMs > 10000)
            return usageError("niepoprawne opóźnienie odpowiedzi: " + value +
                              " (od 0 do 10000 ms).");
    } else if (arg == "--late" || arg == "--twice") {
        const bool late = arg == "--late";
        auto fault = answerFault(value, late);
        if (!fault)
            return usageError("niepoprawna usterka odpowiedzi: " + value +
                              (late ? " (ADRES:N:SEKUNDY, adres 1..253, N od 1, 0..60 s)."
                                    : " (ADRES:N, adres 1..253, N od 1)."));
        o.answerFaults.push_back(std::move(*fault));
    } else if (arg == "--ports-conf") {
        o.portsConf = value;
    } else if (arg == "--dump-history") {
        o.dumpPath = value;
    } else if (arg == "--com") {
        o.com = std::stoi(value);
    } else if (arg == "--rtu-tcp" || arg == "--modbus-tcp") {
        o.gatewayPort = std::stoi(value);
        o.gateway = arg == "--rtu-tcp" ? klt47sim::TKlt47Simulator::Gateway::RtuOverTcp
                                       : klt47sim::TKlt47Simulator::Gateway::ModbusTcp;
        if (o.gatewayPort < 0 || o.gatewayPort > 65535)
            return usageError("niepoprawny port TCP: " + value + " (od 0 do 65535).");
    } else if (arg == "--drop-after") {
        o.dropAfter = std::stol(value);
        if (o.dropAfter < 0)
            return usageError("niepoprawna liczba zapytań: " + value + " (od 0).");
    } else {
        return usageError("nieznana opcja: " + arg + ".");
    }
    return std::nullopt;
}

// The command line in order; the exit code when the program ends here
// (--help, or a wrong option).
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
    std::string arg;
    try {
        for (int i = 1; i < argc; ++i) {
            arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::cout << kHelpText;
                return 0;
            }
            if (arg == "--version") {
                std::cout << vs::VersionLine("klt47-sim (Vintra Soft)");
                return 0;
            }
            if (arg == "--silent") {
                o.faults.silent = true;
                continue;
            }
            const bool hasValue = i + 1 < argc;
            if (!hasValue)
                return usageError("brak wartości opcji " + arg + " lub nieznana opcja.");
            const std::string value = argv[++i];
            if (const auto code = applyOption(arg, value, o))
                return code;
        }
    } catch (const std::exception&) {
        return usageError("niepoprawna wartość opcji " + arg + ".");
    }
    return std::nullopt;
}

// The recorders' histories: a history of D days ends about now (or at the
// given end, so that every start serves the same history): it starts D days
// before and holds as many records as the mean gap fits into that span.
void planHistories(Options& o) {
    if (o.specs.empty())
        o.specs.push_back({});
    std::uint32_t startTime = klt47sim::DefaultStartTime();
    std::int64_t endTime = -1;
    if (o.historyDays > 0) {
        const std::int64_t span = std::int64_t{o.historyDays} * 86400;
        endTime = recorderSeconds(o.historyEnd);
        startTime = static_cast<std::uint32_t>(endTime - span);
        // Room for the gaps drawn short; the records after the end are cut below.
        o.records = o.shape == klt47sim::HistoryShape::Plant
                        ? klt47sim::PlantRecordsFor(span)
                        : static_cast<int>(span / kMeanRecordGap * 6 / 5);
    }
    for (std::size_t i = 0; i < o.specs.size(); ++i) {
        klt47sim::RecorderSpec& spec = o.specs[i];
        spec.records = o.records;
        spec.seed = o.seed + static_cast<unsigned>(i);
        spec.startTime = startTime;
        spec.shape = o.shape;
        if (endTime >= 0) {
            // The generator draws record by record, so fewer records are the
            // same history cut earlier: keep those up to the end.
            const auto history = klt47sim::GenerateHistoryOfShape(o.shape, spec.seed, spec.channels,
                                                                  o.records, startTime);
            spec.records = static_cast<int>(std::count_if(
                history.records.begin(), history.records.end(),
                [endTime](const klt47sim::SimRecord& r) { return r.time <= endTime; }));
        }
    }
}

// The line's behaviour and faults; the exit code when --bad-record names a
// record the simulator does not have.
std::optional<int> configure(klt47sim::TKlt47Simulator& sim, Options& o) {
    sim.SetBaud(o.baud);
    sim.SetAnswerDelay(std::chrono::milliseconds(o.answerDelayMs));
    o.faults.garbleShare = o.garble;
    sim.SetFaults(o.faults);
    sim.SetLoss(o.lose);
    for (const auto& fault : o.answerFaults) {
        const bool known = std::any_of(o.specs.begin(), o.specs.end(), [&](const auto& spec) {
            return spec.address == fault.address;
        });
        if (!known)
            return usageError("--late/--twice: nie ma rejestratora o adresie " +
                              std::to_string(fault.address) + ".");
        sim.AddAnswerFault(fault);
    }
    if (o.badAddress == 0)
        return std::nullopt;
    const auto found = std::find_if(o.specs.begin(), o.specs.end(),
                                    [&](const auto& spec) { return spec.address == o.badAddress; });
    if (found == o.specs.end())
        return usageError("--bad-record: nie ma rejestratora o adresie " +
                          std::to_string(o.badAddress) + ".");
    auto& recorder = sim.Recorder(static_cast<std::uint8_t>(o.badAddress));
    if (o.badIndex > static_cast<long>(recorder.Records().size()))
        return usageError("--bad-record: rejestrator " + std::to_string(o.badAddress) +
                          " ma mniej rekordów niż " + std::to_string(o.badIndex) + ".");
    recorder.SetBadRecord(recorder.Records()[static_cast<std::size_t>(o.badIndex - 1)].time);
    return std::nullopt;
}

// Writes the dump and ports.conf and prints the pty and the recorders; false
// (said on stderr) when a file cannot be written.
bool announce(klt47sim::TKlt47Simulator& sim, const Options& o) {
    // Before ports.conf, so whoever waits for ports.conf finds the dump whole.
    if (!o.dumpPath.empty() && !dumpHistory(o.dumpPath, sim, o.specs)) {
        std::cerr << "klt47-sim: nie można zapisać pliku " << o.dumpPath << ".\n";
        return false;
    }
    if (!o.portsConf.empty()) {
        std::ofstream conf(o.portsConf);
        conf << "COM" << o.com << "=" << sim.SlavePath() << "\n";
        conf.close();
        if (!conf) {
            std::cerr << "klt47-sim: nie można zapisać pliku " << o.portsConf << ".\n";
            sim.Stop();
            return false;
        }
        std::cout << "COM" << o.com << "=" << sim.SlavePath() << std::endl;
    } else {
        std::cout << sim.SlavePath() << std::endl;
    }
    for (const auto& spec : o.specs) {
        const auto& stored = sim.Recorder(spec.address).Records();
        std::cout << "rejestrator " << int{spec.address} << ": kanały " << spec.channels
                  << ", rekordy " << stored.size();
        if (!stored.empty())
            std::cout << ", " << recorderTimeText(stored.front().time) << " .. "
                      << recorderTimeText(stored.back().time);
        std::cout << std::endl;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto code = parseOptions(argc, argv, options))
        return *code;
    planHistories(options);

    // Block the stop signals before the serving thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    klt47sim::TKlt47Simulator sim(options.specs, options.seed);
    if (const auto code = configure(sim, options))
        return *code;
    sim.SetDropAfter(options.dropAfter);
    if (options.gatewayPort >= 0 && !sim.StartGateway(options.gateway, options.gatewayPort)) {
        std::cerr << "klt47-sim: nie można nasłuchiwać na porcie TCP " << options.gatewayPort
                  << " (127.0.0.1).\n";
        return 1;
    }
    if (options.gatewayPort < 0 && !sim.Start()) {
        std::cerr << "klt47-sim: nie można utworzyć pseudoterminala.\n";
        return 1;
    }
    if (!announce(sim, options))
        return 1;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.Stop();
    return 0;
}
