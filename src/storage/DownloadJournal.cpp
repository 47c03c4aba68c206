/*
 * Keeps a journal of downloads in an SQLite file: one row per download and, under its id, numbered
 * lines with the outcome for each device read. A writer calls Open, takes an id from
 * BeginDownload, and passes it to AddDevice, SetCentral and EndDownload; Recent and LastPerDevice
 * read the rows back through the same connection, which OpenForReading can also provide. A file
 * that cannot be used as a database is renamed and a new one begun, while a busy or
 * write-protected one stays in place. Failures go to the log and into m_error, and Open also
 * leaves a text in m_notice.
 */
#include "storage/DownloadJournal.h"

#include "platform/DateTime.h"
#include "platform/Log.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Pairs an outcome with the text stored for it in the outcome column, so changing a key makes rows
// already written read back as Other.
struct TKey {
    TJournalOutcome outcome;
    const char* key;
};
// The array size has to match the number of entries: a spare slot would hold a null key, which
// JournalOutcomeFromKey would then compare as a string. Other has no entry; both lookups fall back
// to it.
constexpr std::array<TKey, 7> kKeys = {{
    {TJournalOutcome::Complete, "complete"},
    {TJournalOutcome::NoAnswer, "no_answer"},
    {TJournalOutcome::LeftUnread, "left_unread"},
    {TJournalOutcome::NotStored, "not_stored"},
    {TJournalOutcome::BadAddress, "bad_address"},
    {TJournalOutcome::Stopped, "stopped"},
    {TJournalOutcome::NotAcknowledged, "not_acknowledged"},
}};

// The reason a device line carries when line errors alone ended the reading.
constexpr std::string_view kLineErrors = "błędy transmisji";

// Only the journal's own tables; other tables of the file are left alone.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS download (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    program TEXT NOT NULL,
    started TEXT NOT NULL,
    ended TEXT,
    result TEXT,
    central TEXT
);
CREATE TABLE IF NOT EXISTS download_device (
    download_id INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    ended TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    address INTEGER NOT NULL,
    type_name TEXT NOT NULL,
    outcome TEXT NOT NULL,
    stored INTEGER NOT NULL,
    unread INTEGER,
    reason TEXT NOT NULL,
    PRIMARY KEY (download_id, seq)
);
CREATE INDEX IF NOT EXISTS download_device_by_device ON download_device (device_id, download_id);
)";

// The time text stored in started and ended. trim compares started as text with the result of
// SQLite's datetime(), so the format must be one that SQLite can parse and that sorts the same
// way.
std::string now() {
    return FormatDateTime(DateTimeNow());
}

// A negative count means that records remain but their number is unknown, so the text then gives
// no figure.
std::string unreadPart(std::int64_t unread) {
    return unread >= 0 ? "nieodczytane rekordy w rejestratorze: " + std::to_string(unread)
                       : "część rekordów pozostała w rejestratorze";
}

// A name beside the journal that no file has yet.
std::string asideName(const std::string& path) {
    const CivilDateTime c = DecodeDateTime(DateTimeNow());
    // The stamp takes 15 characters for a four-digit year, such as 20240131-235959, plus the
    // terminator.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    std::error_code ec;
    // The stamp is exact to the second, so a second file set aside within the same second gets
    // "-1" appended, the next "-2". symlink_status does not follow links, so a dangling link also
    // counts as a taken name.
    for (int n = 0;; ++n) {
        std::string name = path + ".nieczytelny-" + stamp;
        if (n > 0)
            name += "-" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(name, ec)))
            return name;
    }
}

} // namespace

const char* JournalOutcomeKey(TJournalOutcome outcome) {
    for (const TKey& k : kKeys)
        if (k.outcome == outcome)
            return k.key;
    return "other";
}

// A key missing from the table, including the "other" that JournalOutcomeKey writes, gives Other,
// so a row with an unknown key can still be shown.
TJournalOutcome JournalOutcomeFromKey(std::string_view key) {
    for (const TKey& k : kKeys)
        if (key == k.key)
            return k.outcome;
    return TJournalOutcome::Other;
}

std::string JournalDeviceName(const TJournalDevice& line) {
    return line.TypeName + " (adr:" + std::to_string(line.Address) + ")";
}

std::string JournalOutcomeText(const TJournalDevice& line) {
    const std::string stored = "zapisane rekordy: " + std::to_string(line.Stored);
    // The reason with its separator, or nothing, so that it can be appended without a check.
    // Complete with 12 stored and reason X reads "pobrano wszystko, zapisane rekordy: 12 - X".
    const std::string why = line.Reason.empty() ? std::string() : " - " + line.Reason;
    switch (line.Outcome) {
    case TJournalOutcome::Complete:
        return "pobrano wszystko, " + stored + why;
    case TJournalOutcome::NoAnswer:
        return "urządzenie nie odpowiada" + why;
    case TJournalOutcome::LeftUnread:
        // Only a reading that line errors alone cut short comes by itself
        // next time.
        if (line.Reason.empty() || line.Reason == kLineErrors)
            return "niedokończone: błędy transmisji przerwały odczyt, " + stored + ", " +
                   unreadPart(line.Unread) + " (zostaną pobrane przy następnym pobieraniu)";
        // Any other reason replaces the line error wording, and the promise that the next download
        // fetches the rest is left out.
        return "niedokończone: " + line.Reason + ", " + stored + ", " + unreadPart(line.Unread);
    case TJournalOutcome::NotAcknowledged:
        return "zapisane, ale niepotwierdzone w rejestratorze: " + stored + ", " +
               unreadPart(line.Unread) + why;
    case TJournalOutcome::NotStored:
        return "nie zapisano rekordów" + why + "; " + stored +
               ", rekordy pozostały w rejestratorze";
    case TJournalOutcome::BadAddress:
        return "pominięte: adres spoza zakresu 1..253, urządzenia nie odczytano";
    case TJournalOutcome::Stopped:
        return "przerwane: " + stored + ", " + unreadPart(line.Unread);
    // Other leaves the switch for the general text below. Without a default label, the compiler
    // can warn when a new outcome has no case.
    case TJournalOutcome::Other:
        break;
    }
    return "inny wynik" + why + ", " + stored;
}

TDownloadJournal::TDownloadJournal(std::string basesDir, TJournalLimits limits) : m_limits(limits) {
    // An empty directory stays empty, which makes the path relative to the working directory; "/a"
    // becomes "/a/" before the file name is added.
    if (!basesDir.empty() && basesDir.back() != '/')
        basesDir += '/';
    m_path = basesDir + kFileName;
}

// Logs the SQLite code and message, puts a text for the user into m_error, and returns false in
// every case, so callers can write "run() || failed(...)". It reads the error from m_db, so it
// must run before the connection is closed or used again.
bool TDownloadJournal::failed(std::string_view what) {
    const int code = m_db.handle() ? sqlite3_extended_errcode(m_db.handle()) : 0;
    vlog::Warning(vlog::TCategory::Download)
        << "journal " << m_path << ": " << what << ": SQLite " << code << ": " << m_db.error();
    m_error = "Nie można zapisać dziennika pobrań " + m_path + ": " + ReasonText(m_db.reason());
    return false;
}

bool TDownloadJournal::createTables() {
    // A file made by another part of the program carries no identifier yet.
    auto id = m_db.prepare("PRAGMA application_id");
    if (!id.valid() || id.step() != sqlite::Statement::Step::Row)
        return false;
    // SQLite reports 0 for a file whose application id was never set. Such a file is adopted and
    // stamped below; one with a different id is refused before anything in it is changed.
    const std::int64_t appId = id.int64(0);
    // Finalizes the query, so that no statement is still reading while the id and the tables are
    // written.
    id = {};
    if (appId != 0 && appId != kAppId)
        return false;
    if (appId == 0 && !m_db.exec("PRAGMA application_id=" + std::to_string(kAppId)))
        return false;
    return m_db.exec(kSchema);
}

// The result of the creation is not looked at: whether the journal can be used is decided by
// opening the file afterwards, whoever made it. createTables then also runs on a file that was
// just created, where it finds the id and the tables in place.
bool TDownloadJournal::openOrCreate() {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(m_path, ec))) {
        sqlite::makeDirectories(fs::path(m_path).parent_path().string());
        std::string error;
        TReason reason = TReason::None;
        // Another program may have made it in the meantime: then it is opened.
        sqlite::createDatabaseAtomically(
            m_path, kAppId, [](sqlite::Database& db) { return db.exec(kSchema); }, &error, &reason);
    }
    return m_db.openExisting(m_path, false) && createTables();
}

// Renames the journal within its own directory, which frees m_path for a new file and keeps the
// old content. If the rename fails, the old file stays where it is and Open gives up.
bool TDownloadJournal::setAside(const std::string& why) {
    const std::string aside = asideName(m_path);
    std::error_code ec;
    fs::rename(m_path, aside, ec);
    if (ec) {
        vlog::Warning(vlog::TCategory::Download)
            << "journal " << m_path << " cannot be set aside: " << ec.message();
        m_error = "Dziennik pobrań " + m_path + " jest nieczytelny (" + why +
                  ") i nie można go odłożyć: " + ErrnoText(ec.value()) +
                  ". Pobieranie nie zostanie zapisane w dzienniku.";
        m_notice = m_error;
        return false;
    }
    vlog::Warning(vlog::TCategory::Download)
        << "journal " << m_path << " unreadable (" << why << "), moved to " << aside;
    m_notice = "Dziennik pobrań " + m_path + " był nieczytelny (" + why + "); odłożono go jako " +
               fs::path(aside).filename().string() + " i rozpoczęto nowy dziennik.";
    return true;
}

bool TDownloadJournal::Open() {
    m_notice.clear();
    m_error.clear();
    if (openOrCreate())
        return true;
    // Taken before the close, because the choice between leaving the file and setting it aside is
    // made after it.
    const TReason reason = m_db.reason();
    vlog::Warning(vlog::TCategory::Download)
        << "journal " << m_path << " not usable: "
        << (m_db.error().empty() ? "application id of another program" : m_db.error());
    // Closed before a possible rename; otherwise this connection would stay attached to the old
    // file under its new name. None counts as unreadable below because createTables can refuse a
    // foreign id without any SQLite call failing.
    m_db.close();
    // A file that is busy or may not be written is not damaged: it stays.
    const bool unreadable = reason == TReason::NotADatabase || reason == TReason::Damaged ||
                            reason == TReason::ForeignDatabase || reason == TReason::EmptyFile ||
                            reason == TReason::None || reason == TReason::Other;
    if (!unreadable) {
        m_error = "Nie można otworzyć dziennika pobrań " + m_path + ": " + ReasonText(reason) +
                  ". Pobieranie nie zostanie zapisane w dzienniku.";
        m_notice = m_error;
        return false;
    }
    const std::string why =
        ReasonText(reason == TReason::None || reason == TReason::Other ? TReason::Damaged : reason);
    if (!setAside(why))
        return false;
    // The path is free now, so this normally creates a new journal. It is tried once more and not
    // in a loop.
    if (openOrCreate())
        return true;
    failed("new journal");
    m_db.close();
    // The notice already says that the old file was moved; the reason why the new one failed is
    // added to it.
    m_notice += " " + m_error;
    return false;
}

// Never creates, changes or moves the file. False with an empty m_error means there is no journal
// yet; false with a text means that it could not be read.
bool TDownloadJournal::OpenForReading() {
    m_error.clear();
    std::error_code ec;
    if (!fs::exists(m_path, ec))
        return false;
    if (m_db.openExisting(m_path, true)) {
        // A file that other parts of the program made before any download
        // was journalled holds no download yet.
        auto probe = m_db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                  "name IN ('download', 'download_device')");
        if (probe.valid() && probe.step() == sqlite::Statement::Step::Row) {
            // Both tables must be there, since the queries of Recent and LastPerDevice need them.
            if (probe.int64(0) == 2)
                return true;
            // The statement is finalized first, because an SQLite connection cannot fully close
            // while one of its statements exists.
            probe = {};
            m_db.close();
            return false;
        }
    }
    vlog::Warning(vlog::TCategory::Download) << "journal " << m_path << ": " << m_db.error();
    m_error = "Nie można odczytać dziennika pobrań " + m_path + ": " +
              ReasonText(m_db.reason() == TReason::None ? TReason::Damaged : m_db.reason());
    m_db.close();
    return false;
}

// Deletes old downloads up to one id. Age is measured back from the download before the one just
// begun, not from today, so a long pause does not empty the journal. For the count, OFFSET finds
// the newest row to drop: with ids 1 to 5 and a limit of 3 it is id 2, leaving 3, 4 and 5. With
// too few rows the subqueries give NULL, nothing matches, and the result is 0.
void TDownloadJournal::trim(std::int64_t begun) {
    auto cut = m_db.prepare(
        "SELECT coalesce(max(id), 0) FROM download WHERE (id < ?3 AND started < (SELECT "
        "datetime(started, '-' || ?1 || ' days') FROM download WHERE id < ?3 ORDER BY id DESC "
        "LIMIT 1)) OR id <= (SELECT id FROM download ORDER BY id DESC LIMIT 1 OFFSET ?2)");
    cut.bind(1, m_limits.MaxAgeDays).bind(2, m_limits.MaxDownloads).bind(3, begun);
    if (!cut.valid() || cut.step() != sqlite::Statement::Step::Row)
        return;
    const std::int64_t upTo = cut.int64(0);
    cut = {};
    if (upTo <= 0)
        return;
    // One transaction covers both deletes, so that a download and its device lines disappear
    // together.
    sqlite::Transaction tx(m_db);
    auto devices = m_db.prepare("DELETE FROM download_device WHERE download_id <= ?1");
    auto downloads = m_db.prepare("DELETE FROM download WHERE id <= ?1");
    if (!devices.bind(1, upTo).run() || !downloads.bind(1, upTo).run() || !tx.commit())
        failed("trim");
}

std::int64_t TDownloadJournal::BeginDownload(std::string_view program) {
    if (!m_db.isOpen())
        return -1;
    auto st = m_db.prepare("INSERT INTO download (program, started) VALUES (?1, ?2)");
    if (!st.bind(1, program).bind(2, now()).run()) {
        failed("begin");
        return -1;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(m_db.handle());
    // Runs after the insert, so the new download counts towards the limit. A failed trim is logged
    // and noted in m_error, but the download still gets its id.
    trim(id);
    return id;
}

// A download id of -1, as BeginDownload returns on failure, is refused without a new error, so a
// caller may go on without a journal. The insert numbers the line itself: the first of a download
// gets 1, the next 2.
bool TDownloadJournal::AddDevice(std::int64_t download, const TJournalDevice& line) {
    if (!m_db.isOpen() || download < 0)
        return false;
    auto st = m_db.prepare(
        "INSERT INTO download_device (download_id, seq, ended, device_id, address, type_name, "
        "outcome, stored, unread, reason) VALUES (?1, (SELECT coalesce(max(seq), 0) + 1 FROM "
        "download_device WHERE download_id = ?1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    st.bind(1, download)
        .bind(2, now())
        .bind(3, line.DeviceId)
        .bind(4, line.Address)
        .bind(5, line.TypeName)
        .bind(6, JournalOutcomeKey(line.Outcome))
        .bind(7, line.Stored)
        .bind(9, line.Reason);
    // An unknown count is stored as NULL, which readDevice turns back into -1.
    if (line.Unread >= 0)
        st.bind(8, line.Unread);
    else
        st.bindNull(8);
    return st.run() || failed("device line");
}

bool TDownloadJournal::EndDownload(std::int64_t download, std::string_view result) {
    if (!m_db.isOpen() || download < 0)
        return false;
    auto st = m_db.prepare("UPDATE download SET ended = ?2, result = ?3 WHERE id = ?1");
    return st.bind(1, download).bind(2, now()).bind(3, result).run() || failed("end");
}

bool TDownloadJournal::SetCentral(std::int64_t download, std::string_view text) {
    if (!m_db.isOpen() || download < 0)
        return false;
    auto st = m_db.prepare("UPDATE download SET central = ?2 WHERE id = ?1");
    return st.bind(1, download).bind(2, text).run() || failed("central");
}

namespace {

// Reads the columns in the order of kDeviceColumns, starting at index first; the two must be
// changed together.
TJournalDevice readDevice(const sqlite::Statement& st, int first) {
    TJournalDevice d;
    d.EndedAt = st.text(first);
    d.DeviceId = st.int64(first + 1);
    d.Address = st.int32(first + 2);
    d.TypeName = st.text(first + 3);
    d.Outcome = JournalOutcomeFromKey(st.textView(first + 4));
    d.Stored = st.int64(first + 5);
    d.Unread = st.isNull(first + 6) ? -1 : st.int64(first + 6);
    d.Reason = st.text(first + 7);
    return d;
}

// Used without table names, so a query that joins another table must not bring in a second column
// with one of these names. LastPerDevice therefore renames the columns of its subquery.
constexpr const char* kDeviceColumns =
    "ended, device_id, address, type_name, outcome, stored, unread, reason";

} // namespace

std::vector<TJournalDownload> TDownloadJournal::Recent(int count) {
    // A negative LIMIT means no limit in SQLite, so such a count is stopped here and does not
    // return the whole journal.
    std::vector<TJournalDownload> out;
    if (!m_db.isOpen() || count <= 0)
        return out;
    auto st = m_db.prepare("SELECT id, program, started, coalesce(ended, ''), "
                           "coalesce(result, ''), coalesce(central, '') FROM download "
                           "ORDER BY id DESC LIMIT ?1");
    st.bind(1, count);
    while (st.step() == sqlite::Statement::Step::Row) {
        TJournalDownload d;
        d.Id = st.int64(0);
        d.Program = st.text(1);
        d.StartedAt = st.text(2);
        d.EndedAt = st.text(3);
        d.Result = st.text(4);
        d.Central = st.text(5);
        out.push_back(std::move(d));
    }
    auto devices = m_db.prepare(std::string("SELECT ") + kDeviceColumns +
                                " FROM download_device WHERE download_id = ?1 ORDER BY seq");
    for (TJournalDownload& d : out) {
        // One statement serves all downloads; SQLite refuses new bindings on a statement that has
        // been stepped until it is reset.
        devices.reset();
        devices.bind(1, d.Id);
        while (devices.step() == sqlite::Statement::Step::Row)
            d.Devices.push_back(readDevice(devices, 0));
    }
    return out;
}

std::vector<TJournalDevice> TDownloadJournal::LastPerDevice() {
    std::vector<TJournalDevice> out;
    if (!m_db.isOpen())
        return out;
    auto st = m_db.prepare(std::string("SELECT ") + kDeviceColumns +
                           " FROM download_device JOIN (SELECT device_id AS last_device, "
                           "max(download_id) AS last_download FROM download_device GROUP BY "
                           "device_id) ON device_id = last_device AND download_id = "
                           "last_download ORDER BY device_id, seq");
    while (st.step() == sqlite::Statement::Step::Row) {
        TJournalDevice line = readDevice(st, 0);
        // A device read twice in one download keeps its last line.
        if (!out.empty() && out.back().DeviceId == line.DeviceId)
            out.back() = std::move(line);
        else
            out.push_back(std::move(line));
    }
    return out;
}
