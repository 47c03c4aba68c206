/*
 * Copies the device rows and then the channel rows of main.mdb into the two vectors. Devices come
 * first because the channel pass looks up its parent in a map filled by the device pass, both to
 * drop orphans and to take over the deleted flag. A query that fails midway returns false with the
 * database's text, and the rows read before it stay in the vectors.
 */
#include "central/MainDbSnapshot.h"

#include "model/TypeListV4.h"
#include "platform/DateTime.h"
#include "storage/Sqlite.h"

#include <map>

namespace {

TMainDbSnapshot::Text dateTime(const sqlite::Statement& st, int column) {
    if (st.isNull(column))
        return std::nullopt;
    // Text that does not parse ends up as nullopt, the same as NULL.
    const auto t = ParseDateTime(st.text(column));
    return t ? TMainDbSnapshot::Text(FormatDateTime(*t)) : std::nullopt;
}

TMainDbSnapshot::Text number(const sqlite::Statement& st, int column) {
    if (st.isNull(column))
        return std::nullopt;
    char text[32];
    // 17 significant digits bring a double back unchanged when parsed; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", st.real(column));
    return std::string(text);
}

} // namespace

bool TMainDbSnapshot::Read(const std::string& basesDir, std::string& error) {
    sqlite::Database db;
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
        // Keeps the low byte: 257 becomes 1.
        d.Address = st.int32(2) & 0xFF;
        d.Deleted = st.int64(3) != 0;
        d.DateAdd = dateTime(st, 4);
        d.DateDel = dateTime(st, 5);
        const TTypeV4* type = types.FindById(d.TypeId);
        // A device of an unknown type is still kept, with an empty type name.
        d.TypeName = type ? type->Name : std::string();
        deleted[d.Id] = d.Deleted;
        Devices.push_back(std::move(d));
    }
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
        // Only the low 16 bits of IDLogDev make the bit: 0x30004 gives 4.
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
    return true;
}
