/*
 * Copies devices, channels and groups from main.mdb into the snapshot's three vectors. The passes
 * build on each other: the device pass records each id with its deletion flag, the channel pass
 * keeps only channels whose device was recorded, and the group pass keeps only members whose
 * channel was kept. A query that does not run to its end makes the read fail with the database's
 * error, and rows read so far stay in the vectors. Nothing is cleared at the start, so a read
 * belongs on a fresh snapshot.
 */
#include "central/MainDbSnapshot.h"

#include "model/TypeListV4.h"
#include "platform/DateTime.h"
#include "storage/Sqlite.h"

#include <map>
#include <set>

namespace {

// NULL and text that ParseDateTime cannot read both give nullopt; other text is parsed and
// formatted anew, so the stored spelling does not come through.
TMainDbSnapshot::Text dateTime(const sqlite::Statement& st, int column) {
    if (st.isNull(column))
        return std::nullopt;
    const auto t = ParseDateTime(st.text(column));
    return t ? TMainDbSnapshot::Text(FormatDateTime(*t)) : std::nullopt;
}

// 17 significant digits bring a double back unchanged, so 0.1 is written as 0.10000000000000001.
// The longest result has 24 characters and fits the buffer.
TMainDbSnapshot::Text number(const sqlite::Statement& st, int column) {
    if (st.isNull(column))
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", st.real(column));
    return std::string(text);
}

} // namespace

bool TMainDbSnapshot::Read(const std::string& basesDir, std::string& error) {
    sqlite::Database db;
    // The file name is appended as it is, so basesDir has to end with a separator.
    if (!db.openExisting(basesDir + "main.mdb", true, sqlite::kMainDatabaseId)) {
        error = db.error();
        return false;
    }
    TTypeListV4 types;
    types.Load("type.mdb");
    std::map<std::int32_t, bool> deleted;
    sqlite::Statement st =
        db.prepare("SELECT IDPhDev, IDType, Adr, DelFlag, DateAdd, DateDel FROM PhDevs");
    auto step = st.step();
    for (; step == sqlite::Statement::Step::Row; step = st.step()) {
        Device d;
        d.Id = st.int32(0);
        d.TypeId = st.int32(1);
        // Only the low byte counts as the address: 259 (0x103) gives 3.
        d.Address = st.int32(2) & 0xFF;
        d.Deleted = st.int64(3) != 0;
        d.DateAdd = dateTime(st, 4);
        d.DateDel = dateTime(st, 5);
        const TTypeV4* type = types.FindById(d.TypeId);
        d.TypeName = type ? type->Name : std::string();
        deleted[d.Id] = d.Deleted;
        Devices.push_back(std::move(d));
    }
    // The loop ends on anything but a row; only Done means that the table was read to its end.
    if (step != sqlite::Statement::Step::Done) {
        error = db.error();
        return false;
    }
    st = db.prepare("SELECT IDLogDev, IDPhDev, Name, PhUnit, MinValue, MaxValue, PosPoint "
                    "FROM LogDevs ORDER BY IDPhDev, IDLogDev");
    step = st.step();
    for (; step == sqlite::Statement::Step::Row; step = st.step()) {
        Channel c;
        c.DeviceId = st.int32(1);
        // The low 16 bits of the channel id are its bit: 196612 (0x00030004) gives 4.
        c.Bit = static_cast<int>(st.int64(0) & 0xFFFF);
        // Channels of a device that is not in PhDevs have nothing to hang on.
        if (!deleted.contains(c.DeviceId))
            continue;
        c.Name = st.text(2);
        c.Unit = st.text(3);
        c.MinValue = number(st, 4);
        c.MaxValue = number(st, 5);
        if (!st.isNull(6))
            c.Decimals = std::to_string(st.int64(6));
        c.Deleted = deleted[c.DeviceId];
        Channels.push_back(std::move(c));
    }
    if (step != sqlite::Statement::Step::Done) {
        error = db.error();
        return false;
    }
    return readGroups(db, error);
}

// The members in the order they were added (the group lists them so); a
// member whose channel is not among the channels read is left out, as the
// program leaves it out of the group.
bool TMainDbSnapshot::readGroups(sqlite::Database& db, std::string& error) {
    std::set<std::pair<std::int32_t, int>> channels;
    for (const Channel& c : Channels)
        channels.emplace(c.DeviceId, c.Bit);
    std::map<std::int32_t, std::size_t> index;
    sqlite::Statement st = db.prepare("SELECT IDGroup, Name, Active FROM Groups ORDER BY IDGroup");
    auto step = st.step();
    for (; step == sqlite::Statement::Step::Row; step = st.step()) {
        Group g;
        g.Id = st.int32(0);
        g.Name = st.text(1);
        g.Active = st.int64(2) != 0;
        // A position rather than a pointer, because Groups may move its elements as it grows.
        index[g.Id] = Groups.size();
        Groups.push_back(std::move(g));
    }
    if (step != sqlite::Statement::Step::Done) {
        error = db.error();
        return false;
    }
    st = db.prepare("SELECT IDGroup, IDLogDev FROM GroupDevs ORDER BY rowid");
    step = st.step();
    for (; step == sqlite::Statement::Step::Row; step = st.step()) {
        const auto group = index.find(st.int32(0));
        // Unsigned, so that the shift brings in zeros: 196612 (0x00030004) gives device 3 and bit
        // 4, and an id with its top bit set still gives a positive device number.
        const auto id = static_cast<std::uint32_t>(st.int64(1));
        const Member m{static_cast<std::int32_t>(id >> 16), static_cast<int>(id & 0xFFFF)};
        // Channels took their device from IDPhDev, members take theirs from the upper half of
        // IDLogDev; a member is kept only where the two agree.
        if (group != index.end() && channels.contains({m.DeviceId, m.Bit}))
            Groups[group->second].Members.push_back(m);
    }
    if (step != sqlite::Statement::Step::Done) {
        error = db.error();
        return false;
    }
    return true;
}
