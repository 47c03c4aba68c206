/*
 * Sets up an installation, or adds devices to one, from the command line by driving the same
 * engine the graphical wizard uses. RunLineSetup enters the working directory, takes the instance
 * lock, opens the line and the database, then starts the engine. TConsoleWizard stands in for the
 * window: the engine reports devices and save errors to it and asks it for port and speed.
 * DriveEngine requests each step and polls the engine's state between them, giving up when a stop
 * is asked. Report then prints what was stored and picks the exit code.
 */
#include "download/LineSetup.h"

#include "comm/LineSpeed.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "download/UnattendedDownload.h"
#include "installengine/InstallLogic.h"
#include "installengine/InstallWizard.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "platform/DateTime.h"
#include "platform/InstanceLock.h"
#include "platform/PortTable.h"
#include "platform/ReasonText.h"
#include "platform/SerialAccess.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// WaitUntil polls this together with TUnattendedDownload::StopRequested. Nothing here clears it,
// so once set it also ends later waits whose condition does not hold yet.
std::atomic<bool> LineSetupStopRequested{false};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wizard's part, without a window: it reports what the scan finds and
// answers the port and speed the command line named.
class TConsoleWizard : public IInstallWizard {
public:
    // The stream is kept by reference and must outlive the wizard.
    TConsoleWizard(std::ostream& out, int port, int speed)
        : m_out(out), m_port(port), m_speed(speed) {}

    void Start(TInstallLogic*, bool) override {}
    void Release(const TInstallLogic*) override {}
    void ResetScanPage() override {}
    void SetDetectedCount(int) override {}
    void AddDeviceRow(const TUnitV4& device) override {
        m_out << "Znaleziono urządzenie: adres " << int{device.Address} << ", "
              << device.GetTypeName() << ", kanały: " << device.InUnits.size() << std::endl;
        // Only the pointer is kept, so the device must stay alive until Report has read it. The
        // lock pairs with the one in Found(), which may be called while the scan is still adding
        // devices.
        std::lock_guard lock(m_mutex);
        m_found.push_back(&device);
    }
    void FillNameGrid(const TUnitListV4&) override {}
    void Notify() override {}
    void HideWizard() override { m_hidden = true; }
    void ShowSaveError(const std::string& reason) override {
        std::lock_guard lock(m_mutex);
        // The text is stored before the flag is raised, so whoever sees SaveFailed() finds the
        // reason already in place. An empty reason gets a general wording, which keeps the final
        // message from ending in nothing.
        m_saveError = reason.empty() ? "nieznany błąd bazy instalacji" : reason;
        m_saveFailed = true;
    }
    int SelectedPort() const override { return m_port; }
    int SelectedSpeed() const override { return m_speed; }

    std::vector<const TUnitV4*> Found() const {
        // Returns a copy made under the lock, so the caller can walk it while devices are still
        // being added.
        std::lock_guard lock(m_mutex);
        return m_found;
    }
    bool Hidden() const { return m_hidden; }
    bool SaveFailed() const { return m_saveFailed; }
    std::string SaveError() const {
        std::lock_guard lock(m_mutex);
        return m_saveError;
    }

private:
    std::ostream& m_out;
    const int m_port;
    const int m_speed;
    mutable std::mutex m_mutex;
    std::vector<const TUnitV4*> m_found;
    // Atomic because DriveEngine polls these flags without taking the mutex.
    std::atomic<bool> m_hidden{false};
    std::atomic<bool> m_saveFailed{false};
    std::string m_saveError;
};

// The port's number in the port table: "COMn" names it, anything else (a
// device path, a network line) must be one of the table's entries.
int PortNumber(const std::string& port, const TPortTable& table, std::string& path) {
    // "COM3" gives 3 and the path the table holds for it. "COM3x" parses to 3 but stops short of
    // the end, so it is refused. A bare "COM" is too short for this branch and is looked up among
    // the entries.
    int number = 0;
    if (port.size() > 3 && port.compare(0, 3, "COM") == 0) {
        const auto [end, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), number);
        if (ec != std::errc() || end != port.data() + port.size())
            number = 0;
        // Zero and negative numbers get no path, and a number without a path is refused as well.
        // Either way the result is 0, which callers take as no such port.
        path = number > 0 ? table.DevicePath(number) : "";
        return path.empty() ? 0 : number;
    }
    // The whole entry must match the argument exactly. Without a match `path` is left as it was
    // and 0 is returned.
    for (const auto& [n, entry] : table.Entries())
        if (entry == port) {
            path = entry;
            return n;
        }
    return 0;
}

// Waits until `done` holds; false when a stop was asked first.
template <class Done> bool WaitUntil(Done done) {
    // The condition is tested before the stop flags, so a step that has already been reached
    // counts as done even when a stop arrives at the same moment.
    while (!done()) {
        if (LineSetupStopRequested || TUnattendedDownload::StopRequested)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A new installation's database in place of an old one, which is kept
// beside it under a name with the time of the replacement.
bool SetOldInstallationAside(const std::string& mainDb, std::ostream& out, std::ostream& err) {
    // Spaces and colons become dashes to keep the file name plain: a stamp with the time 12:30:05
    // ends in 12-30-05.
    std::string stamp = FormatDateTime(DateTimeNow());
    for (char& c : stamp)
        c = (c == ' ' || c == ':') ? '-' : c;
    const std::string aside = mainDb + ".przed-" + stamp;
    std::error_code ec;
    // The new name is in the same directory, so this is a plain rename and the old data is not
    // copied. On failure the caller gives up before creating a new database.
    fs::rename(mainDb, aside, ec);
    if (ec) {
        err << "Nie można odłożyć dotychczasowej instalacji " << mainDb << ": "
            << ErrnoText(ec.value()) << ".\n";
        return false;
    }
    out << "Dotychczasową instalację zachowano jako " << aside << std::endl;
    return true;
}

// Filled by ResolveLine and then used for opening the port, for the wizard's answers and for the
// messages. Port 0 means that no port was resolved; Speed is in bits per second.
struct TSetupLine {
    int Port = 0;
    std::string Path;
    int Speed = 0;
};

// Opens (or, for --setup, creates) the installation's database: 0 or the exit code.
int OpenInstallation(const TDownloadOptions& options, TMainDBParamsV4& config, std::ostream& out,
                     std::ostream& err) {
    // Three ways lead to an open database: --add needs an existing file, --setup continues an
    // unfinished installation in place, and --setup with --reinstall moves a finished one aside
    // and creates a new file.
    const std::string mainDb = config.MainDbPath();
    std::error_code ec;
    const bool exists = fs::exists(mainDb, ec);
    if (options.Admin.Add && !exists) {
        err << "Brak instalacji: nie ma pliku " << mainDb
            << ". Nową instalację tworzy opcja --setup.\n";
        return DownloadExit::kInstallation;
    }
    if (exists && config.DB->Open(mainDb, false) != 0) {
        err << "Nie można otworzyć bazy danych " << mainDb << ". " << config.DB->ErrorText()
            << "\n";
        return DownloadExit::kInstallation;
    }
    if (exists && options.Admin.Setup) {
        // WasInstall is read from the database, so the parameters must be loaded before it can
        // tell a finished installation from an unfinished one.
        config.Params->Load();
        if (config.Params->WasInstall) {
            if (!options.Admin.Reinstall) {
                err << "W katalogu " << fs::current_path(ec).string()
                    << " jest już instalacja. Opcja --reinstall zastępuje ją nową (dotychczasowa "
                       "zostaje zachowana obok), --add dopisuje urządzenia.\n";
                return DownloadExit::kInstallation;
            }
            // Closing comes before the rename, and it also makes IsOpen() false, which is what
            // lets the creation step below run for the replacement.
            config.DB->Close();
            if (!SetOldInstallationAside(mainDb, out, err))
                return DownloadExit::kInstallation;
        }
    }
    // An installation the wizard left unfinished is taken up, as the
    // program's next start would.
    if (!config.DB->IsOpen() && config.DB->Create(mainDb) != 0) {
        err << "Nie można utworzyć bazy danych " << mainDb << ". " << config.DB->ErrorText()
            << "\n";
        return DownloadExit::kInstallation;
    }
    // Loaded whichever way the database was opened. For --add, ResolveLine runs after this and
    // takes the stored port and speed from Params.
    config.Units->Load();
    config.Params->Load();
    config.Groups->Load();
    return 0;
}

// The line: port number and path, speed; 0 or the exit code.
int ResolveLine(const TDownloadOptions& options, const TMainDBParamsV4& config, TSetupLine& line,
                std::ostream& err) {
    const TPortTable table = TPortTable::Load();
    // For --setup this runs before OpenInstallation, so without a named port the number is the one
    // Params holds at that point, not one loaded from an existing installation.
    const std::string port = options.Admin.Port.empty()
                                 ? "COM" + std::to_string(config.Params->COMPort)
                                 : options.Admin.Port;
    line.Port = PortNumber(port, table, line.Path);
    if (line.Port == 0) {
        err << "Blad otwarcia portu komunikacyjnego: port " << port
            << " nie istnieje (sprawdź adapter; ścieżkę urządzenia lub linię sieciową trzeba "
               "wpisać do pliku ports.conf jako COMn=ŚCIEŻKA). "
            << BrlttyHint() << "\n";
        return DownloadExit::kPort;
    }
    // A speed given on the command line wins. Otherwise --add keeps the installation's own speed,
    // so new devices share the line with the old ones, and --setup falls back to 9600.
    line.Speed = options.Admin.Speed != 0 ? options.Admin.Speed
                 : options.Admin.Add      ? config.Params->BaudRate
                                          : 9600;
    // Checked before the port is opened, and it covers a stored speed as well as a typed one.
    if (!IsLineSpeed(line.Speed)) {
        err << "Blad otwarcia portu komunikacyjnego COM" << line.Port << ": "
            << LineSpeedRefusal(line.Speed) << "\n";
        return DownloadExit::kPort;
    }
    return 0;
}

// The line resolved and its port opened at its speed: 0 or the exit code.
int OpenLine(const TDownloadOptions& options, const TMainDBParamsV4& config, TMBOpThr& bus,
             TSetupLine& line, std::ostream& err) {
    if (const int failed = ResolveLine(options, config, line, err); failed != 0)
        return failed;
    // The speed is set only after the port has opened; the scan starts later, so it runs at the
    // resolved speed.
    if (bus.OpenPort(line.Path) != 0) {
        err << "Blad otwarcia portu komunikacyjnego COM" << line.Port << " (" << line.Path
            << "): " << bus.OpenErrorText() << " " << BrlttyHint() << "\n";
        return DownloadExit::kPort;
    }
    bus.SetSpeed(line.Speed);
    return 0;
}

// What was stored, device by device, and the exit code.
int Report(const TConsoleWizard& wizard, const TSetupLine& line, bool setup, std::ostream& out,
           std::ostream& err) {
    // Called only when DriveEngine succeeded, which includes a scan that found nothing. That case
    // has its own exit code, kDeviceFailed.
    const std::vector<const TUnitV4*> found = wizard.Found();
    if (found.empty()) {
        out << (setup ? "Nie znaleziono żadnego urządzenia" : "Nie znaleziono nowego urządzenia")
            << " na porcie COM" << line.Port << " (" << line.Path << ", " << line.Speed
            << " b/s); niczego nie zapisano.\n";
        return DownloadExit::kDeviceFailed;
    }
    int notStored = 0;
    for (const TUnitV4* device : found) {
        // A device still marked New was not stored. It is counted instead of listed, and a single
        // one is enough to make the whole run fail with kInstallation.
        if (device->New) {
            ++notStored;
            continue;
        }
        out << "Zapisano urządzenie " << int{device->Address} << " (" << device->GetTypeName()
            << ", ID " << device->IDPhDev << ")";
        // front() and back() need at least one channel. With exactly one, the same name is printed
        // at both ends of the range.
        if (!device->InUnits.empty())
            out << ": kanały „" << device->InUnits.front()->Name << "” … „"
                << device->InUnits.back()->Name << "”, bez zakresów";
        out << "\n";
    }
    if (notStored > 0) {
        err << "Nie zapisano " << notStored << " z " << found.size()
            << " urządzeń (szczegóły w dzienniku programu); instalacja nie jest zakończona.\n";
        return DownloadExit::kInstallation;
    }
    out << (setup ? "Zapisano instalację: " : "Dopisano do instalacji: ") << found.size()
        << " urządz., port COM" << line.Port << " (" << line.Path << "), " << line.Speed
        << " b/s.\n";
    return DownloadExit::kOk;
}

// The engine through scan, names and finish, as the wizard's buttons drive
// it; false when a stop was asked (nothing stored then).
bool DriveEngine(TInstallLogic& engine, TConsoleWizard& wizard, bool setup) {
    // Only a new installation has to be started and brought to the scan page; --add goes straight
    // to the scan request.
    if (setup) {
        engine.Start();
        if (!WaitUntil([&] { return engine.State == TInstallLogic::kStateScanIdle; }))
            return false;
    }
    // The idle state alone would not show that the scan is over, because --setup is already in it
    // when the scan is requested. The address having reached kScanEnd is what marks the end.
    engine.RequestScan();
    // A scan that has probed every address goes back to the idle scan page.
    if (!WaitUntil([&] {
            return engine.State == TInstallLogic::kStateScanIdle &&
                   engine.ScanAddress >= TInstallLogic::kScanEnd;
        }))
        return false;
    // As in the wizard, there is no going on without a device.
    if (wizard.Found().empty())
        return true;
    // The naming state must be reached before the next request, since the same call means
    // something else there: it stores the devices.
    engine.RequestNext();
    if (!WaitUntil([&] { return engine.State == TInstallLogic::kStateNaming; }))
        return false;
    // The devices are stored here; when they cannot be, the engine stays.
    engine.RequestNext();
    // A failed save does not bring the engine to kStateComplete, so the wait must end on
    // SaveFailed() too or it would go on until a stop was asked. The second test turns that ending
    // into false.
    if (!WaitUntil(
            [&] { return engine.State == TInstallLogic::kStateComplete || wizard.SaveFailed(); }) ||
        wizard.SaveFailed())
        return false;
    // The end shows differently in the two modes: --setup waits for the engine's finished state,
    // --add for the engine to hide the wizard.
    engine.RequestFinish();
    return WaitUntil(
        [&] { return setup ? engine.State == TInstallLogic::kStateFinished : wizard.Hidden(); });
}

} // namespace

int RunLineSetup(const TDownloadOptions& options, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    // Only --setup creates the directory. With --add a missing one makes the change of directory
    // below fail.
    if (options.Admin.Setup)
        fs::create_directories(fs::path(options.Dir) / TMainDBParamsV4::kBasesDir, ec);
    // This changes the directory of the whole process. The relative paths used from here on, such
    // as the bases directory and type.mdb, depend on it.
    fs::current_path(options.Dir, ec);
    if (ec) {
        err << "Nie można przejść do katalogu " << options.Dir << ": " << ErrnoText(ec.value())
            << ".\n";
        return DownloadExit::kInstallation;
    }
    // Taken before the database is touched. Being declared ahead of the configuration, the bus and
    // the engine, the lock object is destroyed after them.
    TInstanceLock lock(TMainDBParamsV4::kBasesDir);
    if (const auto locked = lock.TryAcquire(); locked != TInstanceLock::Result::Acquired) {
        err << lock.UserMessage() << "\n";
        return locked == TInstanceLock::Result::Held ? DownloadExit::kLocked
                                                     : DownloadExit::kInstallation;
    }
    // The configuration keeps working with this list through a pointer, so the list is declared
    // first and outlives it.
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    TMBOpThrOptions busOptions;
    busOptions.Timing.AnswerTimeoutMs = options.Admin.AnswerTimeoutMs;
    TMBOpThr bus(config.Units.get(), config.BasesDir, busOptions);
    // A new installation's line is opened before anything is written; added
    // devices go on the installation's line unless another is named.
    TSetupLine line;
    const bool setup = options.Admin.Setup;
    if (setup)
        if (const int failed = OpenLine(options, config, bus, line, err); failed != 0)
            return failed;
    if (const int failed = OpenInstallation(options, config, out, err); failed != 0)
        return failed;
    // The port may have to come from the stored parameters, so for --add the line can be opened
    // only after the installation has been loaded.
    if (!setup)
        if (const int failed = OpenLine(options, config, bus, line, err); failed != 0)
            return failed;
    out << "Przeszukiwanie adresów 1..253 na porcie COM" << line.Port << " (" << line.Path << "), "
        << line.Speed << " b/s" << std::endl;
    TConsoleWizard wizard(out, line.Port, line.Speed);
    TInstallLinks links;
    links.Wizard = &wizard;
    TInstallLogic engine(&config, setup, &bus, links);
    const bool finished = DriveEngine(engine, wizard, setup);
    // Runs after success, failure and stop alike. The engine is ended before the bus it works
    // through, and each gets up to 5 s.
    engine.Terminate();
    engine.WaitFor(5s);
    bus.Terminate();
    bus.WaitFor(5s);
    // Tested before `finished`, because DriveEngine returns false for a failed save as well and it
    // would otherwise be reported as an interrupted scan.
    if (wizard.SaveFailed()) {
        err << "Nie udało się zapisać urządzeń w bazie instalacji: " << wizard.SaveError() << ".\n";
        return DownloadExit::kInstallation;
    }
    if (!finished) {
        err << "Przerwano przeszukiwanie linii; niczego nie zapisano.\n";
        return DownloadExit::kStopped;
    }
    return Report(wizard, line, setup, out, err);
}
