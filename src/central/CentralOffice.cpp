/*
 * Answers a reader's questions about the central archive with SQL sent over one connection.
 * Connect comes first: it sets up the session and tests the login, and the other methods then send
 * their statements and turn the rows into structs. Archive rows travel in binary and go through
 * bigEndian and timestampOf; the rest travels as text. A failed statement ends in serverFailed,
 * which leaves a Polish Reason and the library's text in Detail.
 */
#include "central/CentralOffice.h"

#include "central/CentralSync.h"
#include "central/OfficeQueries.h"
#include "platform/DateTime.h"
#include "platform/Log.h"

#include <cstring>

namespace {

// Binary values as the server sends them: integers in network byte order, a
// timestamp as microseconds since 2000-01-01 00:00:00.
std::int64_t bigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (const char c : bytes)
        value = (value << 8) | static_cast<unsigned char>(c);
    // Sign-extend from the value's own width.
    const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
    // The two bytes FF FE read as 65534; the top bit is set, so the bits from 16 up are filled and
    // the result is -2. Eight bytes need no filling, and a shift by 64 would be undefined.
    if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0)
        value |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(value);
}

// Seconds from the date-time epoch (1899-12-30) to 2000-01-01.
constexpr std::int64_t kPgEpochSeconds = 36526LL * 86400;

TDateTime timestampOf(std::string_view bytes) {
    const std::int64_t micros = bigEndian(bytes);
    // Rounds down to the whole second on both sides of 2000, where plain division would round
    // towards zero: -1 microsecond gives -1 second and -1500000 gives -2.
    const std::int64_t seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    return SecondsToDateTime(kPgEpochSeconds + seconds);
}

// Builds a PostgreSQL array literal to pass as one text parameter: 3 and 7 give "{3,7}", an empty
// list gives "{}".
std::string arrayOf(const std::vector<std::int16_t>& devices) {
    std::string text = "{";
    for (const std::int16_t d : devices)
        text += (text.size() > 1 ? "," : "") + std::to_string(d);
    return text + "}";
}

// Longest wait for one answer: the session's statement_timeout and a margin,
// so that a server that stops answering never holds a window.
constexpr std::chrono::seconds kAnswerLimit{75};

} // namespace

// Reads the connection's last error, so it has to run before m_db is used again. It returns false
// for the caller to pass straight on.
bool TCentralOffice::serverFailed() {
    Reason = CentralReason(m_db, false);
    // The copy's words for a refused statement do not fit a reader.
    if (Reason.rfind("serwer odrzucił dane", 0) == 0)
        Reason = "serwer nie wykonał zapytania (kod " +
                 (m_db.sqlState().empty() ? std::string("?") : m_db.sqlState()) + ")";
    Detail = m_db.error();
    // A stop is the user's, not a failure.
    if (Detail != "stopped")
        vlog::Warning(vlog::TCategory::Central) << "office: " << Detail;
    return false;
}

bool TCentralOffice::Connect(const std::string& server, const std::atomic<bool>* stop) {
    Reason.clear();
    Detail.clear();
    if (!m_db.open(server, kConnectTimeout, stop)) {
        Reason = CentralReason(m_db, true);
        Detail = m_db.error();
        vlog::Warning(vlog::TCategory::Central) << "office: " << Detail;
        return false;
    }
    // The 60 s sent here stay below the 75 s of kAnswerLimit, so the server ends a slow statement
    // with an error code before the client stops waiting; change the two together.
    if (!m_db.exec(central::office::kReadOnlySession, {std::string("60s")}, kAnswerLimit).ok())
        return serverFailed();
    const pg::Result role = m_db.exec(central::office::kCheckRole, {}, kAnswerLimit);
    if (!role.ok())
        return serverFailed();
    // Only the first check that fails is reported. Detail stays empty, as no statement has failed.
    if (role.text(0, 0) != "t")
        Reason = "na serwerze nie ma archiwum centralnego (schematu vintra)";
    else if (role.text(0, 1) != "t")
        Reason = "użytkownik nie należy do roli vintra_reader (tylko do odczytu)";
    else if (role.text(0, 2) == "t")
        Reason = "użytkownik może zmieniać archiwum; do przeglądania użyj roli tylko do odczytu "
                 "(vintra_reader)";
    if (Reason.empty())
        return true;
    m_db.close();
    return false;
}

bool TCentralOffice::Installations(std::vector<Installation>& out) {
    const pg::Result r = m_db.exec(central::office::kInstallations, {}, kAnswerLimit);
    if (!r.ok())
        return serverFailed();
    out.clear();
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    return true;
}

bool TCentralOffice::Devices(const std::string& installationId, std::vector<Device>& devices,
                             std::vector<Channel>& channels) {
    // Both answers are in before either list is cleared, so a failure leaves the caller's devices
    // and channels as they were.
    const pg::Result d = m_db.exec(central::office::kDevices, {installationId}, kAnswerLimit);
    if (!d.ok())
        return serverFailed();
    const pg::Result c = m_db.exec(central::office::kChannels, {installationId}, kAnswerLimit);
    if (!c.ok())
        return serverFailed();
    devices.clear();
    channels.clear();
    for (int i = 0; i < d.rows(); ++i)
        devices.push_back({static_cast<std::int32_t>(d.int64(i, 0)),
                           static_cast<int>(d.int64(i, 1)),
                           static_cast<std::int32_t>(d.int64(i, 2)), d.text(i, 3) == "t"});
    for (int i = 0; i < c.rows(); ++i) {
        Channel ch;
        ch.DeviceId = static_cast<std::int32_t>(c.int64(i, 0));
        ch.Bit = static_cast<int>(c.int64(i, 1));
        ch.Name = c.text(i, 2);
        ch.Unit = c.text(i, 3);
        // A null limit becomes 0.0 without reaching std::stod, which throws on text that holds no
        // number.
        ch.MinValue = c.isNull(i, 4) ? 0.0 : std::stod(c.text(i, 4));
        ch.MaxValue = c.isNull(i, 5) ? 0.0 : std::stod(c.text(i, 5));
        ch.Decimals = static_cast<int>(c.int64(i, 6));
        ch.Deleted = c.text(i, 7) == "t";
        channels.push_back(std::move(ch));
    }
    return true;
}

bool TCentralOffice::Groups(const std::string& installationId, std::vector<Group>& groups) {
    // Cleared before the first statement, so a server without groups gives true and an empty list,
    // not the groups of an earlier call.
    groups.clear();
    const pg::Result has = m_db.exec(central::office::kHasGroups, {}, kAnswerLimit);
    if (!has.ok())
        return serverFailed();
    if (has.text(0, 0) != "t")
        return true;
    const pg::Result r = m_db.exec(central::office::kGroups, {installationId}, kAnswerLimit);
    if (!r.ok())
        return serverFailed();
    for (int i = 0; i < r.rows(); ++i) {
        const auto id = static_cast<std::int32_t>(r.int64(i, 0));
        // Only the last group is compared, so the rows of one group must follow each other. Ids 1,
        // 1, 2 give two groups; a row with a null device adds its group but no member.
        if (groups.empty() || groups.back().Id != id)
            groups.push_back({id, r.text(i, 1), r.text(i, 2) == "t", {}});
        if (!r.isNull(i, 3))
            groups.back().Members.emplace_back(static_cast<std::int32_t>(r.int64(i, 3)),
                                               static_cast<int>(r.int64(i, 4)));
    }
    return true;
}

bool TCentralOffice::MonthRows(const std::string& installationId,
                               const std::vector<std::int16_t>& devices, const std::string& from,
                               const std::string& to, const std::string& nextMonth,
                               std::vector<TDBMeasRec>& rows) {
    rows.clear();
    const pg::Result r =
        m_db.execBinary(central::office::kMonthRows,
                        {installationId, arrayOf(devices), from, to, nextMonth}, kAnswerLimit);
    if (!r.ok())
        return serverFailed();
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        TDBMeasRec row;
        row.DeviceId = static_cast<std::int16_t>(bigEndian(r.bytes(i, 0)));
        // The cast keeps the low 16 bits, so a mask survives the sign extension: 80 01 is read as
        // -32767 and becomes 32769 again.
        row.Mask = static_cast<std::uint16_t>(bigEndian(r.bytes(i, 1)));
        row.Time = timestampOf(r.bytes(i, 2));
        const std::string_view data = r.bytes(i, 3);
        row.BinData.assign(data.begin(), data.end());
        rows.push_back(std::move(row));
    }
    return true;
}

bool TCentralOffice::ChannelSpan(const std::string& installationId, std::int16_t device,
                                 std::uint16_t bit, std::string& first, std::string& last) {
    const pg::Result r =
        m_db.exec(central::office::kChannelSpan,
                  {installationId, std::to_string(device), std::to_string(bit)}, kAnswerLimit);
    if (!r.ok())
        return serverFailed();
    first = r.text(0, 0);
    last = r.text(0, 1);
    return true;
}
