/*
 * Shows the group model as a two-level tree and turns the page's commands into changes of that
 * model. Top-level nodes stand for groups and their children for members; each node holds a raw
 * pointer to its model object, and the node's depth alone tells which type that pointer has. A
 * command changes model and tree, then calls RefreshGroupButtons and announces the change to the
 * main form. The constructor builds the tree from nothing, while SyncGroupTree later matches
 * existing nodes to the model. CurrentGroupNode is shared by these paths and has to be cleared
 * before its node is deleted.
 */
#include "pages/GroupConfigUI.h"

#include "config/MainDBParams.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"
#include "ui/TreeSync.h"

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace {

constexpr int kDataRole = Qt::UserRole;
// The image number a node shows, kept next to its icon.
constexpr int kImageRole = Qt::UserRole + 1;

// The pointer is stored as a plain integer, so the node neither owns the object nor notices its
// deletion. A node must therefore be dropped or given a new object before its old one is used
// again through dataOf.
template <class T> void setData(QTreeWidgetItem* node, T* object) {
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// The cast is unchecked: T must be the type that setData was given for this node. GroupOf and
// MemberOf choose it by depth. A node without stored data yields 0 and so a null pointer.
template <class T> T* dataOf(const QTreeWidgetItem* node) {
    return reinterpret_cast<T*>(node->data(0, kDataRole).value<quintptr>());
}

// A channel "T1" in "C" on a device with address 3 gives "T1 [C] (adr:3)"; without a device the
// address reads 0, and a null channel gives an empty text.
QString channelText(const TInUnitV4* channel) {
    if (channel == nullptr)
        return QString();
    // One arg() call with three texts fills the places in a single pass, so a name that itself
    // contains "%2" is shown as it is.
    return QStringLiteral("%1 [%2] (adr:%3)")
        .arg(QString::fromStdString(channel->Name), QString::fromStdString(channel->PhUnit),
             QString::number(channel->Device ? channel->Device->Address : 0));
}

TInUnitV4* channelOf(const QListWidgetItem* item) {
    return reinterpret_cast<TInUnitV4*>(item->data(kDataRole).value<quintptr>());
}

// Deletes a node with its children; the current group node is forgotten when
// it goes.
void dropNode(QTreeWidgetItem* node, QTreeWidgetItem*& currentGroupNode) {
    // Cleared before the node is taken out, because removal can move the tree's current item and
    // code reacting to that must not find a dying node here.
    if (node == currentGroupNode)
        currentGroupNode = nullptr;
    // Taking a node out of its parent or tree hands its ownership to the caller; the pointer then
    // deletes it, children included, at the end of the function.
    std::unique_ptr<QTreeWidgetItem> gone;
    if (QTreeWidgetItem* parent = node->parent())
        gone.reset(parent->takeChild(parent->indexOfChild(node)));
    else if (QTreeWidget* tree = node->treeWidget())
        gone.reset(tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
    else
        gone.reset(node);
}

} // namespace

// The tree's own edit triggers are saved in the initializer list, before buildTree reaches
// RefreshGroupButtons, which may switch them off. Later they are restored from this copy whenever
// a group node is selected.
TGroupConfigUI::TGroupConfigUI(TMainDBParamsV4* config, QTreeWidget* groupsTree,
                               QListWidget* channelList, ui::TMainForm* form)
    : m_config(config), m_groupTree(groupsTree), m_channelList(channelList), m_form(form),
      m_editTriggers(groupsTree ? groupsTree->editTriggers() : QAbstractItemView::NoEditTriggers) {
    buildTree();
}

TGroupConfigUI::~TGroupConfigUI() = default;

// Null for a null node and for a member node, so callers can pass whatever is selected and test
// the result.
TGroup* TGroupConfigUI::GroupOf(const QTreeWidgetItem* node) {
    return node != nullptr && node->parent() == nullptr ? dataOf<TGroup>(node) : nullptr;
}

TDevGroup* TGroupConfigUI::MemberOf(const QTreeWidgetItem* node) {
    return node != nullptr && node->parent() != nullptr ? dataOf<TDevGroup>(node) : nullptr;
}

QString TGroupConfigUI::MemberText(const TDevGroup& member) {
    return channelText(member.Channel);
}

// The number is stored even without a form; only the icon needs the form's image list.
void TGroupConfigUI::setImage(QTreeWidgetItem* node, int image) {
    node->setData(0, kImageRole, image);
    if (m_form != nullptr)
        node->setIcon(0, m_form->TreeImage(image));
}

void TGroupConfigUI::groupsChanged() {
    if (m_form != nullptr)
        m_form->SendMessage(ui::kMsgGroupsChanged);
}

QTreeWidgetItem* TGroupConfigUI::appendGroupNode(TGroup* group) {
    auto* node = new QTreeWidgetItem(m_groupTree);
    setGroupNode(node, group);
    return node;
}

// Resets the image to that of a group which is not current, so it suits new nodes; syncGroupNode
// is the way to update an existing one without losing the current group's image.
void TGroupConfigUI::setGroupNode(QTreeWidgetItem* node, TGroup* group) {
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    node->setText(0, QString::fromStdString(group->Name));
    setData(node, group);
    setImage(node, kGroupImage);
}

// The member's position doubles as its image number: the first member shows image 0, the third
// image 2. Position must be up to date before this call.
void TGroupConfigUI::setMemberNode(QTreeWidgetItem* node, TDevGroup* member) {
    setData(node, member);
    node->setText(0, MemberText(*member));
    setImage(node, member->Position);
}

void TGroupConfigUI::buildTree() {
    if (m_groupTree == nullptr || m_config == nullptr || !m_config->Groups)
        return;
    // clear() deletes all nodes, so the remembered one is forgotten first; otherwise
    // RefreshGroupButtons would set an image on freed memory.
    CurrentGroupNode = nullptr;
    m_groupTree->clear();
    int cursor = 0;
    for (TGroup* group = m_config->Groups->FirstGroup(cursor); group != nullptr;
         group = m_config->Groups->NextGroup(cursor)) {
        QTreeWidgetItem* node = appendGroupNode(group);
        for (int i = 0; i < group->Count(); ++i) {
            TDevGroup* member = group->MemberAt(i);
            // Positions are renumbered from 0 in model order here, ahead of setMemberNode, which
            // reads them.
            member->Position = i;
            setMemberNode(new QTreeWidgetItem(node), member);
        }
    }
    RefreshGroupButtons();
}

void TGroupConfigUI::syncGroupNode(QTreeWidgetItem* node, TGroup* group) {
    node->setText(0, QString::fromStdString(group->Name));
    std::vector<TDevGroup*> members;
    for (int m = 0; m < group->Count(); ++m)
        members.push_back(group->MemberAt(m));
    // MemberOf tells what an existing child stands for. New and kept children are treated alike,
    // since text and image can both change when a member moves; a child without a member goes
    // through dropNode.
    ui::SyncChildren(
        node, members, MemberOf,
        [this](QTreeWidgetItem* child, TDevGroup* member, bool) { setMemberNode(child, member); },
        [this](QTreeWidgetItem* child) { dropNode(child, CurrentGroupNode); });
}

// Unlike buildTree this keeps the nodes of groups that still exist, and with them the node that
// CurrentGroupNode points to. The groups are collected first because SyncChildren takes the whole
// wanted list.
void TGroupConfigUI::SyncGroupTree() {
    if (m_groupTree == nullptr || m_config == nullptr || !m_config->Groups)
        return;
    std::vector<TGroup*> groups;
    int cursor = 0;
    for (TGroup* group = m_config->Groups->FirstGroup(cursor); group != nullptr;
         group = m_config->Groups->NextGroup(cursor))
        groups.push_back(group);
    ui::SyncChildren(
        m_groupTree->invisibleRootItem(), groups, GroupOf,
        [this](QTreeWidgetItem* node, TGroup* group, bool isNew) {
            // A kept node skips setGroupNode, which would replace the current group's image with
            // the plain one.
            if (isNew)
                setGroupNode(node, group);
            syncGroupNode(node, group);
        },
        [this](QTreeWidgetItem* node) { dropNode(node, CurrentGroupNode); });
}

void TGroupConfigUI::FillChannelList() {
    if (m_channelList == nullptr || m_config == nullptr || !m_config->Units)
        return;
    // Clearing the list also clears its selection, so the buttons are refreshed at the end. Items
    // hold raw channel pointers, hence the list has to be filled again when channels are replaced.
    m_channelList->clear();
    int deviceCursor = 0;
    int channelCursor = 0;
    for (TInUnitV4* ch = m_config->Units->FirstChannel(deviceCursor, channelCursor); ch != nullptr;
         ch = m_config->Units->NextChannel(deviceCursor, channelCursor)) {
        auto* item = new QListWidgetItem(channelText(ch), m_channelList);
        item->setData(kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(ch)));
    }
    RefreshGroupButtons();
}

void TGroupConfigUI::RefreshGroupButtons() {
    if (m_form == nullptr || m_groupTree == nullptr)
        return;
    ui::TMainForm& f = *m_form;
    for (QPushButton* b : {f.AddToGroup, f.DelFromChart, f.AddGroup, f.DelGroup})
        b->show();
    QTreeWidgetItem* node = m_groupTree->currentItem();
    // With a member selected, its parent counts as the current group; with a group selected, the
    // node itself does; with no selection there is none.
    QTreeWidgetItem* current = node == nullptr ? nullptr : node->parent() ? node->parent() : node;
    if (current != nullptr) {
        f.AddToGroup->setEnabled(m_channelList != nullptr &&
                                 !m_channelList->selectedItems().isEmpty());
        const bool memberSelected = node->parent() != nullptr;
        // Member texts are composed from channel data, so in-place editing is switched off while a
        // member is selected and given back for a group.
        m_groupTree->setEditTriggers(memberSelected ? QAbstractItemView::NoEditTriggers
                                                    : m_editTriggers);
        f.DelGroup->setEnabled(!memberSelected);
        f.DelFromChart->setEnabled(memberSelected);
        setImage(current, kCurrentGroupImage);
    } else {
        f.AddToGroup->setEnabled(false);
        f.DelGroup->setEnabled(false);
        f.DelFromChart->setEnabled(false);
    }
    // Only one node shows the current group's image.
    if (CurrentGroupNode != nullptr && CurrentGroupNode != current)
        setImage(CurrentGroupNode, kGroupImage);
    CurrentGroupNode = current;
}

// The node is made current before the refresh, which reads the current item, and its editor is
// opened at once. The group is saved under the default name first; a name typed afterwards is
// stored by GroupNameEdited.
void TGroupConfigUI::NewGroup() {
    if (m_groupTree == nullptr || m_config == nullptr || !m_config->Groups)
        return;
    TGroup* group = m_config->Groups->NewGroup("Nowa grupa");
    QTreeWidgetItem* node = appendGroupNode(group);
    group->Save();
    m_groupTree->setCurrentItem(node);
    m_groupTree->editItem(node, 0);
    RefreshGroupButtons();
    groupsChanged();
}

void TGroupConfigUI::DeleteGroup(QTreeWidgetItem* node) {
    TGroup* group = GroupOf(node);
    if (group == nullptr || m_config == nullptr || !m_config->Groups)
        return;
    // The nodes go while the group still exists, so the tree does not hold pointers to a removed
    // group or its members.
    dropNode(node, CurrentGroupNode);
    m_config->Groups->RemoveGroup(group);
    RefreshGroupButtons();
    groupsChanged();
}

// Copies the node's text into the group and saves it. Member nodes give no group and are ignored,
// so a change of their text does not reach the model.
void TGroupConfigUI::GroupNameEdited(QTreeWidgetItem* node) {
    TGroup* group = GroupOf(node);
    if (group == nullptr)
        return;
    group->Name = node->text(0).toStdString();
    m_groupTree->setCurrentItem(node);
    group->Save();
    groupsChanged();
}

void TGroupConfigUI::AddChannels() {
    if (m_groupTree == nullptr || m_channelList == nullptr)
        return;
    QTreeWidgetItem* node = m_groupTree->currentItem();
    if (node == nullptr)
        return;
    // Channels can be added with either the group or one of its members selected; both lead to the
    // same group node.
    QTreeWidgetItem* groupNode = node->parent() ? node->parent() : node;
    TGroup* group = GroupOf(groupNode);
    if (group == nullptr)
        return;
    groupNode->setExpanded(true);
    bool skippedFull = false;
    for (int row = 0; row < m_channelList->count(); ++row) {
        QListWidgetItem* item = m_channelList->item(row);
        if (!item->isSelected())
            continue;
        TInUnitV4* channel = channelOf(item);
        // Duplicates are passed over before the limit is checked, so selecting a channel already
        // in a full group does not bring up the message.
        if (group->FindMember(channel) != nullptr)
            continue;
        // The count is read anew for each channel. With 4 members and three new channels selected,
        // the first makes 5 and the other two are skipped, with one message after the loop.
        if (group->Count() >= kPageMemberLimit) {
            skippedFull = true;
            continue;
        }
        if (TDevGroup* member = group->AddMember(channel)) {
            auto* child = new QTreeWidgetItem(groupNode);
            setMemberNode(child, member);
            // Each added member becomes current in turn, leaving the last one selected.
            m_groupTree->setCurrentItem(child);
        }
    }
    group->Save();
    RefreshGroupButtons();
    groupsChanged();
    if (skippedFull)
        ui::ShowMessage(m_form, QStringLiteral("Komunikat"),
                        QStringLiteral("Grupa może zawierać najwyżej %1 kanałów. Pozostałe "
                                       "zaznaczone kanały nie zostały dodane.")
                            .arg(kPageMemberLimit),
                        ui::MsgIcon::Information);
}

void TGroupConfigUI::RemoveChannel() {
    if (m_groupTree == nullptr)
        return;
    QTreeWidgetItem* node = m_groupTree->currentItem();
    TDevGroup* member = MemberOf(node);
    if (member == nullptr)
        return;
    QTreeWidgetItem* groupNode = node->parent();
    TGroup* group = GroupOf(groupNode);
    if (group == nullptr)
        return;
    // Read before the node is dropped and the member removed, because the group removes by channel
    // and the member may not be used afterwards.
    const TInUnitV4* channel = member->Channel;
    dropNode(node, CurrentGroupNode);
    group->RemoveChannel(channel);
    // The remaining nodes are set again so that their images follow any change of position.
    syncGroupNode(groupNode, group);
    RefreshGroupButtons();
    groupsChanged();
}
