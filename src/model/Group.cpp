/*
 * Keeps a group's memberships in memory and carries them to and from their database rows.
 * LoadMembers turns stored rows into members tied to live channels, and Save writes the group
 * first and its members after it. AddMember changes memory only and needs a later Save, whereas
 * RemoveChannel deletes rows at once. Without a DB nothing is read or written.
 */
#include "model/Group.h"

#include "model/Groups.h"
#include "model/ListCursor.h"
#include "model/UnitListV4.h"
#include "storage/MainDB.h"

TGroup::TGroup(TGroups& owner, std::int32_t id)
    : Owner(&owner), DB(owner.DB), Units(owner.Units), ID(id) {}

void TGroup::Save() {
    if (!DB)
        return;
    if (New) {
        // A group whose row could not be inserted stays new and is inserted by
        // the next save; otherwise later saves would only update a missing row.
        if (DB->SaveGroup(Row()) != 0)
            return;
        New = false;
    } else {
        DB->UpdateGroup(Row());
    }
    for (const auto& member : Members) {
        // The row is a local copy, so the New flag as it stands after the insert has to be copied
        // back to the member.
        TrawGroupDev row = member->Row();
        DB->InsertGroupDev(row);
        member->New = row.New;
    }
}

TrawGroup TGroup::Row() const {
    return TrawGroup{ID, Name, Active, New};
}

TrawGroupDev TDevGroup::Row() const {
    // A live channel's identifier takes precedence; the stored one serves only when Channel is
    // null.
    const std::uint32_t id = Channel ? Channel->IDLogDev : IDLogDev;
    return TrawGroupDev{Group ? Group->ID : 0, id, New};
}

void TGroup::LoadMembers() {
    // Cleared even when nothing can be read, so a later Save updates the group row instead of
    // inserting it. Members are appended without clearing the list, so this is meant for a freshly
    // made group.
    New = false;
    if (!DB || !Units)
        return;
    std::uint32_t idLogDev = 0;
    TmainDBoper::TQuery query = DB->SelectGroupDevs(ID);
    for (int rc = DB->FirstGroupDev(query, idLogDev); rc == 0;
         rc = DB->NextGroupDev(query, idLogDev)) {
        // A membership of a channel that no longer exists is dropped here;
        // its row stays in the database.
        TInUnitV4* channel = Units->FindChannel(idLogDev);
        if (!channel)
            continue;
        auto member = std::make_unique<TDevGroup>();
        member->Group = this;
        member->New = false;
        member->IDLogDev = idLogDev;
        member->Channel = channel;
        Members.push_back(std::move(member));
    }
}

TDevGroup* TGroup::AddMember(TInUnitV4* channel) {
    if (!channel || Count() >= kMaxMembers)
        return nullptr;
    auto member = std::make_unique<TDevGroup>();
    member->Group = this;
    member->Channel = channel;
    member->IDLogDev = channel->IDLogDev;
    // Taken before the push, so it equals the new index: the ninth member gets 8, and a tenth is
    // refused above.
    member->Position = Count();
    Members.push_back(std::move(member));
    return Members.back().get();
}

TDevGroup* TGroup::FindMember(const TInUnitV4* channel) const {
    if (!channel)
        return nullptr;
    for (const auto& member : Members)
        if (member->IDLogDev == channel->IDLogDev)
            return member.get();
    return nullptr;
}

void TGroup::RemoveChannel(const TInUnitV4* channel) {
    for (auto it = Members.begin(); it != Members.end();) {
        if ((*it)->Channel == channel) {
            if (DB) {
                // Built before the erase, which frees the member the row is taken from.
                const TrawGroupDev row = (*it)->Row();
                DB->DeleteGroupDev(&row);
            }
            it = Members.erase(it);
        } else {
            ++it;
        }
    }
    // Closes the gaps: after removing position 1 of 0, 1, 2, the rest become 0 and 1.
    for (int i = 0; i < Count(); ++i)
        Members[static_cast<std::size_t>(i)]->Position = i;
}

TDevGroup* TGroup::FirstMember(int& cursor) const {
    cursor = -1;
    return NextMember(cursor);
}

TDevGroup* TGroup::NextMember(int& cursor) const {
    // FirstMember starts at -1, so this looks at index 0. With two members the cursor goes 0, 1,
    // then stays 1 when nullptr is returned.
    TDevGroup* member = ElementAt(Members, cursor + 1);
    if (member)
        ++cursor;
    return member;
}

TInUnitV4* TGroup::FirstMemberChannel(int& cursor) const {
    TDevGroup* member = FirstMember(cursor);
    return member ? member->Channel : nullptr;
}

TInUnitV4* TGroup::NextMemberChannel(int& cursor) const {
    TDevGroup* member = NextMember(cursor);
    return member ? member->Channel : nullptr;
}

TDevGroup* TGroup::MemberAt(int cursor) const {
    return ElementAt(Members, cursor);
}
