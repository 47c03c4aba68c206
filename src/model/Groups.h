#pragma once

#include "model/Group.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TmainDBoper;
class TUnitListV4;

// All channel groups, in load and creation order.
class TGroups {
public:
    TGroups(TmainDBoper* db, TUnitListV4* units) : DB(db), Units(units) {}
    TGroups(const TGroups&) = delete;
    TGroups& operator=(const TGroups&) = delete;

    TmainDBoper* DB = nullptr;
    TUnitListV4* Units = nullptr;
    std::vector<std::unique_ptr<TGroup>> List;
    std::int32_t MaxID = 0; // largest group identifier loaded or given

    void Load();
    // A new, not yet stored group with the next free identifier.
    TGroup* NewGroup(const std::string& name);
    TGroup* AddGroup(const std::string& name, std::int32_t id);
    // Deletes the group's rows and frees it; a group not in the list is left alone.
    void RemoveGroup(TGroup* group);
    // Drops the memberships of channels of deleted devices from every group.
    void PurgeDeleted();

    TGroup* FirstGroup(int& cursor) const;
    TGroup* NextGroup(int& cursor) const;
};
