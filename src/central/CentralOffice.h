#pragma once

#include "central/Pg.h"
#include "storage/DBMeasRec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The office's look at the central archive: with a reader's login it lists
// the installations, reads one installation's devices, channels and groups,
// and its
// archive rows month by month, in binary form. The session is read-only and
// a login that could write is refused, so nothing is ever changed on the
// server. One object belongs to one thread.
class TCentralOffice {
public:
    struct Installation {
        std::string Id, Uid, Name;
    };
    struct Device {
        std::int32_t Id = 0;
        int Address = 0;
        std::int32_t TypeId = 0;
        bool Deleted = false;
    };
    struct Channel {
        std::int32_t DeviceId = 0;
        int Bit = 0;
        std::string Name, Unit;
        double MinValue = 0.0, MaxValue = 0.0;
        int Decimals = 0;
        bool Deleted = false;
    };

    struct Group {
        std::int32_t Id = 0;
        std::string Name;
        bool Active = false;
        std::vector<std::pair<std::int32_t, int>> Members; // device and channel bit, in order
    };

    static constexpr std::chrono::seconds kConnectTimeout{10};

    // Connects and checks the login. `stop`, when given, ends the attempt and
    // every later statement as soon as it is set. False with a short Polish
    // Reason and the library's Detail.
    bool Connect(const std::string& server, const std::atomic<bool>* stop = nullptr);
    bool Installations(std::vector<Installation>& out);
    bool Devices(const std::string& installationId, std::vector<Device>& devices,
                 std::vector<Channel>& channels);
    // The installation's channel groups; none from a server of a schema
    // without them.
    bool Groups(const std::string& installationId, std::vector<Group>& groups);
    // The rows of the month starting `monthStart` of these devices between
    // `from` and `to` (both whole-second texts "yyyy-mm-dd hh:mm:ss",
    // included), ordered by time, device and channel bits.
    bool MonthRows(const std::string& installationId, const std::vector<std::int16_t>& devices,
                   const std::string& from, const std::string& to, const std::string& nextMonth,
                   std::vector<TDBMeasRec>& rows);

    // The first and the last time ("yyyy-mm-dd hh:mm:ss") of the rows of
    // one channel; both empty when it has none.
    bool ChannelSpan(const std::string& installationId, std::int16_t device, std::uint16_t bit,
                     std::string& first, std::string& last);

    std::string Reason;
    std::string Detail;

private:
    bool serverFailed();
    pg::Connection m_db;
};
