/*
 * Checks that channel groups behave the same in memory and in the database. Most tests build
 * groups from the channels of two stored devices, save them, and then either read the tables
 * directly or reload the model to see what a restart would find. Groups point at channels owned by
 * the device list, so devices must be loaded before groups, and pointers taken before a reload are
 * dead after it. Saving relies on the New flags of a group and its members, while removals reach
 * the tables at once.
 */
#include "model/ModelFixture.h"
#include "support/SqlPeek.h"

#include <gtest/gtest.h>

namespace {

class GroupsTest : public ModelTest {
protected:
    // The base set-up must run first because it creates the database and the lists used here.
    // Saving the devices matters too: reload() reads them back, and members whose channel is not
    // found are dropped.
    void SetUp() override {
        ModelTest::SetUp();
        // Devices 1 (eight channels) and 2 (two channels), stored.
        units->AddUnit(types.FindById(1), 1, 1);
        units->AddUnit(types.FindById(7), 2, 2);
        units->SaveAll();
    }
    // Takes positions from 0, not identifiers: channel(0, 3) is the fourth channel of device 1. It
    // looks the channel up anew each time, so it can be used after a reload. Positions are not
    // checked.
    TInUnitV4* channel(int device, int index) {
        return units->DeviceAt(device)->InUnits[static_cast<std::size_t>(index)].get();
    }
    // A channel identifier is the device times 65536 plus the channel's bit, so channel(0, 1) in
    // group 1 reads "1|65538" (65536 + 2).
    std::vector<std::string> memberRows() {
        return rowsOf(path, "select IDGroup,IDLogDev from GroupDevs order by IDGroup,IDLogDev");
    }
};

// The largest identifier counts, not the number of groups: with 4 and 9 stored the next is 10, not
// 3.
TEST_F(GroupsTest, nextNewGroupFollowsTheLargestStoredIdentifier) {
    ASSERT_TRUE(execSql(path, "insert into Groups values (4,'a',0);"
                              "insert into Groups values (9,'b',1);"));
    reload();
    EXPECT_EQ(groups->MaxID, 9);
    int cursor = 0;
    TGroup* first = groups->FirstGroup(cursor);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->New);
    EXPECT_FALSE(first->Active);
    TGroup* second = groups->NextGroup(cursor);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Active);
    EXPECT_EQ(second->Count(), 0);
    EXPECT_EQ(groups->NextGroup(cursor), nullptr);
    EXPECT_EQ(groups->NewGroup("Nowa grupa")->ID, 10);
}

TEST_F(GroupsTest, groupNamesAndMembersSurviveSaveAndLoadUnchanged) {
    for (const char* name : kTrickyNames) {
        TGroup* g = groups->NewGroup(name);
        ASSERT_NE(g->AddMember(channel(0, 3)), nullptr);
        ASSERT_NE(g->AddMember(channel(1, 1)), nullptr);
        g->Save();
        EXPECT_FALSE(g->New);
    }
    // All groups and channels are replaced here. The comparisons below hence use channel(), which
    // returns the reloaded objects.
    reload();
    ASSERT_EQ(groups->List.size(), std::size(kTrickyNames));
    for (std::size_t i = 0; i < std::size(kTrickyNames); ++i) {
        const TGroup& g = *groups->List[i];
        EXPECT_EQ(g.Name, kTrickyNames[i]);
        // The tables start empty, so the names get identifiers 1, 2, 3 and so on in the order they
        // were saved.
        EXPECT_EQ(g.ID, static_cast<std::int32_t>(i) + 1);
        ASSERT_EQ(g.Count(), 2);
        EXPECT_EQ(g.Members[0]->Channel, channel(0, 3));
        EXPECT_EQ(g.Members[1]->Channel, channel(1, 1));
        EXPECT_FALSE(g.Members[0]->New);
    }
    // A rename goes through the update path.
    groups->List[0]->Name = "0042; 'x'";
    groups->List[0]->Save();
    reload();
    EXPECT_EQ(groups->List[0]->Name, "0042; 'x'");
}

// Saves three times: with a new group and member, with one more member, and with nothing new. Two
// member rows and one group row show that stored items are not inserted again.
TEST_F(GroupsTest, savingAgainStoresOnlyNewMembers) {
    TGroup* g = groups->NewGroup("g");
    g->AddMember(channel(0, 0));
    g->Save();
    g->AddMember(channel(0, 1));
    g->Save();
    g->Save();
    EXPECT_EQ(memberRows(), (std::vector<std::string>{"1|65537", "1|65538"}));
    EXPECT_EQ(rowsOf(path, "select count(*) from Groups"), std::vector<std::string>{"1"});
}

// Opened with true, the database refuses the write. Both flags must then stay set, as they are
// what makes the second save insert the group and its member.
TEST_F(GroupsTest, aGroupWhoseRowCouldNotBeStoredStaysNew) {
    db.Close();
    ASSERT_EQ(db.Open(path, true), 0);
    TGroup* g = groups->NewGroup("g");
    g->AddMember(channel(0, 0));
    g->Save();
    EXPECT_TRUE(g->New);
    EXPECT_TRUE(g->Members[0]->New);
    db.Close();
    ASSERT_EQ(db.Open(path, false), 0);
    g->Save();
    EXPECT_FALSE(g->New);
    EXPECT_FALSE(g->Members[0]->New);
    EXPECT_EQ(memberRows(), std::vector<std::string>{"1|65537"});
}

// Eight channels of the first device and one of the second fill the group; the tenth is refused
// with null and leaves the count at 9.
TEST_F(GroupsTest, aGroupHoldsAtMostNineMembers) {
    TGroup* g = groups->NewGroup("g");
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(g->AddMember(channel(0, i)), nullptr);
    ASSERT_NE(g->AddMember(channel(1, 0)), nullptr);
    EXPECT_EQ(g->AddMember(channel(1, 1)), nullptr);
    EXPECT_EQ(g->Count(), 9);
    EXPECT_EQ(g->AddMember(nullptr), nullptr);
    for (int i = 0; i < g->Count(); ++i)
        EXPECT_EQ(g->MemberAt(i)->Position, i);
}

TEST_F(GroupsTest, removingAMemberRenumbersAndDeletesItsRowAtOnce) {
    TGroup* g = groups->NewGroup("g");
    g->AddMember(channel(0, 0));
    g->AddMember(channel(0, 1));
    g->AddMember(channel(0, 2));
    g->Save();
    g->RemoveChannel(channel(0, 1));
    ASSERT_EQ(g->Count(), 2);
    EXPECT_EQ(g->Members[0]->Position, 0);
    EXPECT_EQ(g->Members[1]->Position, 1);
    EXPECT_EQ(g->Members[1]->Channel, channel(0, 2));
    // The row is already gone without another Save. What remains is bit 1 and bit 4 of device 1:
    // 65536 + 1 and 65536 + 4.
    EXPECT_EQ(memberRows(), (std::vector<std::string>{"1|65537", "1|65540"}));
    EXPECT_EQ(g->FindMember(channel(0, 1)), nullptr);
    EXPECT_EQ(g->FindMember(channel(0, 2)), g->Members[1].get());
}

// Marking a device deleted does not by itself touch the groups; PurgeDeleted removes the members
// and their rows. Group b loses its only member but stays as an empty group. The row left is
// channel 5 of device 1, 65536 + 32 = 65568.
TEST_F(GroupsTest, purgeDropsEveryMembershipOfADeletedDevice) {
    TGroup* a = groups->NewGroup("a");
    TGroup* b = groups->NewGroup("b");
    a->AddMember(channel(1, 0));
    a->AddMember(channel(1, 1));
    a->AddMember(channel(0, 5));
    b->AddMember(channel(1, 1));
    a->Save();
    b->Save();
    units->DeviceAt(1)->MarkDeleted();
    groups->PurgeDeleted();
    ASSERT_EQ(a->Count(), 1);
    EXPECT_EQ(a->Members[0]->Channel, channel(0, 5));
    EXPECT_EQ(a->Members[0]->Position, 0);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_EQ(memberRows(), std::vector<std::string>{"1|65568"});
}

// Device 999 does not exist, so its member cannot be tied to a channel. Loading skips it but does
// not tidy the table, which still has both rows.
TEST_F(GroupsTest, membershipOfAMissingChannelIsDroppedAtLoadButItsRowStays) {
    ASSERT_TRUE(execSql(path, "insert into Groups values (3,'g',0);"
                              "insert into GroupDevs values (3, 65537);"
                              "insert into GroupDevs values (3, 999 * 65536 + 1);"));
    reload();
    ASSERT_EQ(groups->List.size(), 1u);
    ASSERT_EQ(groups->List[0]->Count(), 1);
    EXPECT_EQ(groups->List[0]->Members[0]->IDLogDev, 65537u);
    EXPECT_EQ(rowsOf(path, "select count(*) from GroupDevs"), std::vector<std::string>{"2"});
}

// A deleted device is still loaded with its channels, so its memberships hold until PurgeDeleted
// is called, which this test does not do.
TEST_F(GroupsTest, channelsOfDeletedDevicesStillLoadAsMembers) {
    TGroup* g = groups->NewGroup("g");
    g->AddMember(channel(1, 0));
    g->Save();
    units->DeviceAt(1)->MarkDeleted();
    units->SaveAll();
    reload();
    ASSERT_EQ(groups->List[0]->Count(), 1);
    EXPECT_TRUE(groups->List[0]->Members[0]->Channel->Deleted);
}

TEST_F(GroupsTest, removingAGroupDeletesItsRowsAndFreesIt) {
    TGroup* kept = groups->NewGroup("kept");
    kept->AddMember(channel(0, 0));
    kept->Save();
    TGroup* g = groups->NewGroup("gone");
    g->AddMember(channel(0, 0));
    g->AddMember(channel(0, 1));
    g->Save();
    // Frees the group, so g must not be used after this line.
    groups->RemoveGroup(g);
    EXPECT_EQ(groups->List.size(), 1u);
    EXPECT_EQ(rowsOf(path, "select IDGroup,Name from Groups"), std::vector<std::string>{"1|kept"});
    EXPECT_EQ(memberRows(), std::vector<std::string>{"1|65537"});

    // A group never saved is removed without touching the stored ones.
    groups->RemoveGroup(groups->NewGroup("never saved"));
    EXPECT_EQ(groups->List.size(), 1u);
    EXPECT_EQ(rowsOf(path, "select count(*) from Groups"), std::vector<std::string>{"1"});

    // A group that is not in the list is left alone.
    TGroups other(&db, units.get());
    // Given identifier 1 on purpose, the same as the stored group "kept". If RemoveGroup went by
    // identifier instead of by object, it would delete that group's row.
    TGroup* stranger = other.AddGroup("x", 1);
    groups->RemoveGroup(stranger);
    EXPECT_EQ(groups->List.size(), 1u);
    EXPECT_EQ(rowsOf(path, "select count(*) from Groups"), std::vector<std::string>{"1"});
}

// The starting value 7 is ignored: FirstMember resets the cursor, to -1 when the group is empty.
// At the end the cursor stays on the last member, so asking again gives null again.
TEST_F(GroupsTest, memberCursorStopsAtTheLastMember) {
    TGroup* g = groups->NewGroup("g");
    int cursor = 7;
    EXPECT_EQ(g->FirstMember(cursor), nullptr);
    EXPECT_EQ(cursor, -1);
    g->AddMember(channel(0, 0));
    g->AddMember(channel(0, 1));
    EXPECT_EQ(g->FirstMemberChannel(cursor), channel(0, 0));
    EXPECT_EQ(g->NextMemberChannel(cursor), channel(0, 1));
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(g->NextMember(cursor), nullptr);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(g->MemberAt(2), nullptr);
}

} // namespace
