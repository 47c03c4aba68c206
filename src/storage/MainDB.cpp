/*
 * Reads and writes the main configuration database through one sqlite::Database that every
 * operation shares under m_lock. Open or Create must succeed first; after that each write prepares
 * its statement, binds the values by position and turns the outcome into 0 or -1. Reads go the
 * other way round: a Select method hands the caller a prepared cursor, and each First or Next call
 * steps it once through stepRow, which copies the columns into the caller's variables. The lock is
 * released between those calls, so a cursor can meet a closed database halfway through its rows.
 * Only Open and Create set the text that ErrorText returns.
 */
#include "storage/MainDB.h"

#include "storage/DbMaintenance.h"
#include "storage/MainDBSchema.h"

#include <cerrno>
#include <filesystem>

namespace {

using sqlite::Statement;

// A date-time of 0 means "no date" (a device that was never deleted) and is
// stored as NULL; any other value as "yyyy-mm-dd hh:mm:ss".
void bindDate(Statement& st, int index, TDateTime t) {
    // The exact comparison works because 0.0 is assigned as a marker, not computed.
    if (t == 0.0)
        st.bindNull(index);
    else
        st.bind(index, FormatDateTime(t));
}

TDateTime columnDate(const Statement& st, int column) {
    if (st.isNull(column))
        return 0.0;
    // Text that does not parse reads as 0.0 too, so a damaged date looks the same as a missing
    // one.
    return ParseDateTime(st.text(column)).value_or(0.0);
}

// The names after the colons are labels only. SQLite numbers named parameters by first appearance,
// and the callers bind by those numbers, so :IDPhDev is 1 and :DateDel is 6. Reordering the text
// means reordering the bind calls. An insert without a column list also depends on the column
// order in maindb::kSchema.
constexpr const char* kInsertPhDev =
    "insert into PhDevs values (:IDPhDev,:IDType,:Address,:DelFlag,:DateAdd,:DateDel)";
constexpr const char* kUpdatePhDevDeleted =
    "update PhDevs set DelFlag=:DelFlag,DateDel=:DateDel where IDPhDev=:IDPhDev";
constexpr const char* kInsertLogDev = "insert into LogDevs values "
                                      "(:ID,:MainID,:IDReg,:Name,:InUnitID,:StdSem,:SemValue,:"
                                      "PhUnit,:Min,:Max,:DispleyId)";
// The parameter :IDReg is number 10 and receives IDPhDev; the IDReg column itself is not updated.
// Both identifiers must match for a row to change.
constexpr const char* kUpdateLogDev =
    "update LogDevs set "
    "Name=:Name,IDInDev=:IDInDev,StdPoint=:StdPoint,PosPoint=:PosPoint,PhUnit=:PhUnit,MinValue=:"
    "Min,MaxValue=:Max,NoCol=:NoCol where IDLogDev=:IDLogDev and IDPhDev=:IDReg";
constexpr const char* kInsertGroup = "insert into Groups values(:Id, :Name, :IsActive)";
constexpr const char* kUpdateGroup =
    "update Groups set Name=:Name,Active=:Active where IDGroup=:IDGroup";

// Runs a statement that changes rows; 0 on success, -1 on any error.
int runWrite(Statement& st) {
    // Success means that the statement ran, not that it touched a row: an update or delete
    // matching nothing also gives 0. Callers that care must look at changes().
    return st.valid() && st.run() ? 0 : -1;
}

// Expects m_lock to be held. std::mutex is not recursive, so UpdateLogDev could not fall back to
// the public InsertLogDev while it holds the lock.
int insertLogDevLocked(sqlite::Database& db, const TrawInUnit& ch) {
    Statement st = db.prepare(kInsertLogDev);
    // Channel identifiers are unsigned 32-bit and go in as 64-bit values: 4294967295 is stored as
    // that number, where a 32-bit signed conversion would store -1. The constants 0, -1 and false
    // fill IDReg, IDInDev and StdPoint, for which TrawInUnit has no fields.
    st.bind(1, static_cast<std::int64_t>(ch.IDLogDev))
        .bind(2, ch.IDPhDev)
        .bind(3, 0)
        .bind(4, ch.Name)
        .bind(5, -1)
        .bind(6, false)
        .bind(7, ch.PosPoint)
        .bind(8, ch.PhUnit)
        .bind(9, ch.MinValue)
        .bind(10, ch.MaxValue)
        .bind(11, ch.NoCol);
    return runWrite(st);
}

} // namespace

TmainDBoper::~TmainDBoper() {
    Close();
}

int TmainDBoper::Open(const std::string& path, bool readOnly) {
    std::lock_guard lock(m_lock);
    m_error.clear();
    // openExisting closes the current database before it checks the new file, so a failed Open
    // leaves nothing open.
    if (!m_db.openExisting(path, readOnly, sqlite::kMainDatabaseId, true)) {
        m_error = m_db.userError();
        return -1;
    }
    return 0;
}

int TmainDBoper::Create(const std::string& path) {
    std::lock_guard lock(m_lock);
    m_db.close();
    // A file that is there already is never replaced: what was found wrong
    // with it when it was opened stays the reason the user reads.
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link whose target is gone also counts
    // as an existing file.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        if (m_error.empty())
            m_error = "Plik " + path + " już istnieje.";
        return -1;
    }
    m_error.clear();
    const std::string dir = std::filesystem::path(path).parent_path().string();
    if (!sqlite::makeDirectories(dir)) {
        m_error = "Nie można utworzyć katalogu " + dir + ": " + ErrnoText(errno) + ".";
        return -1;
    }
    // These two flags separate the return codes. A build that ran and failed gives 1; a temporary
    // file that could not be opened, or a finished one that could not be put in place, gives -1.
    bool buildStarted = false;
    bool buildFailed = false;
    auto build = [&](sqlite::Database& db) {
        buildStarted = true;
        // Declared before the insert statement, so on failure that statement is finalized first
        // and the transaction then rolls back.
        sqlite::Transaction tx(db);
        bool ok = tx.active();
        // After the first failure ok stays false and short-circuits the remaining statements,
        // which keeps the first error as the one reported.
        for (std::string_view sql : maindb::kSchema)
            ok = ok && db.exec(sql);
        Statement insert = db.prepare(maindb::kInsertParam);
        for (const auto& p : maindb::kDefaultParams) {
            ok = ok && insert.valid() && insert.bind(1, p.Name).bind(2, p.Value).run();
            // Makes the one prepared insert ready for the next default, and ends its last run
            // before the commit.
            insert.reset();
        }
        ok = ok && tx.commit();
        buildFailed = !ok;
        return ok;
    };
    TReason reason = TReason::None;
    if (!sqlite::createDatabaseAtomically(path, sqlite::kMainDatabaseId, build, nullptr, &reason)) {
        m_error = "Nie można utworzyć pliku " + path + ": " + ReasonText(reason) + ".";
        return buildStarted && buildFailed ? 1 : -1;
    }
    dbmaint::CompactDb(path); // only reclaims space; a failure changes nothing
    // The new file passes the same identifier check as in Open, because createDatabaseAtomically
    // stamped it with kMainDatabaseId.
    if (!m_db.openExisting(path, false, sqlite::kMainDatabaseId, true)) {
        m_error = m_db.userError();
        return 1;
    }
    return 0;
}

void TmainDBoper::Close() {
    std::lock_guard lock(m_lock);
    m_db.close();
}

bool TmainDBoper::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_db.isOpen();
}

std::string TmainDBoper::ErrorText() const {
    std::lock_guard lock(m_lock);
    return m_error;
}

TmainDBoper::TQuery TmainDBoper::prepareQuery(const char* sql, const std::int32_t* id) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(sql);
    // A null cursor stands for a failed select. The caller may pass it on unchecked, since stepRow
    // answers -1 for it.
    if (!st.valid())
        return nullptr;
    if (id)
        st.bind(1, *id);
    return std::make_unique<Statement>(std::move(st));
}

template <class Fill> int TmainDBoper::stepRow(TQuery& query, Fill fill) {
    std::lock_guard lock(m_lock);
    if (!query)
        return -1;
    // A cursor outliving Close ends like one that reached its last row.
    if (!m_db.isOpen() || query->step() != Statement::Step::Row) {
        query.reset();
        return -1;
    }
    fill(*query);
    return 0;
}

TmainDBoper::TQuery TmainDBoper::SelectParams() {
    return prepareQuery("select Name,Val from Params", nullptr);
}

int TmainDBoper::FirstParam(TQuery& query, std::string& name, std::int32_t& value) {
    // First does not rewind. It is simply the first step of a fresh cursor, so calling it again
    // moves on to the next row.
    return NextParam(query, name, value);
}

int TmainDBoper::NextParam(TQuery& query, std::string& name, std::int32_t& value) {
    return stepRow(query, [&](const Statement& st) {
        name = st.text(0);
        value = st.int32(1);
    });
}

TmainDBoper::TQuery TmainDBoper::SelectPhDevs() {
    return prepareQuery("select * from PhDevs", nullptr);
}

int TmainDBoper::FirstPhDev(TQuery& query, TrawUnit& row) {
    return NextPhDev(query, row);
}

int TmainDBoper::NextPhDev(TQuery& query, TrawUnit& row) {
    return stepRow(query, [&](const Statement& st) {
        // With "select *" the column numbers follow the create statement in maindb::kSchema: 0 is
        // IDPhDev and 5 is DateDel. A column inserted in the middle there would shift these reads.
        row.IDPhDev = st.int32(0);
        row.IDType = st.int32(1);
        row.Adr = st.int32(2);
        row.DelFlag = st.int64(3) != 0;
        row.DateAdd = columnDate(st, 4);
        row.DateDel = columnDate(st, 5);
        row.Valid = 1;
    });
}

TmainDBoper::TQuery TmainDBoper::SelectLogDevs(std::int32_t idPhDev) {
    return prepareQuery("select * from LogDevs where IDPhDev=:id order by NoCol", &idPhDev);
}

int TmainDBoper::FirstLogDev(TQuery& query, TrawInUnit& row) {
    return NextLogDev(query, row);
}

int TmainDBoper::NextLogDev(TQuery& query, TrawInUnit& row) {
    return stepRow(query, [&](const Statement& st) {
        // Reading 64 bits and narrowing to unsigned restores identifiers above 2147483647 exactly
        // as they were written. Columns 1, 2, 4 and 5 are skipped because the row structure does
        // not take them from the database.
        row.IDLogDev = static_cast<std::uint32_t>(st.int64(0));
        row.Name = st.text(3);
        row.PosPoint = st.int32(6);
        row.PhUnit = st.text(7);
        row.MinValue = st.real(8);
        row.MaxValue = st.real(9);
        row.NoCol = st.int32(10);
    });
}

TmainDBoper::TQuery TmainDBoper::SelectGroups() {
    return prepareQuery("select * from Groups", nullptr);
}

int TmainDBoper::FirstGroup(TQuery& query, std::int32_t& id, bool& active, std::string& name) {
    return NextGroup(query, id, active, name);
}

int TmainDBoper::NextGroup(TQuery& query, std::int32_t& id, bool& active, std::string& name) {
    return stepRow(query, [&](const Statement& st) {
        id = st.int32(0);
        name = st.text(1);
        active = st.int64(2) != 0;
    });
}

TmainDBoper::TQuery TmainDBoper::SelectGroupDevs(std::int32_t idGroup) {
    return prepareQuery("select * from GroupDevs where IDGroup=:IDGroup", &idGroup);
}

int TmainDBoper::FirstGroupDev(TQuery& query, std::uint32_t& idLogDev) {
    return NextGroupDev(query, idLogDev);
}

int TmainDBoper::NextGroupDev(TQuery& query, std::uint32_t& idLogDev) {
    return stepRow(
        query, [&](const Statement& st) { idLogDev = static_cast<std::uint32_t>(st.int64(1)); });
}

int TmainDBoper::UpdateParam(const std::string& name, std::int32_t value) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare("update Params set Val=:Value where Name=:Name");
    st.bind(1, value).bind(2, name);
    return runWrite(st);
}

int TmainDBoper::InsertPhDev(const TrawUnit& unit) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(kInsertPhDev);
    st.bind(1, unit.IDPhDev).bind(2, unit.IDType).bind(3, unit.Adr);
    st.bind(4, unit.DelFlag);
    bindDate(st, 5, unit.DateAdd);
    // A leftover DateDel in a device that is not deleted is stored as NULL, so flag and date
    // cannot contradict each other in the table.
    bindDate(st, 6, unit.DelFlag ? unit.DateDel : 0.0);
    return runWrite(st);
}

int TmainDBoper::UpdatePhDevDeleted(const TrawUnit& unit) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(kUpdatePhDevDeleted);
    st.bind(1, unit.DelFlag);
    // Clearing the flag clears the stored date in the same statement.
    bindDate(st, 2, unit.DelFlag ? unit.DateDel : 0.0);
    st.bind(3, unit.IDPhDev);
    return runWrite(st);
}

int TmainDBoper::InsertLogDev(const TrawInUnit& channel) {
    std::lock_guard lock(m_lock);
    return insertLogDevLocked(m_db, channel);
}

int TmainDBoper::UpdateLogDev(const TrawInUnit& channel) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(kUpdateLogDev);
    st.bind(1, channel.Name)
        .bind(2, -1)
        .bind(3, false)
        .bind(4, channel.PosPoint)
        .bind(5, channel.PhUnit)
        .bind(6, channel.MinValue)
        .bind(7, channel.MaxValue)
        .bind(8, channel.NoCol)
        .bind(9, static_cast<std::int64_t>(channel.IDLogDev))
        .bind(10, channel.IDPhDev);
    // An update that finds no row means the channel was never stored (its
    // insert failed earlier): store it now instead of losing it.
    if (runWrite(st) == 0 && m_db.changes() > 0)
        return 0;
    return insertLogDevLocked(m_db, channel);
}

int TmainDBoper::SaveGroup(const TrawGroup& group) {
    // Delegated before the lock is taken, because UpdateGroup locks m_lock itself and a second
    // lock by the same thread would hang.
    if (!group.New)
        return UpdateGroup(group);
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(kInsertGroup);
    // The group is const here, so New keeps its value and clearing it after a successful insert is
    // up to the caller.
    st.bind(1, group.ID).bind(2, group.Name).bind(3, group.Active);
    return runWrite(st);
}

int TmainDBoper::UpdateGroup(const TrawGroup& group) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare(kUpdateGroup);
    st.bind(1, group.Name).bind(2, group.Active).bind(3, group.ID);
    return runWrite(st);
}

int TmainDBoper::DeleteGroup(const TrawGroup& group) {
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare("delete from Groups where IDGroup=:IDGroup ;");
    st.bind(1, group.ID);
    runWrite(st); // the result is deliberately not reported
    return 0;
}

int TmainDBoper::InsertGroupDev(TrawGroupDev& member) {
    if (!member.New)
        return 0;
    std::lock_guard lock(m_lock);
    Statement st = m_db.prepare("insert into GroupDevs values(:GrId, :UId)");
    st.bind(1, member.IDGroup).bind(2, static_cast<std::int64_t>(member.IDLogDev));
    if (runWrite(st) != 0)
        return -1;
    // Cleared only after the row is stored, so a failed insert is tried again on the next call.
    // GroupDevs has no unique key; this flag is what keeps a repeated call from adding a second
    // row.
    member.New = false;
    return 0;
}

int TmainDBoper::DeleteGroupDev(const TrawGroupDev* member) {
    if (!member)
        return -1;
    std::lock_guard lock(m_lock);
    Statement st =
        m_db.prepare("delete from GroupDevs where IDLogDev=:IDLogDev and IDGroup=:IDGroup ;");
    st.bind(1, static_cast<std::int64_t>(member->IDLogDev)).bind(2, member->IDGroup);
    return runWrite(st);
}

int TmainDBoper::ReadSecret(const std::string& name, std::string& value) {
    std::lock_guard lock(m_lock);
    if (!m_db.isOpen())
        return -1;
    // Without the table there is nothing stored; preparing would fail anyway.
    Statement check =
        m_db.prepare("select 1 from sqlite_master where type='table' and name='Secrets'");
    // A failed prepare is logged as a warning, so asking sqlite_master first keeps a database
    // without secrets from filling the log.
    if (!check.valid() || check.step() != Statement::Step::Row)
        return -1;
    Statement st = m_db.prepare("select val from Secrets where Name=:Name");
    if (!st.valid())
        return -1;
    st.bind(1, name);
    if (st.step() != Statement::Step::Row)
        return -1;
    // The output is assigned only here; on every -1 path the caller's string keeps its old
    // content.
    value = st.text(0);
    return 0;
}

int TmainDBoper::WriteSecret(const std::string& name, const std::string& value) {
    std::lock_guard lock(m_lock);
    if (!m_db.isOpen())
        return -1;
    if (!m_db.exec("create table if not exists Secrets(Name TEXT NOT NULL, val TEXT NOT NULL)"))
        return -1;
    // Secrets has no unique key, so replacing is a delete followed by an insert. The transaction
    // joins the two: if the insert fails, the destructor rolls back and the old value survives.
    sqlite::Transaction tx(m_db);
    if (!tx.active())
        return -1;
    Statement del = m_db.prepare("delete from Secrets where Name=:Name");
    del.bind(1, name);
    // Deleting nothing is a success, which is the normal case for a name stored for the first
    // time.
    if (runWrite(del) != 0)
        return -1;
    Statement ins = m_db.prepare("insert into Secrets(Name, val) values (:Name, :Value)");
    ins.bind(1, name).bind(2, value);
    if (runWrite(ins) != 0)
        return -1;
    return tx.commit() ? 0 : -1;
}
