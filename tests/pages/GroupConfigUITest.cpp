// The group page over the real main window: tree and images, new group with
// in-place naming, rename, delete, ">>" with the limit and "<<".
#include "PagesFixture.h"

#include "model/UnitV4.h"
#include "pages/GroupConfigUI.h"
#include "storage/Sqlite.h"
#include "ui/RecordingClient.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Item data role under which the page keeps a node's image index. It must match the page's own
// role: reading a role that was never set gives an invalid value, which toInt() turns into 0, the
// same number as the first member's image.
constexpr int kImageRole = Qt::UserRole + 1;

// Drives the page through the window's own buttons and then compares three places that must agree:
// the tree, the groups in memory and the rows in the database. A recording client stands in for
// the report page, so a test can count how often a change of groups was announced.
class GroupConfigUITest : public PagesTest {
protected:
    void SetUp() override {
        a = install(1, 8);
        b = install(2, 4);
        // A stored group of three channels of the first device.
        TGroup* g = config->Groups->NewGroup("Kotłownia");
        // Members take the device's first three channels in order, so a member's position equals
        // its channel index until a test changes the group.
        for (int i = 0; i < 3; ++i)
            g->AddMember(a->InUnits[static_cast<std::size_t>(i)].get());
        g->Save();
        form = std::make_unique<ui::TMainForm>(nullptr, QSize(1024, 768));
        page = std::make_unique<TGroupConfigUI>(config.get(), form->GroupsTreeView,
                                                form->InUnitListBox, form.get());
        form->SetGroupPage(page.get());
        form->SetReportPage(&reportPage);
        // Fills the channel list and the tree. List rows 0 to 7 are then the channels of device 1
        // and rows 8 to 11 those of device 2, which the row numbers in the tests rely on.
        form->SendMessage(ui::kMsgDevicesChanged);
        // Drops calls recorded during the setup, so each test counts announcements from zero.
        reportPage.clear();
    }

    void TearDown() override {
        // The window must let go of the page before the page is destroyed, and the page goes
        // before the window because it was given pointers to the window's tree and list.
        form->SetGroupPage(nullptr);
        page.reset();
        form.reset();
    }

    QTreeWidget& tree() { return *form->GroupsTreeView; }
    QListWidget& list() { return *form->InUnitListBox; }
    static int image(const QTreeWidgetItem* node) { return node->data(0, kImageRole).toInt(); }

    // IDLogDev of the stored members of a group, by position.
    std::vector<std::int64_t> storedMembers(std::int32_t idGroup) {
        std::vector<std::int64_t> ids;
        std::uint32_t id = 0;
        auto query = config->DB->SelectGroupDevs(idGroup);
        // A return code of 0 means that a row was read; any other code ends the loop. The ids come
        // from the database, not from memory, so a change that was never saved shows up as a
        // difference.
        for (int rc = config->DB->FirstGroupDev(query, id); rc == 0;
             rc = config->DB->NextGroupDev(query, id))
            ids.push_back(id);
        return ids;
    }

    std::vector<std::string> storedGroupNames() {
        std::vector<std::string> names;
        std::int32_t id = 0;
        bool active = false;
        std::string name;
        auto query = config->DB->SelectGroups();
        for (int rc = config->DB->FirstGroup(query, id, active, name); rc == 0;
             rc = config->DB->NextGroup(query, id, active, name))
            names.push_back(name);
        return names;
    }

    // Replaces the selection. The order of the arguments does not matter, but each row must exist,
    // because item() returns null outside the list.
    void selectChannels(std::initializer_list<int> rows) {
        list().clearSelection();
        for (int row : rows)
            list().item(row)->setSelected(true);
    }

    // Counts the announcements to the report page since the setup, whichever action caused them.
    int groupsChangedCount() {
        const auto calls = reportPage.calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "RefreshGroupTree"));
    }

    TUnitV4* a = nullptr;
    TUnitV4* b = nullptr;
    RecordingClient reportPage;
    std::unique_ptr<ui::TMainForm> form;
    std::unique_ptr<TGroupConfigUI> page;
};

TEST_F(GroupConfigUITest, channelListAndTreeShowChannelsGroupsAndImages) {
    ASSERT_EQ(list().count(), 12);
    EXPECT_EQ(list().item(0)->text(), QStringLiteral("Kanał 1 [mA] (adr:1)"));
    EXPECT_EQ(list().item(8)->text(), QStringLiteral("Kanał 1 [mA] (adr:2)"));
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    QTreeWidgetItem* group = tree().topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Kotłownia"));
    EXPECT_EQ(image(group), TGroupConfigUI::kGroupImage);
    ASSERT_EQ(group->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // A member's image index is its position in the group, so images must be renumbered when a
        // member before it leaves.
        EXPECT_EQ(image(group->child(i)), i);
        EXPECT_EQ(group->child(i)->text(0), QStringLiteral("Kanał %1 [mA] (adr:1)").arg(i + 1));
    }
    // With no current node there is no target, so all three buttons are off.
    EXPECT_FALSE(form->AddToGroup->isEnabled());
    EXPECT_FALSE(form->DelGroup->isEnabled());
    EXPECT_FALSE(form->DelFromChart->isEnabled());

    tree().setCurrentItem(group);
    EXPECT_EQ(image(group), TGroupConfigUI::kCurrentGroupImage);
    EXPECT_TRUE(form->DelGroup->isEnabled());
    EXPECT_FALSE(form->DelFromChart->isEnabled());
    EXPECT_FALSE(form->AddToGroup->isEnabled()) << "no channel selected";
    // Adding needs both a target group and a selected channel, so the button must be updated on a
    // change in the list as well as in the tree.
    selectChannels({4});
    EXPECT_TRUE(form->AddToGroup->isEnabled());
    tree().setCurrentItem(group->child(1));
    EXPECT_TRUE(form->DelFromChart->isEnabled());
    EXPECT_FALSE(form->DelGroup->isEnabled());
    // The user cannot start editing with a click or a key; the in-place editor opens when the page
    // asks for it.
    EXPECT_EQ(tree().editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(GroupConfigUITest, newGroupIsStoredAtOnceAndNamedInPlace) {
    form->AddGroup->click();
    ASSERT_EQ(tree().topLevelItemCount(), 2);
    QTreeWidgetItem* node = tree().topLevelItem(1);
    EXPECT_EQ(node->text(0), QStringLiteral("Nowa grupa"));
    EXPECT_EQ(tree().currentItem(), node);
    EXPECT_EQ(image(node), TGroupConfigUI::kCurrentGroupImage);
    EXPECT_EQ(image(tree().topLevelItem(0)), TGroupConfigUI::kGroupImage);
    // The group is already in the database under its default name, before any naming, so
    // abandoning the editor would not lose it.
    EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Kotłownia", "Nowa grupa"}));
    EXPECT_EQ(groupsChangedCount(), 1);

    // The in-place editor is open; typing and committing renames the group.
    auto* editor = tree().findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "in-place editing is open";
    editor->setText(QStringLiteral("Hala \"B\""));
    // Return is sent straight to the editor, so the test does not depend on which window has the
    // keyboard focus.
    QMetaObject::invokeMethod(editor, [editor] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
    });
    // Qt's item delegate queues the commit after Return instead of doing it inside the key
    // handler, so the new text arrives once pending events run.
    QApplication::processEvents();
    EXPECT_EQ(node->text(0), QStringLiteral("Hala \"B\""));
    EXPECT_EQ(tree().currentItem(), node);
    EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Kotłownia", "Hala \"B\""}));
    // One announcement for the creation and one for the rename.
    EXPECT_EQ(groupsChangedCount(), 2);
}

TEST_F(GroupConfigUITest, renameKeepsTheNodeSelected) {
    QTreeWidgetItem* node = tree().topLevelItem(0);
    tree().setCurrentItem(node->child(0));
    node->setText(0, QStringLiteral("Kocioł 1"));
    // Changing the node's text is not enough: this handler carries the new name to the group and
    // the database. It also makes the renamed node current, although a member was current before.
    form->GroupsTreeViewEdited(node);
    EXPECT_EQ(tree().currentItem(), node);
    EXPECT_EQ(config->Groups->List[0]->Name, "Kocioł 1");
    EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Kocioł 1"}));
    EXPECT_EQ(groupsChangedCount(), 1);
}

TEST_F(GroupConfigUITest, threeChannelsOnAGroupOfFourAddOnlyTheFirst) {
    TGroup* group = config->Groups->List[0].get();
    QTreeWidgetItem* node = tree().topLevelItem(0);
    tree().setCurrentItem(node);
    selectChannels({3});
    form->AddToGroup->click();
    ASSERT_EQ(group->Count(), 4);
    EXPECT_TRUE(Messages(dialogs).empty());

    // One place is left, as a group holds five channels. Row 5 comes first in list order and takes
    // position 4; rows 9 and 10, channels of device 2, are skipped. Following the order of
    // selection instead would have added row 9.
    selectChannels({9, 5, 10}); // list order: 5, 9, 10
    form->AddToGroup->click();
    ASSERT_EQ(group->Count(), 5);
    EXPECT_EQ(group->MemberAt(4)->Channel, a->InUnits[5].get());
    ASSERT_EQ(node->childCount(), 5);
    EXPECT_EQ(image(node->child(4)), 4);
    EXPECT_EQ(tree().currentItem(), node->child(4));
    EXPECT_TRUE(node->isExpanded());
    std::vector<std::int64_t> want;
    for (int i : {0, 1, 2, 3, 5})
        want.push_back(a->InUnits[static_cast<std::size_t>(i)]->IDLogDev);
    EXPECT_EQ(storedMembers(group->ID), want);
    const auto shown = Messages(dialogs);
    // Two channels were skipped, but they share a single message.
    ASSERT_EQ(shown.size(), 1U) << "the skipped channels are reported";
    EXPECT_EQ(shown[0].Caption, QStringLiteral("Komunikat"));
    EXPECT_EQ(groupsChangedCount(), 2);
}

TEST_F(GroupConfigUITest, aChannelAlreadyInTheGroupIsSkippedButTheGroupIsStillAnnounced) {
    TGroup* group = config->Groups->List[0].get();
    tree().setCurrentItem(tree().topLevelItem(0)->child(2)); // a member: its group is the target
    selectChannels({1});
    form->AddToGroup->click();
    EXPECT_EQ(group->Count(), 3);
    EXPECT_EQ(tree().topLevelItem(0)->childCount(), 3);
    // Nothing was added, yet the report page is still told once, and a duplicate, unlike a full
    // group, brings no message.
    EXPECT_EQ(groupsChangedCount(), 1);
    EXPECT_TRUE(Messages(dialogs).empty());
}

TEST_F(GroupConfigUITest, removingTheSecondOfThreeRenumbersTheThird) {
    TGroup* group = config->Groups->List[0].get();
    QTreeWidgetItem* node = tree().topLevelItem(0);
    // Kept to prove that the same node moves up rather than being deleted and created again.
    QTreeWidgetItem* third = node->child(2);
    tree().setCurrentItem(node->child(1));
    form->DelFromChart->click();
    ASSERT_EQ(group->Count(), 2);
    EXPECT_EQ(group->MemberAt(1)->Channel, a->InUnits[2].get());
    EXPECT_EQ(group->MemberAt(1)->Position, 1);
    ASSERT_EQ(node->childCount(), 2);
    EXPECT_EQ(node->child(1), third) << "the remaining node is kept";
    // The third member's position and image both drop from 2 to 1, closing the gap.
    EXPECT_EQ(image(third), 1);
    EXPECT_EQ(storedMembers(group->ID),
              (std::vector<std::int64_t>{a->InUnits[0]->IDLogDev, a->InUnits[2]->IDLogDev}));
    EXPECT_EQ(groupsChangedCount(), 1);

    // "<<" on a group node does nothing.
    tree().setCurrentItem(node);
    // Called directly because the button is disabled on a group node, and a click on it would
    // never reach the page.
    page->RemoveChannel();
    EXPECT_EQ(group->Count(), 2);
}

TEST_F(GroupConfigUITest, deleteGroupRemovesItsRowsAndIgnoresMemberNodes) {
    // Read before the deletion, since the group object is gone when its stored members are looked
    // up.
    const std::int32_t id = config->Groups->List[0]->ID;
    page->DeleteGroup(tree().topLevelItem(0)->child(0));
    EXPECT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(groupsChangedCount(), 0);

    tree().setCurrentItem(tree().topLevelItem(0));
    form->DelGroup->click();
    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_TRUE(config->Groups->List.empty());
    EXPECT_TRUE(storedGroupNames().empty());
    EXPECT_TRUE(storedMembers(id).empty());
    EXPECT_EQ(groupsChangedCount(), 1);
    EXPECT_FALSE(form->DelGroup->isEnabled());
}

TEST_F(GroupConfigUITest, aDeletedDevicesChannelsLeaveTheListAndTheTreeAtTheNextReload) {
    // The order matters: the device is marked and saved, the groups then drop members whose
    // channels are deleted, and the message makes the page reload. The list shrinks from 12 rows
    // to the 4 of device 2, while the group stays, now empty.
    a->MarkDeleted();
    a->Save();
    config->Groups->PurgeDeleted();
    form->SendMessage(ui::kMsgDevicesChanged);
    EXPECT_EQ(list().count(), 4);
    EXPECT_EQ(list().item(0)->text(), QStringLiteral("Kanał 1 [mA] (adr:2)"));
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(tree().topLevelItem(0)->childCount(), 0);
}

TEST_F(GroupConfigUITest, syncFollowsGroupsAddedAndRemovedElsewhere) {
    TGroup* added = config->Groups->NewGroup("Druga");
    added->AddMember(b->InUnits[0].get());
    // Removes the group from the setup, leaving one group both before and after the sync. The node
    // count alone would therefore not reveal a stale tree; the name and the member do.
    config->Groups->RemoveGroup(config->Groups->List[0].get());
    page->SyncGroupTree();
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    QTreeWidgetItem* node = tree().topLevelItem(0);
    EXPECT_EQ(node->text(0), QStringLiteral("Druga"));
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->child(0)->text(0), QStringLiteral("Kanał 1 [mA] (adr:2)"));
}

} // namespace
