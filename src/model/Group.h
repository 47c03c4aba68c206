#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TGroup;
class TGroups;
class TInUnitV4;
class TmainDBoper;
class TUnitListV4;
struct TrawGroup;
struct TrawGroupDev;

// One membership of a channel in a group.
struct TDevGroup {
    std::int32_t Position = 0; // index in the group's Members
    TGroup* Group = nullptr;
    bool New = true; // no GroupDevs row yet
    std::uint32_t IDLogDev = 0;
    TInUnitV4* Channel = nullptr;

    // The membership's GroupDevs row as it is written.
    TrawGroupDev Row() const;
};

// A named group of channels shown side by side in reports.
class TGroup {
public:
    static constexpr int kMaxMembers = 9;

    TGroup(TGroups& owner, std::int32_t id);
    TGroup(const TGroup&) = delete;
    TGroup& operator=(const TGroup&) = delete;

    std::vector<std::unique_ptr<TDevGroup>> Members;
    TGroups* Owner = nullptr;
    TmainDBoper* DB = nullptr;
    TUnitListV4* Units = nullptr;
    bool New = true; // no Groups row yet
    std::int32_t ID = 0;
    std::string Name;
    bool Active = false;

    int Count() const { return static_cast<int>(Members.size()); }
    void Save();
    // The group's Groups row as it is written.
    TrawGroup Row() const;
    void LoadMembers();
    // nullptr without a channel or when the group is full; no duplicate check.
    TDevGroup* AddMember(TInUnitV4* channel);
    TDevGroup* FindMember(const TInUnitV4* channel) const;
    // Removes every membership of the channel (rows deleted at once) and
    // renumbers the positions of the rest.
    void RemoveChannel(const TInUnitV4* channel);

    // At the end "next" returns nullptr and leaves the cursor where it was.
    TDevGroup* FirstMember(int& cursor) const;
    TDevGroup* NextMember(int& cursor) const;
    TInUnitV4* FirstMemberChannel(int& cursor) const;
    TInUnitV4* NextMemberChannel(int& cursor) const;
    TDevGroup* MemberAt(int cursor) const;
};
