/*
 * Owns the groups and hands out raw pointers to them, which stay valid until the group is removed.
 * Load rebuilds the list from the database, with each group fetching its own members. New groups
 * exist in memory only until they are saved, while removals reach the database immediately.
 */
#include "model/Groups.h"

#include "model/InUnitV4.h"
#include "model/ListCursor.h"
#include "storage/MainDB.h"

#include <algorithm>

void TGroups::Load() {
    if (!DB)
        return;
    std::int32_t id = 0;
    bool active = false;
    std::string name;
    TmainDBoper::TQuery query = DB->SelectGroups();
    for (int rc = DB->FirstGroup(query, id, active, name); rc == 0;
         rc = DB->NextGroup(query, id, active, name)) {
        // AddGroup does not touch MaxID, so it is raised here: after loading 2, 7 and 5 it is 7,
        // and NewGroup gives 8.
        MaxID = std::max(MaxID, id);
        TGroup* group = AddGroup(name, id);
        group->Active = active;
        group->LoadMembers();
    }
}

TGroup* TGroups::NewGroup(const std::string& name) {
    ++MaxID;
    return AddGroup(name, MaxID);
}

TGroup* TGroups::AddGroup(const std::string& name, std::int32_t id) {
    auto group = std::make_unique<TGroup>(*this, id);
    group->Name = name;
    List.push_back(std::move(group));
    return List.back().get();
}

void TGroups::RemoveGroup(TGroup* group) {
    auto it =
        std::find_if(List.begin(), List.end(), [group](const auto& g) { return g.get() == group; });
    if (it == List.end())
        return;
    // Ownership leaves the list first, keeping the group alive while its rows are built; it is
    // freed on return, and the caller's pointer dangles.
    std::unique_ptr<TGroup> removed = std::move(*it);
    List.erase(it);
    if (DB) {
        for (const auto& member : removed->Members) {
            const TrawGroupDev row = member->Row();
            DB->DeleteGroupDev(&row);
        }
        DB->DeleteGroup(removed->Row());
    }
}

void TGroups::PurgeDeleted() {
    for (const auto& group : List) {
        for (int i = 0; i < group->Count();) {
            TInUnitV4* channel = group->Members[static_cast<std::size_t>(i)]->Channel;
            // Reads through the channel pointer, so this must run before deleted channels are
            // freed.
            if (channel && channel->Deleted)
                group->RemoveChannel(channel); // the next member moves to i
            else
                ++i;
        }
    }
}

TGroup* TGroups::FirstGroup(int& cursor) const {
    return CursorFirst(List, cursor);
}
TGroup* TGroups::NextGroup(int& cursor) const {
    return CursorNext(List, cursor);
}
