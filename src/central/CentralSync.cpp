#include "central/CentralSync.h"

#include "central/CentralLocal.h"
#include "central/CentralSchema.h"
#include "central/ChunkAggregates.h"
#include "central/CopyFormat.h"
#include "central/MainDbSnapshot.h"
#include "central/Pg.h"
#include "platform/Log.h"
#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <vector>

namespace {

using Kind = TSyncOutcome::Kind;
using Params = std::vector<std::optional<std::string>>;

// "yyyy-mm" months of the month files, in calendar order.
std::vector<std::string> monthFiles(const std::string& basesDir) {
    static const std::regex name(R"((\d{4}-\d{2})\.mdb)");
    std::vector<std::string> months;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(basesDir, ec)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, m, name))
            months.push_back(m[1]);
    }
    std::sort(months.begin(), months.end());
    return months;
}

// "yyyy-mm" of a stored time; nullopt when it does not start like one.
std::optional<std::pair<int, int>> yearMonth(std::string_view text) {
    if (text.size() < 7 || text[4] != '-')
        return std::nullopt;
    int year = 0;
    int month = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 4)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        (i < 4 ? year : month) = (i < 4 ? year : month) * 10 + (text[i] - '0');
    }
    if (month < 1 || month > 12)
        return std::nullopt;
    return std::pair{year, month};
}

// The months from the one of `first` to the one of `last`; empty when either
// is not a stored time.
std::vector<std::string> monthsBetween(const std::string& first, const std::string& last) {
    std::vector<std::string> months;
    const auto from = yearMonth(first);
    const auto to = yearMonth(last);
    if (!from || !to)
        return months;
    auto [year, month] = *from;
    while ((year < to->first || (year == to->first && month <= to->second)) &&
           months.size() < 1200) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d", year, month);
        months.emplace_back(text);
        if (++month == 13) {
            month = 1;
            ++year;
        }
    }
    return months;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

} // namespace

std::string CentralReason(std::string_view text, std::string_view state, bool broken,
                          bool connecting) {
    if (connecting) {
        if (contains(text, "role \"") && contains(text, "does not exist"))
            return "na serwerze nie ma użytkownika (roli) podanego w opisie połączenia";
        if (contains(text, "password") || contains(text, "authentication failed"))
            return "serwer odmówił dostępu (sprawdź użytkownika i plik ~/.pgpass)";
        if (contains(text, "server does not support SSL"))
            return "serwer nie obsługuje połączeń szyfrowanych (SSL), a opis połączenia ich "
                   "wymaga (sslmode)";
        if (contains(text, "no pg_hba.conf entry") &&
            (contains(text, "SSL off") || contains(text, "no encryption")))
            return "serwer przyjmuje tylko połączenia szyfrowane (SSL); ustaw sslmode=require";
        if (contains(text, "no pg_hba.conf entry"))
            return "serwer nie przyjmuje połączeń tego użytkownika z tego komputera "
                   "(pg_hba.conf)";
        if (contains(text, "SSL") || contains(text, "certificate"))
            return "nie można nawiązać połączenia szyfrowanego (SSL) z serwerem";
        if (contains(text, "definition of service"))
            return "nieznana usługa (sprawdź plik pg_service.conf)";
        if (contains(text, "database") && contains(text, "does not exist"))
            return "na serwerze nie ma podanej bazy danych";
        if (contains(text, "too many clients") || contains(text, "connection slots are reserved"))
            return "serwer ma już za dużo połączeń";
        if (contains(text, "starting up") || contains(text, "shutting down"))
            return "serwer jest uruchamiany lub zatrzymywany";
        if (contains(text, "could not translate host name"))
            return "nieznana nazwa serwera";
        if (contains(text, "timeout expired"))
            return "serwer nie odpowiada";
        if (contains(text, "refused") || contains(text, "No such file"))
            return "serwer nie przyjmuje połączeń";
        if (text == "stopped")
            return "przesyłanie przerwano";
        return "nie można połączyć się z serwerem";
    }
    auto starts = [state](std::string_view prefix) { return state.rfind(prefix, 0) == 0; };
    if (text == "stopped")
        return "przesyłanie przerwano";
    if (broken || starts("08"))
        return "połączenie z serwerem zostało przerwane";
    if (starts("57P"))
        return "serwer jest zatrzymywany";
    if (state == pg::kLockNotAvailable)
        return "serwer nie zwolnił blokady tabeli w wyznaczonym czasie (lock_timeout)";
    if (state == pg::kQueryCanceled)
        return "serwer nie wykonał polecenia w wyznaczonym czasie (statement_timeout)";
    if (state == pg::kInsufficientPrivilege)
        return "brak uprawnień na serwerze (sprawdź role nadane przez administratora bazy)";
    if (state == "53100")
        return "brak miejsca na dysku serwera";
    if (state == "53200")
        return "brak pamięci na serwerze";
    if (state == "53300")
        return "serwer ma już za dużo połączeń";
    if (starts("53"))
        return "brak zasobów na serwerze";
    if (state == "25006")
        return "serwer przyjmuje tylko odczyt (serwer zapasowy)";
    if (starts("40"))
        return "konflikt z innym zapisem na serwerze; dane zostaną przesłane ponownie";
    return "serwer odrzucił dane (kod " + (state.empty() ? std::string("?") : std::string(state)) +
           ")";
}

std::string CentralReason(const pg::Connection& db, bool connecting) {
    return CentralReason(db.error(), db.sqlState(), db.broken(), connecting);
}

struct TCentralSync::Pass {
    TCentralSync& owner;
    const std::atomic<bool>* stop;
    pg::Connection db;
    TCentralLocal local;
    std::string installationId;
    bool staged = false; // every chunk through the staging table
    TSyncOutcome out;
    // The aggregates of the open chunk's rows, sent beside them.
    central::TChunkAggregates aggregates;

    bool stopped() const { return stop && stop->load(); }

    bool serverFailed() {
        out.Result = db.broken() ? Kind::NoConnection : Kind::ServerError;
        out.Reason = CentralReason(db, false);
        out.Detail = db.error();
        out.SqlState = db.sqlState();
        return false;
    }

    bool localFailed(std::string reason, std::string detail) {
        out.Result = Kind::LocalError;
        out.Reason = std::move(reason);
        out.Detail = std::move(detail);
        return false;
    }

    bool run();
    bool registerInstallation();
    // Moves the staging table's rows (`staged` of them) into vintra.measure;
    // rows already there are skipped.
    bool storeStaged(std::int64_t staged);
    // Moves all of the staging table's rows into vintra.measure in one plain
    // statement, their aggregates left to the program; `whole` false (and
    // nothing moved) when some of them are on the server already.
    bool storeStagedWhole(bool& whole);
    // Tells the server's trigger whether the rows a statement adds come with
    // their aggregates.
    bool aggregatesSent(bool sent);
    // The channels' ranges as the server holds them, for the aggregates.
    bool loadRanges();
    // Adds the open chunk's aggregates to the server's.
    bool sendAggregates();
    bool syncDevices();
    bool syncGroups(const TMainDbSnapshot& snapshot);
    bool sendMonth(const std::string& month);
    std::optional<std::string> rowAt(sqlite::Database& archive, std::int64_t rowid);

    // One month file on its way to the server, chunk by chunk.
    struct MonthCopy {
        std::string month;     // "yyyy-mm"
        std::string monthDate; // "yyyy-mm-01", the server's key
        sqlite::Database& archive;
        std::int64_t maxRowId = 0;
        bool tolerant = false; // through the staging table: the server may hold rows already
        bool checked = false;  // the server's mark was checked against the file
        bool done = false;     // nothing left to send
    };
    // Where the server's mark stands for a month, read under its row lock.
    struct ServerMark {
        std::int64_t start = 0;    // last rowid sent
        std::int64_t rowsUpTo = 0; // rows of the file up to it
        std::string lastRow;       // the content of that row
        bool hasRow = false;       // false: a mark of an older version, without the row
    };
    // The rows of one chunk as they went into the copy.
    struct ChunkRows {
        std::int64_t sent = 0;
        std::int64_t lastRowId = 0;
        std::string newest; // newest MeasDate sent, or the mark's
    };

    // One chunk of a month in one transaction: false on failure or stop;
    // `copy.done` when nothing is left in the file.
    bool sendChunk(MonthCopy& copy);
    std::optional<ServerMark> lockServerMark(const MonthCopy& copy);
    // A file that is not the one the mark was made on is sent whole again.
    bool checkMarkAgainstFile(MonthCopy& copy, ServerMark& mark);
    // Nothing left to send: the local mark follows the server's.
    bool closeUpToDate(MonthCopy& copy, const ServerMark& mark, pg::Transaction& tx);
    // Moves the copied rows where they belong, with their aggregates.
    bool storeChunk(bool throughStaging, std::int64_t sent);
    // Streams the chunk's rows in PostgreSQL's binary COPY format.
    bool copyRows(MonthCopy& copy, std::int64_t start, ChunkRows& chunk);
};

TCentralSync::TCentralSync(TCentralConfig config, std::string basesDir)
    : m_config(std::move(config)), m_basesDir(std::move(basesDir)) {
    if (!m_basesDir.empty() && m_basesDir.back() != '/')
        m_basesDir += '/';
}

void TCentralSync::logFailure(const TSyncOutcome& out, const std::string& sqlState) const {
    // The user sees the short Polish reason; the log keeps the library's and
    // the server's own words (SQLSTATE, message, detail).
    vlog::Warning(vlog::TCategory::Central)
        << "copy to the central server (" << m_config.Server << ") failed: " << out.Reason
        << (sqlState.empty() ? std::string() : "; SQLSTATE " + sqlState) << "; " << out.Detail;
}

TSyncOutcome TCentralSync::Run(const std::atomic<bool>* stop) {
    Pass pass{*this, stop, {}, {}, {}, false, {}, {}};
    {
        std::lock_guard lock(m_liveMutex);
        m_live = &pass.db;
    }
    pass.run();
    {
        std::lock_guard lock(m_liveMutex);
        m_live = nullptr;
    }
    pass.db.close();
    // A failure that the stop caused (a statement cancelled, a connection
    // attempt given up) is no failure of the server.
    if (pass.stopped() && pass.out.Result != Kind::LocalError) {
        pass.out.Result = Kind::Stopped;
        pass.out.Reason = "przesyłanie przerwano; pozostałe dane zostaną przesłane później";
    }
    if (pass.local.Uid().size())
        pass.out.NewestSent = pass.local.NewestSent();
    if (pass.out.Result != Kind::Done && pass.out.Result != Kind::Stopped)
        logFailure(pass.out, pass.out.SqlState);
    return pass.out;
}

void TCentralSync::Cancel() {
    std::lock_guard lock(m_liveMutex);
    if (m_live)
        m_live->cancel();
}

bool TCentralSync::Pass::run() {
    std::string error;
    if (!local.Open(owner.m_basesDir, error))
        return localFailed(
            "nie można otworzyć pliku " + owner.m_basesDir + TCentralLocal::kFileName, error);
    if (!db.open(owner.m_config.Server, owner.ConnectTimeout, stop)) {
        out.Result = Kind::NoConnection;
        out.Reason = CentralReason(db, true);
        out.Detail = db.error();
        return false;
    }
    // A table held locked or a server that does not answer fails a
    // statement after these; the pass ends and the rows go with the next one.
    if (!db.exec("SELECT set_config('lock_timeout', $1, false), "
                 "set_config('statement_timeout', $2, false)",
                 {std::to_string(owner.m_config.LockTimeout.count()) + "s",
                  std::to_string(owner.m_config.StatementTimeout.count()) + "s"})
             .ok())
        return serverFailed();
    bool newer = false;
    if (!central::EnsureSchema(db, error, newer)) {
        if (newer) {
            out.Result = Kind::ServerError;
            out.Reason = "baza na serwerze pochodzi z nowszej wersji programu";
            out.Detail = error;
            return false;
        }
        return serverFailed();
    }
    // Under row-level security (the setup script's line roles) COPY cannot
    // go into the table itself: rows go through the staging table.
    const pg::Result secured =
        db.exec("SELECT c.relrowsecurity AND NOT pg_has_role(c.relowner, 'USAGE') FROM pg_class c "
                "WHERE c.oid = 'vintra.measure'::regclass");
    if (!secured.ok())
        return serverFailed();
    staged = secured.text(0, 0) == "t";
    if (!registerInstallation() || !syncDevices() || !loadRanges())
        return false;
    // A month that fails (a file that cannot be read, rows or a partition
    // the server refuses) does not hold up the others; the pass reports the
    // first failure and lists every failed month.
    std::optional<TSyncOutcome> firstFailure;
    for (const std::string& month : monthFiles(owner.m_basesDir)) {
        if (stopped())
            return false;
        if (sendMonth(month))
            continue;
        if (stopped() || out.Result == Kind::NoConnection || db.broken())
            return false;
        vlog::Warning(vlog::TCategory::Central)
            << "month " << month << " not sent to the central server: " << out.Reason
            << (out.SqlState.empty() ? std::string() : "; SQLSTATE " + out.SqlState) << "; "
            << out.Detail;
        out.FailedMonths.emplace_back(month, out.Reason);
        if (!firstFailure)
            firstFailure = out;
    }
    if (!firstFailure)
        return true;
    out.Result = firstFailure->Result;
    out.Reason = firstFailure->Reason;
    out.Detail = firstFailure->Detail;
    out.SqlState = firstFailure->SqlState;
    return false;
}

bool TCentralSync::Pass::aggregatesSent(bool sent) {
    return db.exec("SELECT set_config('vintra.aggregates_sent', $1, true)", {sent ? "on" : "off"})
               .ok() ||
           serverFailed();
}

bool TCentralSync::Pass::loadRanges() {
    const pg::Result r = db.exec("SELECT device_id, channel_bit, min_value, max_value "
                                 "FROM vintra.channel WHERE installation_id = $1 "
                                 "AND min_value < max_value",
                                 {installationId});
    if (!r.ok())
        return serverFailed();
    // float8's text is the shortest that reads back as the same double.
    const auto number = [](const std::string& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    std::map<central::TChunkAggregates::RangeKey, central::TChunkAggregates::Range> ranges;
    for (int i = 0; i < r.rows(); ++i)
        ranges[{r.int64(i, 0), static_cast<int>(r.int64(i, 1))}] = {number(r.text(i, 2)),
                                                                    number(r.text(i, 3))};
    aggregates.SetRanges(ranges);
    return true;
}

bool TCentralSync::Pass::sendAggregates() {
    if (aggregates.Empty())
        return true;
    const auto installation = std::stoll(installationId);
    const auto copyText = [this](const char* table, const std::string& rows) {
        return db.beginCopy(std::string("COPY ") + table + " FROM STDIN") &&
               db.putCopyData(rows.data(), rows.size()) && db.endCopy().ok();
    };
    const bool sent =
        db.exec("CREATE TEMP TABLE IF NOT EXISTS hour_staging (LIKE vintra.device_hour) "
                "ON COMMIT DELETE ROWS")
            .ok() &&
        db.exec("CREATE TEMP TABLE IF NOT EXISTS latest_staging (LIKE vintra.channel_latest) "
                "ON COMMIT DELETE ROWS")
            .ok() &&
        copyText("hour_staging", aggregates.HourRows(installation)) &&
        copyText("latest_staging", aggregates.LatestRows(installation)) &&
        db.exec("SELECT vintra.add_hours()").ok() &&
        db.exec("INSERT INTO vintra.channel_latest AS l SELECT * FROM latest_staging "
                "ON CONFLICT (installation_id, device_id, channel_bit) DO UPDATE SET "
                "meas_time = excluded.meas_time, value = excluded.value, "
                "status = excluded.status WHERE excluded.meas_time > l.meas_time")
            .ok();
    return sent || serverFailed();
}

bool TCentralSync::Pass::storeStagedWhole(bool& whole) {
    whole = false;
    if (!db.exec("SAVEPOINT whole_chunk").ok() || !aggregatesSent(true))
        return serverFailed();
    if (db.exec("INSERT INTO vintra.measure SELECT * FROM measure_staging").ok()) {
        whole = true;
        return aggregatesSent(false) &&
               (db.exec("RELEASE SAVEPOINT whole_chunk").ok() || serverFailed());
    }
    if (db.sqlState() != pg::kUniqueViolation)
        return serverFailed();
    // Some rows are on the server already: none of this statement stays.
    return (db.exec("ROLLBACK TO SAVEPOINT whole_chunk").ok() || serverFailed()) &&
           aggregatesSent(false);
}

bool TCentralSync::Pass::storeStaged(std::int64_t staged) {
    const pg::Result inserted = db.exec("INSERT INTO vintra.measure SELECT * FROM measure_staging "
                                        "ON CONFLICT DO NOTHING");
    if (!inserted.ok())
        return serverFailed();
    const std::string tag = inserted.commandTag();
    const std::int64_t stored = std::atoll(tag.substr(tag.rfind(' ') + 1).c_str());
    if (stored >= staged)
        return true;
    // The rows left out were refused by the index of whole rows: each must be
    // on the server as it is, or a different row shares its hash.
    const pg::Result missing = db.exec(
        "SELECT count(*) FROM measure_staging s WHERE NOT EXISTS (SELECT 1 FROM vintra.measure m "
        "WHERE m.installation_id = s.installation_id AND m.meas_time = s.meas_time "
        "AND m.device_id = s.device_id AND m.channel_bits = s.channel_bits "
        "AND m.bin_data = s.bin_data)");
    if (!missing.ok())
        return serverFailed();
    if (missing.int64(0, 0) == 0)
        return true;
    out.Result = Kind::ServerError;
    out.Reason = "serwer nie przyjął wierszy różnych od zapisanych, lecz o tym samym skrócie "
                 "(wierszy: " +
                 missing.text(0, 0) + ")";
    out.Detail = "rows with an equal row_hash but other content: " + missing.text(0, 0);
    return false;
}

bool TCentralSync::Pass::registerInstallation() {
    const std::string host = TCentralConfig::HostName();
    const std::string name = owner.m_config.Name.empty() ? host : owner.m_config.Name;
    // An installation is its role's: another role's one with the same uid is
    // neither met nor revealed (the key is the role and the uid).
    const pg::Result r =
        db.exec("INSERT INTO vintra.installation (uid, name, host) VALUES ($1, $2, $3) "
                "ON CONFLICT (role, uid) DO UPDATE SET name = excluded.name, "
                "host = excluded.host, last_seen = now() RETURNING id",
                {local.Uid(), name, host});
    if (!r.ok() && db.sqlState() == pg::kUniqueViolation) {
        serverFailed();
        out.Reason = "nazwę „" + name +
                     "” nosi już na serwerze inna instalacja; nadaj tej linii inną nazwę "
                     "(name= w pliku central.conf)";
        return false;
    }
    if (!r.ok() || r.rows() != 1)
        return serverFailed();
    installationId = r.text(0, 0);
    return true;
}

bool TCentralSync::Pass::syncDevices() {
    TMainDbSnapshot snapshot;
    std::string error;
    if (!snapshot.Read(owner.m_basesDir, error))
        return localFailed("nie można odczytać listy urządzeń instalacji", error);
    pg::Transaction tx(db);
    if (!tx.active())
        return serverFailed();
    for (const auto& d : snapshot.Devices) {
        const pg::Result r = db.exec(
            "INSERT INTO vintra.device AS d VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
            "ON CONFLICT (installation_id, device_id) DO UPDATE SET address = excluded.address, "
            "type_id = excluded.type_id, type_name = excluded.type_name, "
            "deleted = excluded.deleted, date_add = excluded.date_add, "
            "date_del = excluded.date_del WHERE (d.address, d.type_id, d.type_name, d.deleted, "
            "d.date_add, d.date_del) IS DISTINCT FROM (excluded.address, excluded.type_id, "
            "excluded.type_name, excluded.deleted, excluded.date_add, excluded.date_del)",
            {installationId, std::to_string(d.Id), std::to_string(d.Address),
             std::to_string(d.TypeId), d.TypeName, d.Deleted ? "true" : "false", d.DateAdd,
             d.DateDel});
        if (!r.ok())
            return serverFailed();
    }
    for (const auto& c : snapshot.Channels) {
        const pg::Result r =
            db.exec("INSERT INTO vintra.channel AS c VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
                    "ON CONFLICT (installation_id, device_id, channel_bit) DO UPDATE SET "
                    "name = excluded.name, unit = excluded.unit, min_value = excluded.min_value, "
                    "max_value = excluded.max_value, decimals = excluded.decimals, "
                    "deleted = excluded.deleted WHERE (c.name, c.unit, c.min_value, c.max_value, "
                    "c.decimals, c.deleted) IS DISTINCT FROM (excluded.name, excluded.unit, "
                    "excluded.min_value, excluded.max_value, excluded.decimals, excluded.deleted)",
                    {installationId, std::to_string(c.DeviceId), std::to_string(c.Bit), c.Name,
                     c.Unit, c.MinValue, c.MaxValue, c.Decimals, c.Deleted ? "true" : "false"});
        if (!r.ok())
            return serverFailed();
    }
    return syncGroups(snapshot) && (tx.commit() || serverFailed());
}

// In the devices' transaction: the groups as they are now; a group the
// installation no longer has, and the positions past a group's last member,
// are marked deleted (a line deletes nothing on the server).
bool TCentralSync::Pass::syncGroups(const TMainDbSnapshot& snapshot) {
    std::string ids = "{";
    for (const auto& g : snapshot.Groups)
        ids += (ids.size() > 1 ? "," : "") + std::to_string(g.Id);
    ids += "}";
    if (!db.exec("UPDATE vintra.channel_group SET deleted = true WHERE installation_id = $1 "
                 "AND group_id <> ALL ($2::int[]) AND NOT deleted",
                 {installationId, ids})
             .ok() ||
        !db.exec("UPDATE vintra.group_member SET deleted = true WHERE installation_id = $1 "
                 "AND group_id <> ALL ($2::int[]) AND NOT deleted",
                 {installationId, ids})
             .ok())
        return serverFailed();
    for (const auto& g : snapshot.Groups) {
        const std::string group = std::to_string(g.Id);
        if (!db.exec("INSERT INTO vintra.channel_group AS g VALUES ($1, $2, $3, $4, false) "
                     "ON CONFLICT (installation_id, group_id) DO UPDATE SET name = excluded.name, "
                     "active = excluded.active, deleted = false WHERE (g.name, g.active, "
                     "g.deleted) IS DISTINCT FROM (excluded.name, excluded.active, false)",
                     {installationId, group, g.Name, g.Active ? "true" : "false"})
                 .ok())
            return serverFailed();
        for (std::size_t i = 0; i < g.Members.size(); ++i)
            if (!db.exec("INSERT INTO vintra.group_member AS m VALUES ($1, $2, $3, $4, $5, false) "
                         "ON CONFLICT (installation_id, group_id, position) DO UPDATE SET "
                         "device_id = excluded.device_id, channel_bit = excluded.channel_bit, "
                         "deleted = false WHERE (m.device_id, m.channel_bit, m.deleted) IS "
                         "DISTINCT FROM (excluded.device_id, excluded.channel_bit, false)",
                         {installationId, group, std::to_string(i),
                          std::to_string(g.Members[i].DeviceId), std::to_string(g.Members[i].Bit)})
                     .ok())
                return serverFailed();
        if (!db.exec("UPDATE vintra.group_member SET deleted = true WHERE installation_id = $1 "
                     "AND group_id = $2 AND position >= $3 AND NOT deleted",
                     {installationId, group, std::to_string(g.Members.size())})
                 .ok())
            return serverFailed();
    }
    return true;
}

// The content of the row `rowid` (RowContent); empty when there is none,
// nullopt when the file cannot be read.
std::optional<std::string> TCentralSync::Pass::rowAt(sqlite::Database& archive,
                                                     std::int64_t rowid) {
    sqlite::Statement st =
        archive.prepare("SELECT IDDev, IDCh, MeasDate, BinData FROM Measure WHERE rowid = ?");
    st.bind(1, rowid);
    const sqlite::Statement::Step step = st.step();
    if (step == sqlite::Statement::Step::Done)
        return std::string();
    if (step != sqlite::Statement::Step::Row)
        return std::nullopt;
    return RowContent(st.int64(0), st.int64(1), st.textView(2), st.blobView(3));
}

bool TCentralSync::Pass::sendMonth(const std::string& month) {
    const std::string path = owner.m_basesDir + month + ".mdb";
    sqlite::Database archive;
    if (!archive.openExisting(path, true, sqlite::kArchiveDatabaseId))
        return localFailed("nie można odczytać archiwum " + month + ".mdb", archive.error());
    sqlite::Statement st = archive.prepare(
        "SELECT coalesce(max(rowid), 0), min(MeasDate), max(MeasDate) FROM Measure");
    if (st.step() != sqlite::Statement::Step::Row)
        return localFailed("nie można odczytać archiwum " + month + ".mdb", archive.error());
    const std::int64_t maxRowId = st.int64(0);
    const std::string first = st.text(1);
    const std::string last = st.text(2);
    st = sqlite::Statement();
    const TCentralLocal::Mark mark = local.MarkOf(month);
    if (maxRowId == 0)
        return true;
    // Up to date when the newest row is still the one sent last: a file put
    // back from an older copy and grown again to the same row numbers holds
    // another row there.
    if (mark.LastRowId == maxRowId && !mark.LastRow.empty()) {
        const auto content = rowAt(archive, maxRowId);
        if (!content)
            return localFailed("nie można odczytać archiwum " + month + ".mdb", archive.error());
        if (*content == mark.LastRow)
            return true;
    }
    // The months the file's rows fall in (one, unless rows of other months
    // were put into it): a partition for each before the copy.
    std::vector<std::string> months = monthsBetween(first, last);
    if (months.empty()) {
        sqlite::Statement distinct =
            archive.prepare("SELECT DISTINCT substr(MeasDate, 1, 7) FROM Measure");
        while (distinct.step() == sqlite::Statement::Step::Row)
            if (yearMonth(distinct.textView(0)))
                months.push_back(distinct.text(0));
    }
    for (const std::string& m : months) {
        if (central::EnsureMonthPartition(db, m))
            continue;
        serverFailed();
        if (out.SqlState == "22023")
            out.Reason = "serwer nie przyjmuje danych z miesiąca " + m +
                         " (przyjmuje od 2000 roku do roku naprzód; sprawdź zegar rejestratora)";
        return false;
    }
    MonthCopy copy{month, month + "-01", archive, maxRowId};
    while (!copy.done) {
        if (stopped() || !sendChunk(copy))
            return false;
    }
    return true;
}

std::optional<TCentralSync::Pass::ServerMark>
TCentralSync::Pass::lockServerMark(const MonthCopy& copy) {
    if (!db.exec("INSERT INTO vintra.sync_progress (installation_id, month, last_rowid, "
                 "rows_up_to) VALUES ($1, $2, 0, 0) ON CONFLICT DO NOTHING",
                 {installationId, copy.monthDate})
             .ok())
        return std::nullopt;
    const pg::Result progress =
        db.exec("SELECT last_rowid, rows_up_to, last_row FROM vintra.sync_progress "
                "WHERE installation_id = $1 AND month = $2 FOR UPDATE",
                {installationId, copy.monthDate});
    if (!progress.ok() || progress.rows() != 1)
        return std::nullopt;
    return ServerMark{progress.int64(0, 0), progress.int64(0, 1), progress.text(0, 2),
                      !progress.isNull(0, 2)};
}

bool TCentralSync::Pass::checkMarkAgainstFile(MonthCopy& copy, ServerMark& mark) {
    const std::string unreadable = "nie można odczytać archiwum " + copy.month + ".mdb";
    sqlite::Statement count = copy.archive.prepare("SELECT count(*) FROM Measure WHERE rowid <= ?");
    count.bind(1, mark.start);
    if (count.step() != sqlite::Statement::Step::Row)
        return localFailed(unreadable, copy.archive.error());
    const std::int64_t rowsNow = count.int64(0);
    count = sqlite::Statement();
    const auto content = rowAt(copy.archive, mark.start);
    if (!content)
        return localFailed(unreadable, copy.archive.error());
    // A mark of an older version has no row content; the count alone tells
    // then, and the row is taken from the file.
    const bool sameRow = !mark.hasRow || *content == mark.lastRow;
    if (rowsNow != mark.rowsUpTo || !sameRow) {
        // The file is not the one the mark was made on: send it all again
        // and let the server keep the rows it has.
        mark = ServerMark{};
        copy.tolerant = true;
    } else if (!mark.hasRow) {
        mark.lastRow = *content;
    }
    return true;
}

bool TCentralSync::Pass::closeUpToDate(MonthCopy& copy, const ServerMark& mark,
                                       pg::Transaction& tx) {
    if (!tx.commit())
        return serverFailed();
    TCentralLocal::Mark kept = local.MarkOf(copy.month);
    if (kept.LastRowId != mark.start || kept.LastRow != mark.lastRow) {
        sqlite::Statement newest =
            copy.archive.prepare("SELECT max(MeasDate) FROM Measure WHERE rowid <= ?");
        newest.bind(1, mark.start);
        if (newest.step() == sqlite::Statement::Step::Row)
            kept.NewestTime = std::max(kept.NewestTime, newest.text(0));
        local.SetMark(copy.month, {mark.start, mark.rowsUpTo, kept.NewestTime, mark.lastRow});
    }
    copy.done = true;
    return true;
}

bool TCentralSync::Pass::copyRows(MonthCopy& copy, std::int64_t start, ChunkRows& chunk) {
    sqlite::Statement rows =
        copy.archive.prepare("SELECT rowid, IDDev, IDCh, MeasDate, BinData FROM "
                             "Measure WHERE rowid > ? ORDER BY rowid LIMIT ?");
    rows.bind(1, start).bind(2, owner.ChunkRows);
    const auto installation = static_cast<std::uint32_t>(std::stol(installationId));
    std::string buffer = central::CopyHeader();
    chunk.lastRowId = start;
    sqlite::Statement::Step step = rows.step();
    for (; step == sqlite::Statement::Step::Row; step = rows.step()) {
        const std::string_view time = rows.textView(3);
        const auto micros = central::PostgresMicros(time);
        if (!micros)
            return localFailed(
                "błędna data w archiwum " + copy.month + ".mdb: " + std::string(time), {});
        central::PutCopyRow(buffer, installation, rows.int64(1), rows.int64(2), *micros,
                            rows.blobView(4));
        aggregates.Add(rows.int64(1), static_cast<std::uint16_t>(rows.int64(2)), *micros,
                       rows.blobView(4));
        chunk.lastRowId = rows.int64(0);
        if (time > chunk.newest)
            chunk.newest = time;
        ++chunk.sent;
        if (buffer.size() >= owner.CopyPieceBytes) {
            if (!db.putCopyData(buffer.data(), buffer.size()))
                return serverFailed();
            buffer.clear();
            if (owner.OnCopyProgress)
                owner.OnCopyProgress(chunk.sent);
            if (stopped())
                return false;
        }
    }
    if (step != sqlite::Statement::Step::Done)
        return localFailed("nie można odczytać archiwum " + copy.month + ".mdb",
                           copy.archive.error());
    central::PutCopyTrailer(buffer);
    if (!db.putCopyData(buffer.data(), buffer.size()))
        return serverFailed();
    if (owner.OnCopyProgress)
        owner.OnCopyProgress(chunk.sent);
    return true;
}

bool TCentralSync::Pass::storeChunk(bool throughStaging, std::int64_t sent) {
    bool whole = !throughStaging;
    if (throughStaging && !storeStagedWhole(whole))
        return false;
    if (!whole)
        return storeStaged(sent);
    return (throughStaging || aggregatesSent(false)) && sendAggregates();
}

bool TCentralSync::Pass::sendChunk(MonthCopy& copy) {
    pg::Transaction tx(db);
    if (!tx.active())
        return serverFailed();
    // The server's mark is the truth: it moved with the rows it holds.
    std::optional<ServerMark> mark = lockServerMark(copy);
    if (!mark)
        return serverFailed();
    // Checked once per file and pass: a file is replaced between passes, not
    // while one reads it.
    if (mark->start > 0 && !copy.checked) {
        copy.checked = true;
        if (!checkMarkAgainstFile(copy, *mark))
            return false;
    }
    if (mark->start >= copy.maxRowId)
        return closeUpToDate(copy, *mark, tx);

    const bool throughStaging = copy.tolerant || staged;
    if (throughStaging && !db.exec("CREATE TEMP TABLE IF NOT EXISTS measure_staging "
                                   "(LIKE vintra.measure) ON COMMIT DELETE ROWS")
                               .ok())
        return serverFailed();
    const std::string target = throughStaging ? "measure_staging" : "vintra.measure";
    // Straight into the table, the rows come with their aggregates: a row
    // the server holds already fails the whole copy.
    if (!throughStaging && !aggregatesSent(true))
        return false;
    if (!db.beginCopy("COPY " + target +
                      " (installation_id, device_id, channel_bits, meas_time, bin_data) "
                      "FROM STDIN (FORMAT binary)"))
        return serverFailed();
    // A copy left before its end (a stop, an unreadable row) is abandoned, so
    // that nothing of it is stored and the connection serves the next month.
    struct CopyGuard {
        pg::Connection& db;
        bool open = true;
        ~CopyGuard() {
            if (open && !db.broken())
                db.abortCopy();
        }
    } copyGuard{db};
    ChunkRows chunk;
    chunk.newest = local.MarkOf(copy.month).NewestTime;
    aggregates.Clear();
    if (!copyRows(copy, mark->start, chunk))
        return false;
    if (chunk.sent > 0) {
        const auto content = rowAt(copy.archive, chunk.lastRowId);
        if (!content)
            return localFailed("nie można odczytać archiwum " + copy.month + ".mdb",
                               copy.archive.error());
        mark->lastRow = *content;
    }
    copyGuard.open = false;
    if (!db.endCopy().ok()) {
        if (!throughStaging && db.sqlState() == pg::kUniqueViolation) {
            // Some of these rows are on the server already: the same chunk
            // again through the staging table.
            copy.tolerant = true;
            return true;
        }
        return serverFailed();
    }
    if (!storeChunk(throughStaging, chunk.sent))
        return false;
    const std::int64_t rowsUpTo = mark->rowsUpTo + chunk.sent;
    if (!db.exec("UPDATE vintra.sync_progress SET last_rowid = $3, rows_up_to = $4, "
                 "last_row = $5 WHERE installation_id = $1 AND month = $2",
                 {installationId, copy.monthDate, std::to_string(chunk.lastRowId),
                  std::to_string(rowsUpTo), mark->lastRow})
             .ok() ||
        !tx.commit())
        return serverFailed();
    if (owner.OnChunkCommitted)
        owner.OnChunkCommitted();
    // Only now, with the rows committed on the server, does the local mark move.
    local.SetMark(copy.month, {chunk.lastRowId, rowsUpTo, chunk.newest, mark->lastRow});
    out.RowsSent += chunk.sent;
    copy.done = chunk.lastRowId >= copy.maxRowId;
    return true;
}
