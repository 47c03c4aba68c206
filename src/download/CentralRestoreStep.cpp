// vintra-download --list-installations and --restore-central: the line's
// archive rebuilt from the central server after its PC lost its disk.
#include "central/CentralLocal.h"
#include "central/CentralRestore.h"
#include "config/MainDBParams.h"
#include "download/CentralStep.h"
#include "download/UnattendedDownload.h"
#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/DateTime.h"
#include "platform/Log.h"

#include <filesystem>
#include <ostream>

namespace {

namespace fs = std::filesystem;

// Gives `otherwise` when the text is missing, does not start with a number or is out of range.
// std::stod stops at the first character that does not fit, so "12 V" yields 12.
double number(const TMainDbSnapshot::Text& text, double otherwise) {
    if (!text)
        return otherwise;
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return otherwise;
    }
}

// A missing text and one that ParseDateTime does not accept both become 0.0.
TDateTime dateTime(const TMainDbSnapshot::Text& text) {
    const auto t = text ? ParseDateTime(*text) : std::nullopt;
    return t ? *t : 0.0;
}

// A new main.mdb with the devices and channels the server holds; false with
// `error` set. Devices of a type this program does not know are left out and
// counted in `skipped`.
bool rebuildMainDb(const std::string& basesDir, const TMainDbSnapshot& snapshot, int& skipped,
                   std::string& error) {
    // Declared before config, which keeps a pointer to it: locals are destroyed in reverse order,
    // so the type list outlives its user.
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    // The constructor has set the relative default directory; it must be replaced before
    // MainDbPath() is called, since the path is composed from it.
    config.BasesDir = basesDir;
    if (config.DB->Create(config.MainDbPath()) != 0) {
        error = config.DB->ErrorText();
        return false;
    }
    skipped = 0;
    for (const TMainDbSnapshot::Device& d : snapshot.Devices) {
        const TTypeV4* type = types.FindById(d.TypeId);
        // An unknown type and a null result of AddUnit both leave `unit` null, so either way the
        // device is counted as skipped and its channels are never looked at.
        TUnitV4* unit =
            type ? config.Units->AddUnit(type, static_cast<std::uint8_t>(d.Address), d.Id)
                 : nullptr;
        if (!unit) {
            ++skipped;
            continue;
        }
        for (const TMainDbSnapshot::Channel& c : snapshot.Channels) {
            if (c.DeviceId != d.Id)
                continue;
            // The channel identifier holds the device identifier in its upper 16 bits and the
            // channel's bit number below: device 3, bit 5 gives 3 * 65536 + 5 = 196613.
            const auto id =
                (static_cast<std::uint32_t>(d.Id) << 16) | static_cast<std::uint32_t>(c.Bit);
            TInUnitV4* in = unit->FindIn(id);
            // A channel the new unit does not have is dropped without being counted in `skipped`.
            if (!in)
                continue;
            in->Name = c.Name;
            in->PhUnit = c.Unit;
            // The limits and the decimals fall back to what the new channel already holds, so a
            // gap in the server's data does not overwrite them with zero.
            in->MinValue = number(c.MinValue, in->MinValue);
            in->MaxValue = number(c.MaxValue, in->MaxValue);
            in->PosPoint = static_cast<std::int32_t>(number(c.Decimals, in->PosPoint));
        }
        unit->RestoreStored(d.Deleted, dateTime(d.DateAdd), dateTime(d.DateDel));
    }
    config.Units->SaveAll();
    // TParams::Load treats only the stored value 1 as installed, so this row is what marks the
    // rebuilt database as an installation.
    if (config.DB->UpdateParam("WasInstall", 1) != 0) {
        error = config.DB->ErrorText();
        return false;
    }
    return true;
}

} // namespace

// Each step returns its own exit code on failure, so the later ones run only on the success of
// those before: connect, choose the installation, check its identity, restore the months, rebuild
// main.mdb if it is missing, and adopt the identity last. With ListInstallations set it ends after
// printing the list.
int TCentralStep::RunRestore() {
    std::string error;
    const std::optional<TCentralConfig> config = loadConfig(error);
    if (!config) {
        // An empty `error` means that no server is named at all; otherwise it says why the setting
        // cannot be used.
        m_err << (error.empty() ? "Nie skonfigurowano serwera centralnego (plik central.conf w "
                                  "katalogu instalacji lub opcja --server)."
                                : error)
              << "\n";
        return DownloadExit::kUsage;
    }
    const std::string basesDir = workDir() + "/bases/";
    TCentralRestore restore(*config, basesDir);
    // Captures `restore` by reference, so it reports the Reason of the step that has just failed.
    // The user sees only Reason; the log gets Detail too.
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
        m_out << "Instalacje na serwerze centralnym: " << all.size() << "\n";
        for (const auto& i : all)
            m_out << "  „" << i.Name << "”  identyfikator " << i.Uid << ", komputer " << i.Host
                  << ", ostatnio " << i.LastSeen << ", dane "
                  << (i.FirstMonth.empty() ? std::string("brak")
                                           : i.FirstMonth + " … " + i.LastMonth)
                  << "\n";
        return DownloadExit::kOk;
    }
    std::string which = m_options.Installation;
    std::error_code ec;
    // Without --installation, the identity kept in the local file, if there is one, selects the
    // installation. A failed Open leaves `which` empty and leads to the usage message below.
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
    // A Reason without Detail counts as a wrong choice of installation and gives kUsage; every
    // other failed search gives kNotSent.
    if (!installation)
        return failed(restore.Detail.empty() && !restore.Reason.empty() ? DownloadExit::kUsage
                                                                        : DownloadExit::kNotSent);
    if (!restore.CheckIdentity(*installation))
        return failed(DownloadExit::kInstallation);
    m_out << "Odtwarzanie archiwum instalacji „" << installation->Name << "” (" << installation->Uid
          << ") do " << basesDir << "\n";
    std::vector<TCentralRestore::Month> months;
    // Called back with a month's figures; the flush makes each line appear at once during a long
    // restore.
    const bool restored = restore.RestoreMonths(*installation, months, [this](const auto& m) {
        m_out << "  " << m.Name << ": wierszy na serwerze " << m.ServerRows << ", dopisano "
              << m.Added << (m.NewFile ? " (nowy plik)" : " (do istniejącego pliku)") << "\n"
              << std::flush;
    });
    if (!restored)
        return failed(DownloadExit::kNotStored);
    // An existing main.mdb keeps its devices and settings; the snapshot is read from the server
    // only when the file is missing.
    if (!fs::exists(basesDir + "main.mdb", ec)) {
        TMainDbSnapshot snapshot;
        int skipped = 0;
        if (!restore.ReadDevices(*installation, snapshot))
            return failed(DownloadExit::kNotSent);
        if (!rebuildMainDb(basesDir, snapshot, skipped, error)) {
            m_err << "Nie można utworzyć pliku " << basesDir << "main.mdb: " << error << "\n";
            return DownloadExit::kInstallation;
        }
        // `skipped` grows by at most one per device, so the unsigned subtraction cannot wrap: 5
        // devices with 2 skipped print 3.
        m_out << "Odtworzono bases/main.mdb: urządzenia " << snapshot.Devices.size() - skipped
              << ", kanały " << snapshot.Channels.size() << ".\n"
              << "Grup kanałów ani ustawień portu nie ma na serwerze centralnym: utwórz grupy "
                 "i wybierz port w programie.\n";
        if (skipped > 0)
            m_err << "Pominięto urządzenia nieznanego typu: " << skipped << ".\n";
    } else {
        m_out << "Plik bases/main.mdb istnieje; pozostawiono go bez zmian.\n";
    }
    // Comes after the months and main.mdb, so a run that failed earlier has returned without
    // taking over the installation's identity.
    if (!restore.AdoptIdentity(*installation, months))
        return failed(DownloadExit::kNotStored);
    std::int64_t serverRows = 0;
    std::int64_t added = 0;
    for (const auto& m : months) {
        serverRows += m.ServerRows;
        added += m.Added;
    }
    m_out << "Odtworzono: miesiące " << months.size() << ", wierszy na serwerze " << serverRows
          << ", dopisano " << added << ". Instalacja przesyła dalej jako „" << installation->Name
          << "”.\n";
    return DownloadExit::kOk;
}
