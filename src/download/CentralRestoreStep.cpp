// vintra-download --list-installations and --restore-central: the line's
// archive rebuilt from the central server after its PC lost its disk.
#include "central/CentralLocal.h"
#include "central/CentralRestore.h"
#include "config/MainDBParams.h"
#include "download/CentralStep.h"
#include "download/UnattendedDownload.h"
#include "model/Group.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/DateTime.h"
#include "platform/Log.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>

namespace {

namespace fs = std::filesystem;

// The fallback serves both a missing text and one that stod refuses, whether it is no number or
// out of range.
double number(const TMainDbSnapshot::Text& text, double otherwise) {
    if (!text)
        return otherwise;
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return otherwise;
    }
}

// A missing date and one that cannot be parsed both become 0.0.
TDateTime dateTime(const TMainDbSnapshot::Text& text) {
    const auto t = text ? ParseDateTime(*text) : std::nullopt;
    return t ? *t : 0.0;
}

// A new main.mdb with the devices and channels the server holds; false with
// `error` set. Devices of a type this program does not know are left out and
// counted in `skipped`.
// The channel groups the server keeps, with their members in order; a
// member whose channel the installation no longer has is left out.
void restoreGroups(TMainDBParamsV4& config, const TMainDbSnapshot& snapshot,
                   const std::map<std::int32_t, TUnitV4*>& units) {
    for (const TMainDbSnapshot::Group& g : snapshot.Groups) {
        TGroup* group = config.Groups->AddGroup(g.Name, g.Id);
        // Keeps MaxID at or above each restored id: starting from 0, groups 2, 7 and 4 leave it at
        // 7.
        config.Groups->MaxID = std::max(config.Groups->MaxID, g.Id);
        group->Active = g.Active;
        for (const TMainDbSnapshot::Member& m : g.Members) {
            // A channel id holds the device id in the upper 16 bits and the channel's bit number
            // in the lower ones: device 3, bit 5 gives 0x00030005. rebuildMainDb composes it the
            // same way, and the two must agree for members to be found.
            const auto id =
                (static_cast<std::uint32_t>(m.DeviceId) << 16) | static_cast<std::uint32_t>(m.Bit);
            const auto unit = units.find(m.DeviceId);
            // units holds just the devices that were rebuilt, so members on a skipped device drop
            // out here while their group is still kept.
            if (TInUnitV4* channel = unit != units.end() ? unit->second->FindIn(id) : nullptr)
                group->AddMember(channel);
        }
        group->Save();
    }
}

// Works in the order of dependence: an empty database, then devices with their channels, then the
// groups that look those channels up, and finally the installed mark.
bool rebuildMainDb(const std::string& basesDir, const TMainDbSnapshot& snapshot, int& skipped,
                   std::string& error) {
    // Declared before config, so the types outlive the configuration that is given their address.
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = basesDir;
    if (config.DB->Create(config.MainDbPath()) != 0) {
        error = config.DB->ErrorText();
        return false;
    }
    skipped = 0;
    std::map<std::int32_t, TUnitV4*> units;
    for (const TMainDbSnapshot::Device& d : snapshot.Devices) {
        const TTypeV4* type = types.FindById(d.TypeId);
        TUnitV4* unit =
            type ? config.Units->AddUnit(type, static_cast<std::uint8_t>(d.Address), d.Id)
                 : nullptr;
        // An unknown type and a device that AddUnit does not create are counted alike, and the
        // rebuild goes on with the next device.
        if (!unit) {
            ++skipped;
            continue;
        }
        units[d.Id] = unit;
        // The snapshot keeps the channels of all devices in one list, so each device picks out its
        // own.
        for (const TMainDbSnapshot::Channel& c : snapshot.Channels) {
            if (c.DeviceId != d.Id)
                continue;
            const auto id =
                (static_cast<std::uint32_t>(d.Id) << 16) | static_cast<std::uint32_t>(c.Bit);
            // The unit's channels exist already after AddUnit; the snapshot just fills them in. A
            // channel the unit does not have is passed over.
            TInUnitV4* in = unit->FindIn(id);
            if (!in)
                continue;
            in->Name = c.Name;
            in->PhUnit = c.Unit;
            // A limit or decimal count that is missing on the server leaves the value the new
            // channel already has.
            in->MinValue = number(c.MinValue, in->MinValue);
            in->MaxValue = number(c.MaxValue, in->MaxValue);
            in->PosPoint = static_cast<std::int32_t>(number(c.Decimals, in->PosPoint));
        }
        unit->RestoreStored(d.Deleted, dateTime(d.DateAdd), dateTime(d.DateDel));
    }
    config.Units->SaveAll();
    restoreGroups(config, snapshot, units);
    // Written last, after devices and groups. TParams takes WasInstall as true only for the stored
    // value 1.
    if (config.DB->UpdateParam("WasInstall", 1) != 0) {
        error = config.DB->ErrorText();
        return false;
    }
    return true;
}

void printInstallations(const std::vector<TCentralRestore::Installation>& all, std::ostream& out) {
    out << "Instalacje na serwerze centralnym: " << all.size() << "\n";
    for (const auto& i : all)
        out << "  „" << i.Name << "”  identyfikator " << i.Uid << ", komputer " << i.Host
            << ", ostatnio " << i.LastSeen << ", dane "
            << (i.FirstMonth.empty() ? std::string("brak") : i.FirstMonth + " … " + i.LastMonth)
            << "\n";
}

// What a directory to restore into may hold besides nothing: the settings
// and what a copy of an archive leaves (month files, the main database, the
// marks, the journal, SQLite's side files, a restore's temporary files).
bool leftOverOfABackup(const fs::path& entry, bool inBases) {
    // Static, so the pattern is compiled once. The whole name has to match: "2024-03.mdb",
    // "main.mdb-wal" and "central.db.tmp-12-3-journal" pass, "2024-03.mdb.bak" does not.
    static const std::regex basesFile(
        R"re((\d{4}-\d{2}\.mdb|main\.mdb|central\.db|journal\.db|\.vintra\.lock))re"
        R"re((-journal|-wal|-shm|\.tmp-[0-9-]+(-journal|-wal|-shm)?)?)re");
    const std::string name = entry.filename().string();
    std::error_code ec;
    if (inBases)
        return fs::is_regular_file(entry, ec) && std::regex_match(name, basesFile);
    // The type is checked as well as the name: a plain file called "bases" is foreign, and so is a
    // directory called "ports.conf".
    if (name == "bases")
        return fs::is_directory(entry, ec);
    return (name == TCentralConfig::kFileName || name == "ports.conf") &&
           fs::is_regular_file(entry, ec);
}

// Why `workDir` may not take a restored archive; empty when it may.
std::string refusedTarget(const std::string& workDir) {
    // The error_code overloads turn a failed query into false instead of an exception. A target
    // that does not exist yet is accepted.
    std::error_code ec;
    const fs::path dir(workDir);
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        return workDir + " nie jest katalogiem";
    // The program's own data directory is in use when it holds an installation.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The same precedence as in DefaultWorkDir, XDG_DATA_HOME before HOME with empty values
    // counting as unset; both must name the same directory for this check to work.
    const char* home = std::getenv("HOME");
    const fs::path dataDir = xdg && *xdg     ? fs::path(xdg) / "vintra-soft"
                             : home && *home ? fs::path(home) / ".local/share/vintra-soft"
                                             : fs::path();
    // equivalent compares the directories themselves, not their spelling, so a symbolic link or a
    // relative path to the data directory is recognised too. Without a main.mdb in it the
    // directory is judged by its contents below, like any other.
    if (!dataDir.empty() && fs::equivalent(dir, dataDir, ec) &&
        fs::exists(dir / "bases" / "main.mdb", ec))
        return workDir + " to katalog danych programu z działającą instalacją; "
                         "podaj inny katalog";
    // For a missing directory the iterator starts at its end, so the loop does not run and the
    // directory counts as empty. The same holds for bases below.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (!leftOverOfABackup(entry.path(), false))
            return "katalog " + workDir + " zawiera " + entry.path().filename().string() +
                   "; odtwarza się do pustego katalogu albo do kopii archiwum";
    for (const auto& entry : fs::directory_iterator(dir / "bases", ec))
        if (!leftOverOfABackup(entry.path(), true))
            return "katalog " + (dir / "bases").string() + " zawiera " +
                   entry.path().filename().string() +
                   "; odtwarza się do pustego katalogu albo do kopii archiwum";
    return {};
}

} // namespace

// Everything that can refuse the run (settings, target, choice of installation, identity,
// adoption) is asked before RestoreMonths. Then come the months, main.mdb when it is missing, and
// the identity. Each failure returns at once, leaving what was restored until then in place.
int TCentralStep::RunRestore() {
    std::string error;
    const std::optional<TCentralConfig> config = loadConfig(error);
    if (!config) {
        m_err << (error.empty() ? "Nie skonfigurowano serwera centralnego (plik central.conf w "
                                  "katalogu instalacji lub opcja --server)."
                                : error)
              << "\n";
        return DownloadExit::kUsage;
    }
    const std::string basesDir = workDir() + "/bases/";
    // Listing writes nothing into the directory, so the target is judged for a restore alone, and
    // before the server is contacted.
    if (m_options.RestoreCentral) {
        const std::string refused = refusedTarget(workDir());
        if (!refused.empty()) {
            m_err << "Nie odtworzono: " << refused << ".\n";
            return DownloadExit::kUsage;
        }
    }
    TCentralRestore restore(*config, basesDir);
    // Reads Reason and Detail at the moment of the call, so it has to follow the failed step
    // directly. The user sees the reason; the log gets the detail as well.
    auto failed = [&](int code) {
        m_err << "Serwer centralny: " << restore.Reason << "\n";
        vlog::Warning(vlog::TCategory::Central)
            << "restore from the central server: " << restore.Reason << ": " << restore.Detail;
        return code;
    };
    if (!restore.Connect())
        return failed(DownloadExit::kNotSent);
    if (m_options.ListInstallations) {
        std::vector<TCentralRestore::Installation> all;
        if (!restore.List(all))
            return failed(DownloadExit::kNotSent);
        printInstallations(all, m_out);
        return DownloadExit::kOk;
    }
    std::string which = m_options.Installation;
    std::error_code ec;
    // Without --installation, a central.db left in the target tells which installation the archive
    // belongs to. If it cannot be opened, which stays empty and the user is asked to name one.
    if (which.empty() && fs::exists(basesDir + TCentralLocal::kFileName, ec)) {
        TCentralLocal local;
        if (local.Open(basesDir, error))
            which = local.Uid();
    }
    if (which.empty()) {
        m_err << "Podaj instalację do odtworzenia: --installation NAZWA albo IDENTYFIKATOR "
                 "(lista: vintra-download --list-installations).\n";
        return DownloadExit::kUsage;
    }
    const auto installation = restore.Find(which);
    // A reason without detail is answered as a wrong call, anything else as trouble with the
    // server.
    if (!installation)
        return failed(restore.Detail.empty() && !restore.Reason.empty() ? DownloadExit::kUsage
                                                                        : DownloadExit::kNotSent);
    if (!restore.CheckIdentity(*installation))
        return failed(DownloadExit::kInstallation);
    // Asked now although the identity is taken at the very end, so that a refusal comes before
    // months are restored.
    if (m_options.Adopt && !restore.CheckMayAdopt(*installation))
        return failed(DownloadExit::kUsage);
    m_out << "Odtwarzanie archiwum instalacji „" << installation->Name << "” (" << installation->Uid
          << ") do " << basesDir << "\n";
    std::vector<TCentralRestore::Month> months;
    // Called back with a month's counts; the flush shows each line at once even when the output is
    // a pipe.
    const bool restored = restore.RestoreMonths(*installation, months, [this](const auto& m) {
        m_out << "  " << m.Name << ": wierszy na serwerze " << m.ServerRows << ", dopisano "
              << m.Added << (m.NewFile ? " (nowy plik)" : " (do istniejącego pliku)") << "\n"
              << std::flush;
    });
    if (!restored)
        return failed(DownloadExit::kNotStored);
    // An existing main.mdb is kept, because it may hold settings the server does not have, such as
    // the port.
    if (!fs::exists(basesDir + "main.mdb", ec)) {
        TMainDbSnapshot snapshot;
        int skipped = 0;
        if (!restore.ReadDevices(*installation, snapshot))
            return failed(DownloadExit::kNotSent);
        if (!rebuildMainDb(basesDir, snapshot, skipped, error)) {
            m_err << "Nie można utworzyć pliku " << basesDir << "main.mdb: " << error << "\n";
            return DownloadExit::kInstallation;
        }
        m_out << "Odtworzono bases/main.mdb: urządzenia " << snapshot.Devices.size() - skipped
              << ", kanały " << snapshot.Channels.size() << ", grupy kanałów "
              << snapshot.Groups.size() << ".\n"
              << "Ustawień portu nie ma na serwerze centralnym: wybierz port w programie.\n";
        if (skipped > 0)
            m_err << "Pominięto urządzenia nieznanego typu: " << skipped << ".\n";
    } else {
        m_out << "Plik bases/main.mdb istnieje; pozostawiono go bez zmian.\n";
    }
    // Comes last, so a run that failed on the months or on main.mdb never takes over the identity.
    if (m_options.Adopt && !restore.AdoptIdentity(*installation, months))
        return failed(DownloadExit::kNotStored);
    // The totals differ when rows were there already: months with 1000 rows, 1000 added, and 800
    // rows, 50 added, print 1800 and 1050.
    std::int64_t serverRows = 0;
    std::int64_t added = 0;
    for (const auto& m : months) {
        serverRows += m.ServerRows;
        added += m.Added;
    }
    m_out << "Odtworzono: miesiące " << months.size() << ", wierszy na serwerze " << serverRows
          << ", dopisano " << added << ".";
    if (m_options.Adopt)
        m_out << " Instalacja przesyła dalej jako „" << installation->Name << "”.\n";
    else
        m_out << " Tożsamości instalacji nie przejęto (bez --adopt): to archiwum nie będzie "
                 "przesyłane jako „"
              << installation->Name << "”.\n";
    return DownloadExit::kOk;
}
