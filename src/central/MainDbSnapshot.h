#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sqlite {
class Database;
}

// The devices, channels and channel groups as the installation's main
// database holds them
// now, read with a connection of its own (the program's threads keep theirs).
struct TMainDbSnapshot {
    using Text = std::optional<std::string>; // nullopt = no value

    struct Device {
        std::int32_t Id = 0;
        int Address = 0;
        std::int32_t TypeId = 0;
        std::string TypeName;
        bool Deleted = false;
        Text DateAdd, DateDel;
    };
    struct Channel {
        std::int32_t DeviceId = 0;
        int Bit = 0; // 1, 2, 4, ... 128
        std::string Name, Unit;
        Text MinValue, MaxValue, Decimals;
        bool Deleted = false;
    };

    struct Member {
        std::int32_t DeviceId = 0;
        int Bit = 0;
    };
    struct Group {
        std::int32_t Id = 0;
        std::string Name;
        bool Active = false;
        std::vector<Member> Members; // in the group's order
    };

    std::vector<Device> Devices;
    std::vector<Channel> Channels;
    std::vector<Group> Groups;

    bool Read(const std::string& basesDir, std::string& error);

private:
    bool readGroups(sqlite::Database& db, std::string& error);
};
