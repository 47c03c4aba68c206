/*
 * Downloads the history of the installed devices without windows and turns the result into Polish
 * text and an exit code. Run() checks the directory, the instance lock, the configuration, the
 * devices and the port in turn, and leaves at the first that fails. downloadAll() then hands the
 * work to the bus operation thread and waits; the thread's message sink prints progress and sets a
 * flag in a Progress guarded by its mutex. What must outlive the thread is copied into a RunEnd,
 * from which report() makes the lines for the devices, the summary and the code.
 */
#include "download/UnattendedDownload.h"

#include "comm/DeviceOutcome.h"
#include "comm/DownloadRecorder.h"
#include "comm/HistoryStatus.h"
#include "comm/LineSpeed.h"
#include "comm/MBOpThr.h"
#include "comm/PollableAddress.h"
#include "config/MainDBParams.h"
#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/DateTime.h"
#include "platform/GatewayAddress.h"
#include "platform/InstanceLock.h"
#include "platform/PortTable.h"
#include "platform/ReasonText.h"
#include "storage/StorageFailure.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <vector>

// The wait loop in downloadAll() polls this flag, so a signal handler needs only this store;
// notifying a condition variable from a handler is not allowed. It is not reset here: once set, a
// later Run() in the same process stops too.
std::atomic<bool> TUnattendedDownload::StopRequested{false};

namespace {

// How often the waiting main thread looks at the stop request and the clock.
constexpr std::chrono::milliseconds kPollInterval{50};
// After an abort: how long the current device may take to store and
// acknowledge what was read (the thread's own flush bound, with room).
constexpr std::chrono::seconds kAbortWait{60};
// How long the bus thread may take to close the port and write every queued
// record to the archive.
constexpr std::chrono::seconds kStopWait{120};

// Wording for the progress lines. A code without a case, kNone among them, reads as no download.
const char* statusText(std::int32_t code) {
    switch (code) {
    case HistoryStatus::kReading:
        return "odczyt";
    case HistoryStatus::kNoAnswer:
        return "urządzenie nie odpowiada";
    case HistoryStatus::kTransmissionError:
        return "błąd transmisji";
    case HistoryStatus::kFinished:
        return "pobieranie zakończone";
    case HistoryStatus::kFinishedFailed:
        return "pobieranie zakończone, wystąpiły błędy transmisji";
    case HistoryStatus::kFinishedNotStored:
        return "pobieranie zakończone, nie wszystkie dane zapisano";
    case HistoryStatus::kFinishedSkipped:
        return "pobieranie zakończone, pominięto urządzenie";
    case HistoryStatus::kFinishedPortLost:
        return "pobieranie przerwane";
    case HistoryStatus::kFinishedRejected:
        return "pobieranie zakończone, część rekordów odrzucono";
    default:
        return "brak pobierania";
    }
}

// Time of the newest reading the download has put into the device's channels.
TDateTime newestReading(const TUnitV4& unit) {
    // 0.0 stands for no reading at all, and the progress line then leaves the time out. A channel
    // without a state is passed over.
    TDateTime newest = 0.0;
    for (const auto& channel : unit.InUnits)
        if (const TInUnitStateV4* state = channel->FindState(0))
            newest = std::max(newest, state->LastTime);
    return newest;
}

std::int64_t archiveId(const TUnitV4& unit) {
    // Reads the low 16 bits as a signed number: 0x9C40 (40000) becomes 40000 - 65536 = -25536.
    // Both the filling of RunEnd::storedRows and the lookup in report() go through here, so their
    // keys agree.
    return static_cast<std::int16_t>(unit.IDPhDev & 0xFFFF);
}

// What the operation thread reported, shared with the waiting main thread.
struct Progress {
    // Guards the fields below, which the sink writes on the operation thread and the main thread
    // reads while it waits.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::int32_t finalStatus = HistoryStatus::kNone;
    // The last line printed, so that only changes are printed.
    const TUnitV4* device = nullptr;
    // While device is still null any device differs from it, so the first line appears whatever
    // these two start with.
    std::int32_t status = -1;
    std::int32_t percent = -2;
};

// Sums over the devices for the summary line.
struct Totals {
    // report() unpacks this struct by position, so a field added, removed or moved here needs the
    // same change there.
    std::int64_t unreadTotal = 0;
    int unreadUnknown = 0;
    std::uint64_t notStoredTotal = 0;
    int failedDevices = 0;
    // A set, so that an archive that failed for several devices is warned about once.
    std::set<std::string> damagedFiles;
    std::vector<std::string> notes;
};

// The rest of a device's report line after its stored count: what went
// wrong, what its recorder still keeps, a record that keeps failing.
void describeOutcome(std::ostream& out, const TDeviceOutcome* o, Totals& t) {
    namespace fs = std::filesystem;
    // Null means the download recorded nothing for this device. It then counts as neither failed
    // nor complete, only among the recorders whose state is unknown.
    if (o) {
        switch (o->What) {
        case TDeviceOutcome::Kind::NoAnswer:
            out << ", POMINIĘTE: urządzenie nie odpowiada";
            ++t.failedDevices;
            break;
        case TDeviceOutcome::Kind::BadAddress:
            out << ", POMINIĘTE: adres spoza zakresu 1..253, urządzenia nie odczytano";
            ++t.failedDevices;
            break;
        case TDeviceOutcome::Kind::LeftUnread:
            if (o->StoppedAtDamage)
                out << ", NIEDOKOŃCZONE: " << DamageStopText(*o);
            else
                out << ", NIEDOKOŃCZONE: błędy transmisji przerwały odczyt";
            ++t.failedDevices;
            break;
        case TDeviceOutcome::Kind::NotAcknowledged:
            out << ", NIEDOKOŃCZONE: " << kNotAcknowledgedText;
            ++t.failedDevices;
            break;
        case TDeviceOutcome::Kind::NotStored:
            out << ", NIE ZAPISANO rekordów: " << o->NotStoredRecords << " - "
                << StorageFailureText(o->Failure) << "; rekordy pozostały w rejestratorze";
            t.notStoredTotal += o->NotStoredRecords;
            // The warning report() prints for these names calls the archive damaged or foreign,
            // which a merely locked file is not. Only the file name is kept, without its
            // directory.
            if (o->Failure.FileOnly() && o->Failure.Reason != TReason::Locked)
                t.damagedFiles.insert(fs::path(o->Failure.Path).filename().string());
            ++t.failedDevices;
            break;
        case TDeviceOutcome::Kind::Stopped:
        // An interruption is not held against the device: failedDevices stays as it is, and
        // report() gives the reason once for the whole run.
        case TDeviceOutcome::Kind::PortLost:
            out << ", PRZERWANE";
            break;
        case TDeviceOutcome::Kind::Complete:
            break;
        }
    }
    // What the recorder itself reported at the end; a device never
    // reached (or not answering) has no known count.
    if (o && o->Unread >= 0) {
        // A negative Unread means the count is not known. Zero is printed only when something went
        // wrong: a Complete device with 0 unread gets no text here, a NotStored one with 0 does.
        t.unreadTotal += o->Unread;
        if (o->Unread > 0 || o->What != TDeviceOutcome::Kind::Complete)
            out << ", nieodczytane rekordy w rejestratorze: " << o->Unread;
        // The promise that the next download fetches the rest is made only after plain line
        // errors. It is withheld when the reading stopped at damage or a repeated failure is
        // reported.
        if (o->Unread > 0 && o->What == TDeviceOutcome::Kind::LeftUnread && !o->StoppedAtDamage &&
            RepeatedFailureText(*o).empty())
            out << " (zostaną pobrane przy następnym pobieraniu)";
    } else {
        ++t.unreadUnknown;
        out << ", nie odczytano stanu rejestratora";
    }
    if (o) {
        // Each note goes out twice: in the device's own line, and with its address in the summary.
        // OutcomeNotes() also counts in report(), where a non-empty text alone is enough for
        // kDeviceFailed.
        for (const std::string& note : {RepeatedFailureText(*o), OutcomeNotes(*o)}) {
            if (note.empty())
                continue;
            out << ", " << note;
            t.notes.push_back("urządzenie " + std::to_string(o->Address) + ": " + note);
        }
    }
}

} // namespace

// What the download left for the report.
struct TUnattendedDownload::RunEnd {
    // Each Device pointer is compared with the units of the configuration in Run(), which is still
    // alive when report() looks them up.
    std::vector<TDeviceOutcome> outcomes;
    // Rows this run really added, per device (archive identifier).
    std::map<std::int64_t, std::uint64_t> storedRows;
    bool stopped = false;
    bool timedOut = false;
    // A lost gateway connection: the port failed during the download.
    std::string portFault;
};

// The streams are kept as references and must outlive this object.
TUnattendedDownload::TUnattendedDownload(TDownloadOptions options, std::ostream& out,
                                         std::ostream& err)
    : m_options(std::move(options)), m_out(out), m_err(err) {}

int TUnattendedDownload::Run() {
    namespace fs = std::filesystem;
    if (!m_options.Dir.empty()) {
        std::error_code ec;
        // Moves the whole process, because relative paths such as type.mdb below are resolved from
        // here.
        fs::current_path(m_options.Dir, ec);
        if (ec) {
            m_err << "Nie można przejść do katalogu " << m_options.Dir << ": "
                  << ErrnoText(ec.value()) << ".\n";
            return DownloadExit::kInstallation;
        }
    }
    std::error_code ec;
    const std::string workDir = fs::current_path(ec).string();
    const std::string basesDir = TMainDBParamsV4::kBasesDir;
    const std::string mainDb = basesDir + TMainDBParamsV4::kMainDbName;
    // Checked before the lock is tried, so a wrong directory is reported as a missing installation
    // and not as a lock problem. The error_code form does not throw: a path that cannot be
    // examined is answered like a missing one.
    if (!fs::exists(mainDb, ec)) {
        m_err << "Brak instalacji: w katalogu " << workDir << " nie ma pliku " << mainDb
              << ". Najpierw zainstaluj urządzenia w programie Vintra Soft.\n";
        return DownloadExit::kInstallation;
    }

    // Taken before the database is opened and kept to the end of the run.
    TInstanceLock lock(basesDir);
    // The lock is declared before the configuration and so is released after it, when the database
    // objects are already gone.
    const TInstanceLock::Result locked = lock.TryAcquire();
    if (locked != TInstanceLock::Result::Acquired) {
        m_err << lock.UserMessage() << " Pobieranie nie zostało uruchomione.\n";
        // Only a lock held elsewhere gives kLocked; failing to take it for another reason counts
        // as an installation problem.
        return locked == TInstanceLock::Result::Held ? DownloadExit::kLocked
                                                     : DownloadExit::kInstallation;
    }

    // The configuration, loaded as the program loads it.
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    if (config.DB->Open(config.MainDbPath(), false) != 0) {
        m_err << "Nie można otworzyć bazy danych " << workDir << "/" << mainDb << ". "
              << config.DB->ErrorText() << "\n";
        return DownloadExit::kInstallation;
    }
    config.Units->Load();
    config.Params->Load();
    config.Groups->Load();
    // Known only after Params->Load(). The database file can exist although the installation was
    // never finished.
    if (!config.Params->WasInstall) {
        m_err << "Instalacja w katalogu " << workDir
              << " nie jest zakończona. Najpierw zainstaluj urządzenia w programie Vintra Soft.\n";
        return DownloadExit::kInstallation;
    }
    std::vector<const TUnitV4*> devices;
    // The cursor starts at -1 and is carried from call to call. The order found here is also the
    // order of the report's lines.
    int cursor = -1;
    for (TUnitV4* unit = config.Units->FirstDevice(cursor, false); unit;
         unit = config.Units->NextDevice(cursor, false))
        devices.push_back(unit);
    if (devices.empty()) {
        m_err << "Brak zainstalowanych urządzeń: nie ma czego pobierać.\n";
        return DownloadExit::kInstallation;
    }
    // Stored rows are counted per identifier, so two devices sharing one could not be told apart;
    // the run ends before the port is touched.
    if (const std::string duplicate = config.Units->DuplicateIdText(); !duplicate.empty()) {
        m_err << duplicate << " Pobieranie nie zostało uruchomione.\n";
        return DownloadExit::kInstallation;
    }

    const int port = config.Params->COMPort;
    const std::string portName = "COM" + std::to_string(port);
    const std::string portPath = TPortTable::Load().DevicePath(port);
    // An unknown port is refused before the journal is opened, so it is told on the error stream
    // only.
    if (portPath.empty()) {
        m_err << "Blad otwarcia portu komunikacyjnego: port " << portName
              << " nie istnieje (sprawdź adapter lub plik ports.conf).\n";
        return DownloadExit::kPort;
    }

    m_portName = portName + " (" + portPath + ")";
    // Must come before downloadAll(), which uses m_journal without testing it for null.
    startJournal(basesDir);

    const std::int32_t baud = config.Params->BaudRate;
    const bool gateway = ParseGatewayAddress(portPath).has_value(); // speed is the gateway's
    // A stored speed outside the known line speeds ends the run only when the path is no gateway
    // address.
    if (!gateway && !IsLineSpeed(baud)) {
        m_err << "Blad otwarcia portu komunikacyjnego " << portName << ": "
              << LineSpeedRefusal(baud) << "\n";
        m_journal->RecordNotStarted("Blad otwarcia portu komunikacyjnego " + portName + ": " +
                                    LineSpeedRefusal(baud));
        return DownloadExit::kPort;
    }

    RunEnd end;
    // Nonzero only when the port did not open. No device was read then and end is still empty, so
    // there is nothing to report.
    if (const int failed = downloadAll(config, portName, portPath, devices, end); failed != 0)
        return failed;
    const int code = report(devices, end.outcomes, end.storedRows, end.stopped, end.timedOut);
    // A port fault outranks the code report() chose, be it kOk or kStopped.
    if (end.portFault.empty())
        return code;
    // Said after the report, whose lines show what was stored before.
    m_err << "Blad portu komunikacyjnego " << portName << ": " << end.portFault
          << " Rekordy, których nie zapisano, pozostały w rejestratorach.\n";
    return DownloadExit::kPort;
}

// The exit code, and the report: one line per device and the summary.
int TUnattendedDownload::report(const std::vector<const TUnitV4*>& devices,
                                const std::vector<TDeviceOutcome>& outcomes,
                                std::map<std::int64_t, std::uint64_t>& storedRows, bool stopped,
                                bool timedOut) {
    namespace fs = std::filesystem;
    // Matches by pointer, not by address, and gives null for a device the download never reached.
    auto outcomeOf = [&outcomes](const TUnitV4* unit) -> const TDeviceOutcome* {
        for (const TDeviceOutcome& o : outcomes)
            if (o.Device == unit)
                return &o;
        return nullptr;
    };
    bool noAnswer = false;
    bool notStored = false;
    bool leftUnread = false;
    bool portLost = false;
    for (const TDeviceOutcome& o : outcomes) {
        using Kind = TDeviceOutcome::Kind;
        // Records stored but not acknowledged, or records set aside: the
        // recorder's history did not all reach the archive.
        noAnswer = noAnswer || o.What == Kind::NoAnswer || o.What == Kind::BadAddress ||
                   o.What == Kind::NotAcknowledged || !OutcomeNotes(o).empty();
        notStored = notStored || o.What == Kind::NotStored;
        leftUnread = leftUnread || o.What == Kind::LeftUnread;
        portLost = portLost || o.What == Kind::PortLost;
    }
    // The first condition that holds decides: a run with one NotStored and one NoAnswer device
    // ends with 7, not 1, and with 6 if it was also stopped. A time-out sets stopped as well and
    // so ends with 6.
    const int code = stopped      ? DownloadExit::kStopped
                     : portLost   ? DownloadExit::kPort
                     : notStored  ? DownloadExit::kNotStored
                     : noAnswer   ? DownloadExit::kDeviceFailed
                     : leftUnread ? DownloadExit::kLeftUnread
                                  : DownloadExit::kOk;
    // Quiet runs say nothing when all went well; otherwise the report goes to
    // the error stream, where cron and systemd pick it up.
    if (m_options.Quiet && code == DownloadExit::kOk)
        return code;
    std::ostream& report = m_options.Quiet ? m_err : m_out;
    std::uint64_t stored = 0;
    Totals totals;
    // References into totals, so what describeOutcome() adds in the loop shows up under these
    // names.
    auto& [unreadTotal, unreadUnknown, notStoredTotal, failedDevices, damagedFiles, notes] = totals;
    for (const TUnitV4* unit : devices) {
        // operator[] puts in a zero for a device without an entry, which is why the map is not
        // const.
        const std::uint64_t added = storedRows[archiveId(*unit)];
        stored += added;
        const TDeviceOutcome* o = outcomeOf(unit);
        report << "Urządzenie " << (o ? o->Address : unit->StoredAddress) << " ("
               << unit->GetTypeName() << "): zapisane rekordy: " << added;
        describeOutcome(report, o, totals);
        report << "\n";
    }
    for (const std::string& name : damagedFiles)
        report << "Uwaga: archiwum " << name
               << " jest uszkodzone lub nie jest archiwum programu; pozostawiono je bez "
                  "zmian, a rekordów tego miesiąca nie zapisano.\n";
    if (portLost)
        report << "Port " << m_portName << ": " << kPortLostText
               << "; pobieranie przerwano, nieodczytane rekordy zostały w rejestratorach.\n";
    // Tested before stopped because a time-out sets both flags; the other way round it would be
    // reported as a request.
    if (timedOut)
        report << "Przekroczono czas pobierania (" << m_options.Timeout.count()
               << " s); pobieranie przerwano.\n";
    else if (stopped)
        report << "Pobieranie przerwano na żądanie.\n";
    report << "Podsumowanie: urządzenia " << devices.size() << ", zapisane rekordy " << stored
           << ", nieudane " << failedDevices << ", nieodczytane rekordy " << unreadTotal;
    // The unread total covers only recorders whose state is known. With one of three unknown, this
    // adds that the state of 1 of 3 was not read.
    if (unreadUnknown > 0)
        report << " (stanu " << unreadUnknown << " z " << devices.size()
               << " rejestratorów nie odczytano)";
    report << ", niezapisane rekordy " << notStoredTotal;
    for (const std::string& note : notes)
        report << "; " << note;
    report << std::endl;
    return code;
}

// Opens the port and runs the thread's download of every device until it
// ends, the time limit passes or a stop is asked: 0, or the exit code when
// the port could not be opened.
int TUnattendedDownload::downloadAll(TMainDBParamsV4& config, const std::string& portName,
                                     const std::string& portPath,
                                     const std::vector<const TUnitV4*>& devices, RunEnd& end) {
    const std::int32_t baud = config.Params->BaudRate;
    // Declared outside the block below so that it outlives the thread, whose sink writes to it.
    Progress progress;
    bool& stopped = end.stopped;
    bool& timedOut = end.timedOut;
    {
        TMBOpThr thread(config.Units.get(), config.BasesDir);
        thread.History.SetObserver(m_journal);
        m_journal->SetPortFaultSource([&thread] { return thread.PortFaultText(); });
        TMBOpThr* t = &thread;
        // Runs on the operation thread, which waits until it returns.
        thread.SetMessageSink([&, t](unsigned, std::uintptr_t, std::intptr_t) {
            const TUnitV4* device = t->History.Device;
            const std::int32_t status = t->History.StatusCode;
            const std::int32_t percent = t->History.Percent;
            const bool active = t->History.Active;
            std::lock_guard lock(progress.mutex);
            // A device that is not polled gets no reading line.
            if (active && device && !m_options.Quiet && IsPollableAddress(device->StoredAddress) &&
                (device != progress.device || status != progress.status ||
                 percent != progress.percent)) {
                // A device at address 5 being read, at 40 percent, gives "Urządzenie 5: odczyt,
                // 40%", then the newest reading's time if there is one. A negative percent is left
                // out.
                m_out << "Urządzenie " << int{device->Address} << ": " << statusText(status);
                if (percent >= 0)
                    m_out << ", " << percent << "%";
                if (const TDateTime newest = newestReading(*device); newest > 0.0)
                    m_out << ", ostatni rekord " << FormatDateTime(newest);
                m_out << std::endl;
            }
            // Updated for printed and unprinted messages alike, so the test above compares with
            // the previous message.
            progress.device = device;
            progress.status = status;
            progress.percent = percent;
            // An inactive message ends the wait only if bits 8 to 15 hold 0x10: 0x1003 & 0xFF00 is
            // 0x1000 and passes, 0x0003 gives 0 and does not. Without the mask any inactive
            // message would count as the end.
            if (!active && (status & 0xFF00) == 0x1000) {
                progress.finalStatus = status;
                progress.done = true;
                progress.cv.notify_all();
            }
        });
        if (thread.OpenPort(portPath) != 0) {
            m_err << "Blad otwarcia portu komunikacyjnego " << portName << " (" << portPath
                  << "): " << thread.OpenErrorText() << "\n";
            m_journal->RecordNotStarted("Blad otwarcia portu komunikacyjnego " + portName + ": " +
                                        thread.OpenErrorText());
            return DownloadExit::kPort;
        }
        thread.SetSpeed(baud);
        if (!m_options.Quiet && ParseGatewayAddress(portPath))
            m_out << "Pobieranie danych z " << devices.size() << " urządzeń, port " << portName
                  << " (" << portPath << ")" << std::endl;
        else if (!m_options.Quiet)
            m_out << "Pobieranie danych z " << devices.size() << " urządzeń, port " << portName
                  << " (" << portPath << "), " << baud << " b/s" << std::endl;
        // The sink, the observer, the port and the speed are all set before this, since the
        // operation thread works on its own from here.
        thread.StartHistory();

        // The steady clock is not moved by changes of the system time. Opening the port is not
        // counted in the limit.
        const auto deadline = std::chrono::steady_clock::now() + m_options.Timeout;
        // Held from here except inside the waits, which is when the sink gets its turn. If the
        // download ended before this point, done is already set and the loop is skipped.
        std::unique_lock lock(progress.mutex);
        while (!progress.done) {
            if (StopRequested) {
                stopped = true;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                stopped = timedOut = true;
                break;
            }
            // Never sleeps past the deadline: with 20 ms left it waits 20 ms, not 50. An early
            // wake-up does no harm, as the loop tests everything again.
            progress.cv.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
        }
        if (stopped) {
            // As an abort in the program: the current device keeps what was
            // stored, later devices are not read.
            thread.AbortHistory();
            // The abort is asked for with the mutex held, so that call must not wait for the sink;
            // the sink gets in again here. The result is not looked at: the outcomes are collected
            // either way.
            progress.cv.wait_for(lock, kAbortWait, [&] { return progress.done; });
        }
        // Released before the thread is ended, or a late message would block in the sink and
        // WaitFor() would run out its time.
        lock.unlock();
        end.outcomes = thread.History.Outcomes();
        end.portFault = thread.PortFaultText();
        thread.Terminate();
        if (!thread.WaitFor(kStopWait))
            m_err << "Wątek komunikacji nie zakończył się w czasie; zapis archiwum mógł "
                     "zostać przerwany.\n";
        // Read after the wait, because queued records are still being written while the thread
        // ends; an earlier count could fall short. The cast loses nothing, as archiveId() already
        // gives a 16-bit value.
        for (const TUnitV4* unit : devices)
            end.storedRows[archiveId(*unit)] =
                thread.StoredRecords(static_cast<std::int16_t>(archiveId(*unit)));
        // The journal lives on as a member while thread ends with this block, and the fault source
        // captures thread by reference, so both ties are cut here.
        thread.History.SetObserver(nullptr);
        m_journal->SetPortFaultSource({});
    }
    // The port fault is offered first, so that an entry still open gets the exact reason before
    // the general sentence below.
    if (m_journal && !end.portFault.empty())
        m_journal->EndIfOpen("Blad portu komunikacyjnego " + portName + ": " + end.portFault);
    if (m_journal)
        m_journal->EndIfOpen("Pobieranie przerwano przed jego zakończeniem");

    return 0;
}

void TUnattendedDownload::startJournal(const std::string& basesDir) {
    m_journal = std::make_shared<TDownloadRecorder>(basesDir, "vintra-download");
    // A notice is only printed; the download goes on.
    if (!m_journal->Notice().empty())
        m_err << m_journal->Notice() << "\n";
}

void TUnattendedDownload::NoteCentral(const std::string& text) {
    // Null when Run() gave up before startJournal(), on a held lock for example; the note is then
    // dropped.
    if (m_journal)
        m_journal->NoteCentral(text);
}
