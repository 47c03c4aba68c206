/*
 * Keeps the installation's identity and the per-month marks of sent rows in a small SQLite file.
 * Open and Adopt share one routine that creates the file when it is missing, reads the identity
 * back from it and brings an older table up to date. The mark methods work on the database this
 * leaves open, so one of the two must succeed first.
 */
#include "central/CentralLocal.h"

#include <cstdio>
#include <random>

// Fields are joined by single spaces, and each byte becomes two capital hex digits: device 3, mask
// 1 and the bytes 0A FF give "3 1 ", the time, then " 0AFF". Marks store such texts in LastRow, so
// a changed format would no longer match those already kept.
std::string RowContent(std::int64_t deviceId, std::int64_t mask, std::string_view time,
                       std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string text = std::to_string(deviceId) + ' ' + std::to_string(mask) + ' ';
    text.append(time);
    text += ' ';
    for (const char c : bytes) {
        // Plain char may be signed, and a byte such as 0xAF would then shift to a negative index.
        // As unsigned it gives 10 and 15, hence "AF".
        const auto b = static_cast<unsigned char>(c);
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

std::string NewUuid() {
    std::random_device random;
    unsigned char bytes[16];
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random() & 0xFF);
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
    // binary 10: 0xAB turns into 0x4B, and 0xFF into 0xBF. The remaining 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // Holds 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool TCentralLocal::Open(const std::string& basesDir, std::string& error) {
    // The fresh UUID counts only if the file is created now; an existing file keeps its own, which
    // is read back into m_uid.
    return open(basesDir, NewUuid(), error);
}

bool TCentralLocal::Adopt(const std::string& basesDir, const std::string& uid, std::string& error) {
    if (!open(basesDir, uid, error))
        return false;
    // The shared routine succeeds with whatever identity the file holds, so the comparison has to
    // be made here, and a mismatch closes the database again.
    if (m_uid == uid)
        return true;
    error = "central.db holds the identity " + m_uid + ", not " + uid;
    m_db.close();
    return false;
}

bool TCentralLocal::open(const std::string& basesDir, const std::string& uid, std::string& error) {
    std::string path = basesDir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kFileName;
    // Made once; when another process made it first, its identity stands.
    sqlite::createDatabaseAtomically(path, kAppId, [&uid](sqlite::Database& db) {
        if (!db.exec("CREATE TABLE Installation (Uid TEXT NOT NULL, Created TEXT NOT NULL);"
                     "CREATE TABLE Sent (Month TEXT PRIMARY KEY, LastRowId INTEGER NOT NULL, "
                     "RowsUpTo INTEGER NOT NULL, NewestTime TEXT NOT NULL, "
                     "LastRow TEXT NOT NULL DEFAULT '');"))
            return false;
        return db.prepare("INSERT INTO Installation VALUES (?, datetime('now'))")
            .bind(1, uid)
            .run();
    });
    if (!m_db.openExisting(path, false, kAppId)) {
        error = m_db.error();
        return false;
    }
    // The identity is taken from the file and not from `uid`, since the file may have existed
    // before or been made by another process.
    sqlite::Statement st = m_db.prepare("SELECT Uid FROM Installation");
    if (!st.valid() || st.step() != sqlite::Statement::Step::Row || st.text(0).empty()) {
        error = "no installation identity in " + path;
        m_db.close();
        return false;
    }
    m_uid = st.text(0);
    // The SELECT was stepped to a row but not to its end; it is dropped before ALTER TABLE changes
    // the schema.
    st = sqlite::Statement();
    // Files made before the content of the last sent row was kept get the
    // column; when another process adds it at the same moment, its one stands.
    if (!m_db.prepare("SELECT LastRow FROM Sent LIMIT 0").valid() &&
        !m_db.exec("ALTER TABLE Sent ADD COLUMN LastRow TEXT NOT NULL DEFAULT ''") &&
        !m_db.prepare("SELECT LastRow FROM Sent LIMIT 0").valid()) {
        error = m_db.error();
        m_db.close();
        return false;
    }
    return true;
}

TCentralLocal::Mark TCentralLocal::MarkOf(const std::string& month) {
    Mark mark;
    sqlite::Statement st =
        m_db.prepare("SELECT LastRowId, RowsUpTo, NewestTime, LastRow FROM Sent WHERE Month = ?");
    st.bind(1, month);
    // A month without a row gives the default mark, zeros and empty texts, which stands for
    // nothing sent yet.
    if (st.step() == sqlite::Statement::Step::Row) {
        mark.LastRowId = st.int64(0);
        mark.RowsUpTo = st.int64(1);
        mark.NewestTime = st.text(2);
        mark.LastRow = st.text(3);
    }
    return mark;
}

// Month is the primary key, so a second mark for the same month replaces the first. Values are not
// compared: a mark at row 500 can be set back to 200.
bool TCentralLocal::SetMark(const std::string& month, const Mark& mark) {
    return m_db
        .prepare("INSERT INTO Sent (Month, LastRowId, RowsUpTo, NewestTime, LastRow) "
                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT (Month) DO UPDATE SET "
                 "LastRowId = excluded.LastRowId, RowsUpTo = excluded.RowsUpTo, "
                 "NewestTime = excluded.NewestTime, LastRow = excluded.LastRow")
        .bind(1, month)
        .bind(2, mark.LastRowId)
        .bind(3, mark.RowsUpTo)
        .bind(4, mark.NewestTime)
        .bind(5, mark.LastRow)
        .run();
}

std::string TCentralLocal::NewestSent() {
    // Times written "yyyy-mm-dd hh:mm:ss" sort as text in time order, so max() finds the newest.
    // Over no rows it still returns one row, holding NULL, hence the isNull test.
    sqlite::Statement st = m_db.prepare("SELECT max(NewestTime) FROM Sent WHERE NewestTime <> ''");
    if (st.step() == sqlite::Statement::Step::Row && !st.isNull(0))
        return st.text(0);
    return {};
}
