#pragma once

#include "ui/MainFormSeams.h"

#include <QAbstractItemView>

class QListWidget;
class QTreeWidget;
class TDevGroup;
class TGroup;
class TMainDBParamsV4;
namespace ui {
class TMainForm;
}

// Controller of the "Grupy" page: the channel list, the group tree, new,
// rename and delete of groups, and ">>"/"<<" between them. Every change is
// stored through the group model at once and announced with $8065.
class TGroupConfigUI : public ui::IGroupPageHandler {
public:
    // Groups hold at most this many channels when filled through this page.
    static constexpr int kPageMemberLimit = 5;
    // Images of the main window's tree image list.
    static constexpr int kGroupImage = 6;
    static constexpr int kCurrentGroupImage = 7;

    TGroupConfigUI(TMainDBParamsV4* config, QTreeWidget* groupsTree, QListWidget* channelList,
                   ui::TMainForm* form);
    ~TGroupConfigUI() override;
    TGroupConfigUI(const TGroupConfigUI&) = delete;
    TGroupConfigUI& operator=(const TGroupConfigUI&) = delete;

    void NewGroup() override;
    void DeleteGroup(QTreeWidgetItem* node) override;
    void GroupNameEdited(QTreeWidgetItem* node) override;
    void RefreshGroupButtons() override;
    void AddChannels() override;
    void RemoveChannel() override;
    void FillChannelList() override;
    void SyncGroupTree() override;

    // The group node last shown as current, or none.
    QTreeWidgetItem* CurrentGroupNode = nullptr;

    // What a node of the groups tree stands for (none for other nodes).
    static TGroup* GroupOf(const QTreeWidgetItem* node);
    static TDevGroup* MemberOf(const QTreeWidgetItem* node);
    // "%s [%s] (adr:%d)" of a member or channel list entry.
    static QString MemberText(const TDevGroup& member);

private:
    void buildTree();
    QTreeWidgetItem* appendGroupNode(TGroup* group);
    void setGroupNode(QTreeWidgetItem* node, TGroup* group);
    // Text of the node and its member nodes brought in line with the group.
    void syncGroupNode(QTreeWidgetItem* node, TGroup* group);
    void setMemberNode(QTreeWidgetItem* node, TDevGroup* member);
    void setImage(QTreeWidgetItem* node, int image);
    void groupsChanged();

    TMainDBParamsV4* m_config;
    QTreeWidget* m_groupTree;
    QListWidget* m_channelList;
    ui::TMainForm* m_form;
    QAbstractItemView::EditTriggers m_editTriggers;
};
