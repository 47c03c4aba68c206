/*
 * Writes recorder data to disk through the program's own storage classes, then turns both that
 * data and the server's copy into the same kind of multiset, so a test can compare the two with a
 * single equality. The constructor creates the main database; later edits reopen it by path with a
 * configuration of their own, so methods share the directory and the device list but no open
 * handle. AddRecords fills the month archives, Rows reads them back and serverRows fetches their
 * counterpart. A failed ASSERT inside a helper leaves only that helper, and the calling test runs
 * on unless it checks for fatal failures.
 */
#pragma once

// An installation in a temporary working directory (main database with
// devices, month archives with records) and a look at what a PostgreSQL
// server holds of it.
#include "PgServer.h"
#include "central/Pg.h"
#include "config/MainDBParams.h"
#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MainDB.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct TestDevice {
    std::uint8_t address;
    int channels;
    // Identifies the device in archive rows, groups and channel edits, independently of its
    // address. AddRecords narrows it to 16 bits and SetGroup shifts it up by 16, so it has to stay
    // within 1 to 32767.
    std::int32_t id;
};

class TestInstallation {
public:
    explicit TestInstallation(const std::vector<TestDevice>& devices) : m_devices(devices) {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = bases();
        // ASSERT cannot be used in a constructor because it returns from the function, so a
        // failure here is recorded and construction goes on.
        EXPECT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
        for (const TestDevice& d : devices) {
            // The type code carries the channel count in its high byte: 8 channels give 8 * 256 +
            // 122 = 2170, 4 give 1146. The type list must know the resulting code, or the EXPECT
            // below fails.
            const auto code = static_cast<std::uint16_t>(d.channels * 256 + 122);
            EXPECT_NE(config.Units->AddUnit(types.FindByCode(code), d.address, d.id), nullptr);
        }
        config.Units->SaveAll();
    }

    // Ends in a slash because callers append bare file names to it, as in bases() + "main.mdb".
    std::string bases() const { return dir.file("bases/"); }

    // The installation finished, its line on COM1.
    void MarkInstalled() {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = bases();
        ASSERT_EQ(config.DB->Open(config.MainDbPath(), false), 0);
        ASSERT_EQ(config.DB->UpdateParam("COMPort", 1), 0);
        ASSERT_EQ(config.DB->UpdateParam("WasInstall", 1), 0);
    }

    // `perDevice` one-minute records of every device from `from` on, with
    // their channels, the alarm word and varied decimals; stored as the
    // archive writer stores them.
    void AddRecords(int perDevice, TDateTime from, unsigned seed = 1) {
        // Values come straight from the generator by modulo, not through a standard distribution,
        // so one seed gives the same bytes with every standard library.
        std::mt19937 random(seed);
        ArchiveAppender appender(bases(), nullptr);
        for (int i = 0; i < perDevice; ++i) {
            for (const TestDevice& d : m_devices) {
                // One bit per channel from bit 0, plus bit 8 for the alarm word: 4 channels give
                // 0x0F | 0x100 = 0x10F, 8 give 0x1FF. With more than eight channels bit 8 would
                // also be a channel's own. The decimals word has no bit.
                const auto mask = static_cast<std::uint16_t>(((1u << d.channels) - 1) | 0x100);
                TDBMeasRec rec;
                rec.DeviceId = static_cast<std::int16_t>(d.id);
                rec.Mask = mask;
                // Times count in days, so a minute is 1/1440 and i = 720 lies half a day after the
                // start.
                rec.Time = from + i / 1440.0;
                // Words go in low byte first, so -2 is stored as FE FF. The order is fixed:
                // channels, alarm word, decimals; 8 channels make 20 bytes.
                auto put = [&rec](std::uint16_t w) {
                    rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
                    rec.BinData.push_back(static_cast<std::uint8_t>(w >> 8));
                };
                for (int k = 0; k < d.channels; ++k)
                    put(static_cast<std::uint16_t>(
                        static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000)));
                // About one record in sixteen gets a random alarm word, the others zero, so both
                // kinds of status reach the aggregates.
                put(static_cast<std::uint16_t>(random() % 16 == 0 ? random() & 0xFFFF : 0));
                put(static_cast<std::uint16_t>(random() & 0xFFFF));
                // A new month needs the open transaction committed first.
                if (!appender.IsOpenMonth(rec.Time))
                    appender.Commit();
                ASSERT_EQ(appender.Append(rec), ArchiveAppender::Result::Appended);
                if (i % 5000 == 4999)
                    appender.Commit();
            }
        }
        // Stores what was appended since the last commit; without it the tail of the records would
        // be missing from the archive.
        ASSERT_TRUE(appender.Commit());
    }

    // Every archive row, as (IDDev, IDCh, MeasDate, BinData).
    std::multiset<std::tuple<std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>>
    Rows() const {
        // A multiset, so that a row stored twice counts twice and a duplicate breaks the
        // comparison with the server.
        std::multiset<
            std::tuple<std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>>
            rows;
        for (const auto& e : std::filesystem::directory_iterator(bases())) {
            const std::string name = e.path().filename().string();
            // The extension has to match exactly, which also leaves out side files such as
            // 2026-04.mdb-wal.
            if (name == "main.mdb" || e.path().extension() != ".mdb")
                continue;
            for (const StoredRow& r : storedRows(e.path().string()))
                rows.emplace(r.IDDev, r.IDCh, r.MeasDate, r.BinData);
        }
        return rows;
    }

    void RenameChannel(std::int32_t deviceId, int index, const std::string& name) {
        EditChannel(deviceId, index, [&name](TInUnitV4& channel) { channel.Name = name; });
    }

    // The limits are written unchecked. A range with min not below max makes the aggregate check
    // below count no reading as outside it.
    void SetRange(std::int32_t deviceId, int index, double min, double max) {
        EditChannel(deviceId, index, [min, max](TInUnitV4& channel) {
            channel.MinValue = min;
            channel.MaxValue = max;
        });
    }

    // Loads all units, applies the edit to one channel in memory and saves just that unit. The
    // index counts from 0, and at() throws when the device has no such channel.
    template <typename Edit> void EditChannel(std::int32_t deviceId, int index, Edit edit) {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = bases();
        ASSERT_EQ(config.DB->Open(config.MainDbPath(), false), 0);
        config.Units->Load();
        TUnitV4* unit = nullptr;
        int cursor = -1;
        for (TUnitV4* u = config.Units->FirstDevice(cursor, true); u;
             u = config.Units->NextDevice(cursor, true))
            if (u->IDPhDev == deviceId)
                unit = u;
        ASSERT_NE(unit, nullptr);
        edit(*unit->InUnits.at(static_cast<std::size_t>(index)));
        unit->Save();
    }

    // Group `id` written as the groups page writes it: its row, then its
    // members in order, each a device's channel by index (0 = bit 1).
    void SetGroup(std::int32_t id, const std::string& name,
                  const std::vector<std::pair<std::int32_t, int>>& members, bool isNew = true) {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        ASSERT_EQ(config.DB->Open(bases() + "main.mdb", false), 0);
        TrawGroup group{id, name, true, isNew};
        ASSERT_EQ(config.DB->SaveGroup(group), 0);
        for (const auto& [device, index] : members) {
            // Device id in the high half, channel bit in the low half: device 2, index 2 gives
            // 0x00020004. The cast comes first to keep the shift unsigned, and an index above 15
            // would run into the id.
            TrawGroupDev member{id, static_cast<std::uint32_t>(device) << 16 | (1u << index), true};
            ASSERT_EQ(config.DB->InsertGroupDev(member), 0);
        }
    }

    void RemoveMember(std::int32_t id, std::int32_t device, int index) {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        ASSERT_EQ(config.DB->Open(bases() + "main.mdb", false), 0);
        // Must be packed exactly as in SetGroup, since this word is what names the member to
        // delete.
        const TrawGroupDev member{id, static_cast<std::uint32_t>(device) << 16 | (1u << index),
                                  false};
        ASSERT_EQ(config.DB->DeleteGroupDev(&member), 0);
    }

    void RemoveGroup(std::int32_t id) {
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        ASSERT_EQ(config.DB->Open(bases() + "main.mdb", false), 0);
        ASSERT_EQ(config.DB->DeleteGroup(TrawGroup{id, "", false, false}), 0);
    }

    TempDir dir;

private:
    // The same list the main database was filled from, so the records' masks agree with the
    // registered channel counts.
    std::vector<TestDevice> m_devices;
};

// The rows the server holds of one installation, in the archive's own terms.
inline std::multiset<std::tuple<std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>>
serverRows(pg::Connection& db, const std::string& installationName) {
    std::multiset<std::tuple<std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>>
        rows;
    // The time is formatted as the archives store it, because the comparison is on text. The name
    // must match exactly, including case.
    const pg::Result r = db.exec(
        "SELECT m.device_id, m.channel_bits, to_char(m.meas_time, 'YYYY-MM-DD HH24:MI:SS'), "
        "encode(m.bin_data, 'hex') FROM vintra.measure m JOIN vintra.installation i "
        "ON i.id = m.installation_id WHERE i.name = $1",
        {installationName});
    EXPECT_TRUE(r.ok()) << db.error();
    for (int i = 0; i < r.rows(); ++i) {
        std::vector<std::uint8_t> bytes;
        const std::string hex = r.text(i, 3);
        // Two hex digits make a byte: "0a00" becomes 0A 00. Writing k + 1 < size() instead of
        // subtracting from the unsigned size keeps empty data from wrapping round.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        rows.emplace(r.int64(i, 0), r.int64(i, 1), r.text(i, 2), bytes);
    }
    return rows;
}

// Reads the first column of the first row, so the query has to yield one, as count(*) does even
// over an empty table.
inline std::int64_t scalar(pg::Connection& db, const std::string& sql) {
    const pg::Result r = db.exec(sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << db.error();
    return r.int64(0, 0);
}

// The aggregates kept at copy time differ nowhere from the same aggregates
// computed afresh from vintra.reading: the number of rows where they differ
// (per channel and hour, and the newest reading of each channel).
inline std::int64_t aggregatesDifferingFromReadings(pg::Connection& db) {
    // The full joins keep rows found on one side only, and IS DISTINCT FROM treats their nulls as
    // a difference, so missing and surplus aggregates both count. A channel with readings in two
    // hours and no aggregates at all gives 2 + 1 = 3. Readings without a channel row stay in
    // through the left join, with none counted as out of range. Both parts are counts, so
    // differences cannot cancel out.
    return scalar(
        db,
        "WITH v AS (SELECT r.installation_id, r.device_id, r.channel_bit, "
        "date_trunc('hour', r.time) AS hour, count(*) AS n, count(*) FILTER (WHERE r.status <> 0) "
        "AS alarms, count(*) FILTER (WHERE c.min_value < c.max_value AND (r.value < c.min_value "
        "OR r.value > c.max_value)) AS outside, min(r.value) AS lo, max(r.value) AS hi, "
        "sum(r.value) AS total FROM vintra.reading r LEFT JOIN vintra.channel c "
        "USING (installation_id, device_id, channel_bit) GROUP BY 1, 2, 3, 4), "
        "newest AS (SELECT DISTINCT ON (installation_id, device_id, channel_bit) "
        "installation_id, device_id, channel_bit, time, value, status FROM vintra.reading "
        "ORDER BY installation_id, device_id, channel_bit, time DESC) "
        "SELECT (SELECT count(*) FROM v FULL JOIN vintra.channel_hour h "
        "ON (h.installation_id, h.device_id, h.channel_bit, h.hour) = "
        "(v.installation_id, v.device_id, v.channel_bit, v.hour) "
        "WHERE (v.n, v.alarms, v.outside, v.lo, v.hi, v.total) IS DISTINCT FROM "
        "(h.readings, h.alarms, h.out_of_range, h.min_value, h.max_value, h.sum_value)) + "
        "(SELECT count(*) FROM newest n FULL JOIN vintra.channel_latest l "
        "USING (installation_id, device_id, channel_bit) WHERE (n.time, n.value, n.status) "
        "IS DISTINCT FROM (l.meas_time, l.value, l.status))");
}
