/*
 * Rebuilds an installation's local data from the central server. After Connect, List or Find gives
 * the installation, RestoreMonths copies its rows page by page into one "yyyy-mm.mdb" file per
 * month, and ReadDevices fills a snapshot with devices, channels and groups. AdoptIdentity comes
 * last, as it needs the months that RestoreMonths listed; CheckIdentity and CheckMayAdopt tell
 * beforehand whether the installation fits this directory and this login. The methods share one
 * connection and report failure by returning false or nothing, with a Polish Reason and a Detail
 * that may be empty.
 */
#include "central/CentralRestore.h"

#include "central/CentralLocal.h"
#include "central/CentralSync.h"
#include "central/OfficeQueries.h"
#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Params = std::vector<std::optional<std::string>>;

// "yyyy-mm" after `month`.
std::string nextMonth(const std::string& month) {
    // Expects exactly "yyyy-mm". "2023-12" gives month 13, which turns into "2024-01"; the zero
    // padding keeps the texts in calendar order, which the loop in RestoreMonths relies on.
    int year = std::stoi(month.substr(0, 4));
    int mon = std::stoi(month.substr(5, 2)) + 1;
    if (mon == 13) {
        mon = 1;
        ++year;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", year, mon);
    return text;
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    // Setting bit 0x20 turns 'A' to 'F' into small letters, so both cases work: "4a" gives 4 * 16
    // + 10 = 74. Only hex digits may come in, as encode(..., 'hex') sends them.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return bytes;
}

bool looksLikeUuid(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One comparison catches both a missing dash at these four places and a stray dash
        // anywhere else.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-') ||
            (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))))
            return false;
    }
    return true;
}

// Adds the rows a server result holds that the file lacks; `added` counts them.
// A row equal in all four fields to a stored one is the same reading. A row
// that differs from a stored one only in its decimals word is the same record
// too (the file's record check keeps the first copy); `copies` counts those,
// so that the file's rows and the copies add up to the server's rows.
bool addRows(sqlite::Database& db, const pg::Result& rows, std::int64_t& added,
             std::int64_t& copies) {
    // Each page is committed by itself. If a later page fails, an existing month file keeps the
    // earlier ones, and a repeated restore skips them because equal rows are not inserted again.
    sqlite::Transaction tx(db);
    // Two guards work together: NOT EXISTS skips a row equal in all four fields, and OR IGNORE
    // skips one that a uniqueness rule of the table rejects. In both cases no row is changed, so
    // the second statement is needed to tell them apart.
    sqlite::Statement insert = db.prepare(
        "INSERT OR IGNORE INTO Measure (IDDev, IDCh, MeasDate, BinData) SELECT ?1, ?2, ?3, ?4 "
        "WHERE NOT EXISTS (SELECT 1 FROM Measure WHERE MeasDate = ?3 AND IDDev = ?1 "
        "AND IDCh = ?2 AND BinData = ?4)");
    sqlite::Statement stored = db.prepare("SELECT 1 FROM Measure WHERE MeasDate = ?3 AND IDDev = "
                                          "?1 AND IDCh = ?2 AND BinData = ?4");
    if (!tx.active() || !insert.valid() || !stored.valid())
        return false;
    for (int i = 0; i < rows.rows(); ++i) {
        const std::vector<std::uint8_t> bytes = fromHex(rows.text(i, 3));
        insert.reset();
        insert.bind(1, rows.int64(i, 0))
            .bind(2, rows.int64(i, 1))
            .bind(3, rows.text(i, 2))
            .bindBlob(4, bytes.data(), bytes.size());
        if (!insert.run())
            return false;
        if (db.changes() > 0) {
            ++added;
            continue;
        }
        stored.reset();
        stored.bind(1, rows.int64(i, 0))
            .bind(2, rows.int64(i, 1))
            .bind(3, rows.text(i, 2))
            .bindBlob(4, bytes.data(), bytes.size());
        // Not inserted and no equal row stored means that the record check dropped it. With 100
        // rows on the server, 2 of them such copies, the file holds 98, and 98 + 2 matches the
        // server again.
        if (stored.step() != sqlite::Statement::Step::Row)
            ++copies;
    }
    return tx.commit();
}

// Gives -1 when the count cannot be read, so that a failed query is not taken for an empty month.
std::int64_t rowsOfMonth(sqlite::Database& db, const std::string& month) {
    sqlite::Statement st =
        db.prepare("SELECT count(*) FROM Measure WHERE MeasDate >= ? AND MeasDate < ?");
    // The bounds compare as text, with the end left out: "2024-01-31 23:59:59" sorts before
    // "2024-02-01", so the last second of January is counted and the first of February is not.
    st.bind(1, month + "-01").bind(2, nextMonth(month) + "-01");
    return st.step() == sqlite::Statement::Step::Row ? st.int64(0) : -1;
}

} // namespace

TCentralRestore::TCentralRestore(TCentralConfig config, std::string basesDir)
    : m_config(std::move(config)), m_basesDir(std::move(basesDir)) {
    // Paths are made by plain joining, so the directory must end in a slash. An empty one stays
    // empty and means the current directory, not the root.
    if (!m_basesDir.empty() && m_basesDir.back() != '/')
        m_basesDir += '/';
}

bool TCentralRestore::serverFailed() {
    Reason = CentralReason(m_db, false);
    Detail = m_db.error();
    return false;
}

// For failures that are not a server error. An empty detail is allowed, when the reason says it
// all.
bool TCentralRestore::localFailed(std::string reason, std::string detail) {
    Reason = std::move(reason);
    Detail = std::move(detail);
    return false;
}

bool TCentralRestore::Connect() {
    if (!m_db.open(m_config.Server, std::chrono::seconds(10))) {
        Reason = CentralReason(m_db, true);
        Detail = m_db.error();
        return false;
    }
    // The last argument, false, makes the limits hold for the whole session and not just for one
    // transaction.
    if (!m_db.exec("SELECT set_config('lock_timeout', $1, false), "
                   "set_config('statement_timeout', $2, false)",
                   {std::to_string(m_config.LockTimeout.count()) + "s",
                    std::to_string(m_config.StatementTimeout.count()) + "s"})
             .ok())
        return serverFailed();
    // to_regclass gives null for a missing table where a plain query would fail, so a server
    // without the schema gets its own message.
    const pg::Result schema = m_db.exec("SELECT to_regclass('vintra.installation') IS NOT NULL");
    if (!schema.ok())
        return serverFailed();
    if (schema.text(0, 0) != "t")
        return localFailed("na serwerze nie ma archiwum centralnego (schematu vintra)", {});
    return true;
}

bool TCentralRestore::List(std::vector<Installation>& out) {
    const pg::Result r =
        m_db.exec("SELECT i.id, i.uid::text, i.name, i.host, "
                  "to_char(i.last_seen, 'YYYY-MM-DD HH24:MI:SS'), "
                  "(SELECT to_char(min(m.meas_time), 'YYYY-MM') FROM vintra.measure m "
                  " WHERE m.installation_id = i.id), "
                  "(SELECT to_char(max(m.meas_time), 'YYYY-MM') FROM vintra.measure m "
                  " WHERE m.installation_id = i.id) "
                  "FROM vintra.installation i ORDER BY i.name, i.uid");
    if (!r.ok())
        return serverFailed();
    out.clear();
    // The fields are filled by position, so the order of the SELECT's columns and that of the
    // struct's fields must change together.
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                       r.text(i, 5), r.text(i, 6)});
    return true;
}

std::optional<TCentralRestore::Installation> TCentralRestore::Find(const std::string& nameOrUid) {
    std::vector<Installation> all;
    if (!List(all))
        return std::nullopt;
    std::vector<Installation> found;
    // The shape of the text decides: anything that looks like a UUID is compared with identifiers
    // only, never with names.
    const bool byUid = looksLikeUuid(nameOrUid);
    for (const Installation& i : all) {
        // PostgreSQL writes a uuid in small letters, so the given one is lowered before comparing.
        // Names are compared exactly, capitals included.
        std::string uid = nameOrUid;
        for (char& c : uid)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (byUid ? i.Uid == uid : i.Name == nameOrUid)
            found.push_back(i);
    }
    if (found.size() == 1)
        return found.front();
    if (found.empty()) {
        localFailed("na serwerze nie ma instalacji „" + nameOrUid +
                        "” (lista: vintra-download --list-installations)",
                    {});
        return std::nullopt;
    }
    // Several installations may bear one name. Choosing one could restore the wrong archive, so
    // the identifiers are listed in the reason for the user to pick from.
    std::string uids;
    for (const Installation& i : found)
        uids += (uids.empty() ? "" : ", ") + i.Uid;
    localFailed("nazwę „" + nameOrUid +
                    "” nosi kilka instalacji; wskaż jedną przez jej "
                    "identyfikator: " +
                    uids,
                {});
    return std::nullopt;
}

bool TCentralRestore::CheckIdentity(const Installation& which) {
    std::error_code ec;
    // Asked before Open, because Open would create a missing file with a new identity. Without the
    // file the directory belongs to no installation yet, and any may be restored into it.
    if (!fs::exists(m_basesDir + TCentralLocal::kFileName, ec))
        return true;
    TCentralLocal local;
    std::string error;
    if (!local.Open(m_basesDir, error))
        return localFailed("nie można odczytać pliku " + m_basesDir + TCentralLocal::kFileName,
                           error);
    if (local.Uid() == which.Uid)
        return true;
    return localFailed("plik " + m_basesDir + TCentralLocal::kFileName +
                           " należy do innej instalacji (" + local.Uid() +
                           "); odtwarzanie dopisałoby jej dane do cudzego archiwum",
                       {});
}

bool TCentralRestore::CheckMayAdopt(const Installation& which) {
    // Adopting means sending as this installation later, so the role needs INSERT on both tables
    // and must be the one recorded for the installation or a member of the schema's owner. If the
    // installation is no longer there, no row comes back and the answer is a refusal.
    const pg::Result r = m_db.exec(
        "SELECT has_table_privilege('vintra.sync_progress', 'INSERT') AND "
        "has_table_privilege('vintra.installation', 'INSERT') AND (i.role = current_user OR "
        "pg_has_role(current_user, n.nspowner, 'MEMBER')) FROM vintra.installation i, "
        "pg_namespace n WHERE i.id = $1 AND n.nspname = 'vintra'",
        {which.Id});
    if (!r.ok())
        return serverFailed();
    if (r.rows() == 1 && r.text(0, 0) == "t")
        return true;
    return localFailed("ta rola serwera nie może przesyłać jako instalacja „" + which.Name +
                           "” (np. rola tylko do odczytu); odtwórz archiwum bez --adopt",
                       {});
}

bool TCentralRestore::RestoreMonths(const Installation& which, std::vector<Month>& months,
                                    const std::function<void(const Month&)>& progress) {
    months.clear();
    if (which.FirstMonth.empty())
        return true;
    std::error_code ec;
    fs::create_directories(m_basesDir, ec);
    // Goes through every calendar month between the two, both included: "2023-11" to "2024-01"
    // makes three rounds and ends at "2024-02". A failure ends the loop, and the months finished
    // before it stay on disk and in the list.
    for (std::string m = which.FirstMonth; m <= which.LastMonth; m = nextMonth(m)) {
        Month month;
        month.Name = m;
        if (!restoreMonth(which, month))
            return false;
        // A gap in the data makes no file and no entry, so AdoptIdentity later opens only files
        // that exist.
        if (month.ServerRows == 0)
            continue;
        months.push_back(month);
        if (progress)
            progress(month);
    }
    return true;
}

bool TCentralRestore::forEachPage(const Installation& which, const Month& month,
                                  const std::function<bool(const pg::Result&)>& page) {
    // A cursor declared without HOLD lives only inside a transaction, so this one stays open over
    // all pages. Fetching kPageRows at a time keeps one page in memory instead of a whole month.
    pg::Transaction tx(m_db);
    if (!tx.active() ||
        !m_db.exec("DECLARE month_rows NO SCROLL CURSOR FOR SELECT device_id, channel_bits, "
                   "to_char(meas_time, 'YYYY-MM-DD HH24:MI:SS'), encode(bin_data, 'hex') "
                   "FROM vintra.measure WHERE installation_id = $1 AND meas_time >= $2 "
                   "AND meas_time < $3 ORDER BY meas_time, device_id, channel_bits",
                   {which.Id, month.Name + "-01", nextMonth(month.Name) + "-01"})
             .ok())
        return serverFailed();
    const std::string fetch = "FETCH " + std::to_string(kPageRows) + " FROM month_rows";
    for (;;) {
        const pg::Result rows = m_db.exec(fetch);
        if (!rows.ok())
            return serverFailed();
        if (rows.rows() == 0)
            break;
        // A false from the callback is a local failure; Reason and Detail are left alone for the
        // caller to fill.
        if (!page(rows))
            return false;
    }
    return tx.commit() || serverFailed();
}

bool TCentralRestore::restoreMonth(const Installation& which, Month& month) {
    const pg::Result count = m_db.exec(
        "SELECT count(*) FROM vintra.measure WHERE installation_id = $1 AND meas_time >= $2 "
        "AND meas_time < $3",
        {which.Id, month.Name + "-01", nextMonth(month.Name) + "-01"});
    if (!count.ok())
        return serverFailed();
    month.ServerRows = count.int64(0, 0);
    if (month.ServerRows == 0)
        return true;
    const std::string path = m_basesDir + month.Name + ".mdb";
    const std::string failed = "nie można zapisać archiwum " + month.Name + ".mdb";
    bool serverBroke = false;
    auto addPages = [&](sqlite::Database& db, std::int64_t& added, std::int64_t& copies) {
        const bool read = forEachPage(
            which, month, [&](const pg::Result& rows) { return addRows(db, rows, added, copies); });
        // Tells who failed. Detail is cleared before each use, and of the two sides only
        // serverFailed fills it, so text found here after a failed read came from the server.
        // Without this flag the server's reason would be overwritten by the one about the file.
        serverBroke = !read && !Detail.empty();
        return read;
    };
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // Written whole under a temporary name; it appears under its own
        // name only complete, and never in place of a file that is there.
        std::int64_t added = 0;
        std::int64_t copies = 0;
        std::string error;
        Detail.clear();
        const bool made = sqlite::createDatabaseAtomically(
            path, sqlite::kArchiveDatabaseId,
            [&](sqlite::Database& db) {
                // A new file must account for the server's count exactly: its rows and the dropped
                // copies together give ServerRows, or the file is not accepted.
                return archive::CreateSchema(db) && addPages(db, added, copies) &&
                       rowsOfMonth(db, month.Name) + copies == month.ServerRows;
            },
            &error);
        if (made) {
            // Taken over only on success. The count of a failed attempt is dropped, because the
            // merge below goes through all pages again and counts afresh.
            month.Added = added;
            month.NewFile = true;
            return true;
        }
        // The order matters: a server failure already has its reason and ends here, a missing file
        // means that writing failed, and only a file that has appeared since goes on to the merge.
        if (serverBroke)
            return false;
        if (!fs::exists(path, ec))
            return localFailed(failed, error);
        // Made meanwhile by someone else: merged like any existing file.
    }
    sqlite::Database db;
    if (!db.openExisting(path, false, sqlite::kArchiveDatabaseId))
        return localFailed(failed, db.error());
    Detail.clear();
    std::int64_t copies = 0;
    if (!addPages(db, month.Added, copies))
        return serverBroke ? false : localFailed(failed, db.error());
    // An existing file may hold readings the server never got, so more rows than the server's are
    // fine and only fewer are an error.
    if (rowsOfMonth(db, month.Name) + copies < month.ServerRows)
        return localFailed("archiwum " + month.Name + ".mdb ma mniej wierszy niż serwer", {});
    return true;
}

// Appends to the snapshot without clearing it, so the caller should hand in an empty one; after a
// failure it may be partly filled. The groups are read at the end, so one call fetches all three
// kinds.
bool TCentralRestore::ReadDevices(const Installation& which, TMainDbSnapshot& snapshot) {
    const pg::Result devices = m_db.exec(
        "SELECT device_id, address, type_id, type_name, deleted, "
        "to_char(date_add, 'YYYY-MM-DD HH24:MI:SS'), to_char(date_del, 'YYYY-MM-DD HH24:MI:SS') "
        "FROM vintra.device WHERE installation_id = $1 ORDER BY device_id",
        {which.Id});
    if (!devices.ok())
        return serverFailed();
    // Keeps a null apart from an empty text, so that a missing date, limit or number of decimals
    // stays missing in the snapshot instead of becoming a value.
    auto text = [](const pg::Result& r, int row, int column) -> TMainDbSnapshot::Text {
        if (r.isNull(row, column))
            return std::nullopt;
        return r.text(row, column);
    };
    for (int i = 0; i < devices.rows(); ++i) {
        TMainDbSnapshot::Device d;
        d.Id = static_cast<std::int32_t>(devices.int64(i, 0));
        d.Address = static_cast<int>(devices.int64(i, 1));
        d.TypeId = static_cast<std::int32_t>(devices.int64(i, 2));
        d.TypeName = devices.text(i, 3);
        d.Deleted = devices.text(i, 4) == "t";
        d.DateAdd = text(devices, i, 5);
        d.DateDel = text(devices, i, 6);
        snapshot.Devices.push_back(std::move(d));
    }
    const pg::Result channels = m_db.exec(
        "SELECT device_id, channel_bit, name, unit, min_value, max_value, decimals, deleted "
        "FROM vintra.channel WHERE installation_id = $1 ORDER BY device_id, channel_bit",
        {which.Id});
    if (!channels.ok())
        return serverFailed();
    for (int i = 0; i < channels.rows(); ++i) {
        TMainDbSnapshot::Channel c;
        c.DeviceId = static_cast<std::int32_t>(channels.int64(i, 0));
        c.Bit = static_cast<int>(channels.int64(i, 1));
        c.Name = channels.text(i, 2);
        c.Unit = channels.text(i, 3);
        c.MinValue = text(channels, i, 4);
        c.MaxValue = text(channels, i, 5);
        c.Decimals = text(channels, i, 6);
        c.Deleted = channels.text(i, 7) == "t";
        snapshot.Channels.push_back(std::move(c));
    }
    return ReadGroups(which, snapshot);
}

bool TCentralRestore::ReadGroups(const Installation& which, TMainDbSnapshot& snapshot) {
    const pg::Result has = m_db.exec(central::office::kHasGroups);
    if (!has.ok())
        return serverFailed();
    if (has.text(0, 0) != "t")
        return true; // a server from before the groups
    const pg::Result r = m_db.exec(central::office::kGroups, {which.Id});
    if (!r.ok())
        return serverFailed();
    for (int i = 0; i < r.rows(); ++i) {
        const auto id = static_cast<std::int32_t>(r.int64(i, 0));
        // A changed id starts a new group, which works because the query's rows are taken group by
        // group. The members keep the order in which they arrive.
        if (snapshot.Groups.empty() || snapshot.Groups.back().Id != id)
            snapshot.Groups.push_back({id, r.text(i, 1), r.text(i, 2) == "t", {}});
        if (!r.isNull(i, 3))
            snapshot.Groups.back().Members.push_back(
                {static_cast<std::int32_t>(r.int64(i, 3)), static_cast<int>(r.int64(i, 4))});
    }
    return true;
}

bool TCentralRestore::AdoptIdentity(const Installation& which, const std::vector<Month>& months) {
    TCentralLocal local;
    std::string error;
    // Comes before any mark is written: if the directory already holds another identity, Adopt
    // fails and neither the server's progress nor the local marks are touched.
    if (!local.Adopt(m_basesDir, which.Uid, error))
        return localFailed("nie można zapisać pliku " + m_basesDir + TCentralLocal::kFileName,
                           error);
    for (const Month& month : months) {
        sqlite::Database db;
        if (!db.openExisting(m_basesDir + month.Name + ".mdb", true, sqlite::kArchiveDatabaseId))
            return localFailed("nie można odczytać archiwum " + month.Name + ".mdb", db.error());
        sqlite::Statement st = db.prepare(
            "SELECT count(*), coalesce(max(rowid), 0), coalesce(max(MeasDate), '') FROM Measure");
        if (st.step() != sqlite::Statement::Step::Row)
            return localFailed("nie można odczytać archiwum " + month.Name + ".mdb", db.error());
        // All rows of the file are counted, without the dropped copies. A month with 98 rows here
        // and 100 on the server therefore gets no mark either. Where the numbers are equal the
        // file is not empty, since listed months have ServerRows above 0, so a row at lastRowId
        // exists.
        const std::int64_t count = st.int64(0);
        const std::int64_t lastRowId = st.int64(1);
        const std::string newest = st.text(2);
        // The three values are copied out first, because the statement that holds their row is let
        // go here.
        st = sqlite::Statement();
        // A file with rows the server lacks keeps no mark: the next pass sends
        // it through the staging table, and the server keeps what it has.
        if (count != month.ServerRows)
            continue;
        st = db.prepare("SELECT IDDev, IDCh, MeasDate, BinData FROM Measure WHERE rowid = ?");
        st.bind(1, lastRowId);
        if (st.step() != sqlite::Statement::Step::Row)
            return localFailed("nie można odczytać archiwum " + month.Name + ".mdb", db.error());
        // The same text goes to the server and into the local mark, so both sides describe the
        // last row alike.
        const std::string lastRow =
            RowContent(st.int64(0), st.int64(1), st.textView(2), st.blobView(3));
        // Adopting again replaces the earlier progress of the month instead of failing on the
        // duplicate key.
        if (!m_db.exec("INSERT INTO vintra.sync_progress (installation_id, month, last_rowid, "
                       "rows_up_to, last_row) VALUES ($1, $2, $3, $4, $5) "
                       "ON CONFLICT (installation_id, month) DO UPDATE SET "
                       "last_rowid = excluded.last_rowid, rows_up_to = excluded.rows_up_to, "
                       "last_row = excluded.last_row",
                       {which.Id, month.Name + "-01", std::to_string(lastRowId),
                        std::to_string(count), lastRow})
                 .ok())
            return serverFailed();
        // Follows the server's row, so a refused INSERT leaves this month without a new local
        // mark.
        local.SetMark(month.Name, {lastRowId, count, newest, lastRow});
    }
    return true;
}
