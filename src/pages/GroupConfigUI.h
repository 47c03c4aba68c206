#pragma once

#include "ui/MainFormSeams.h"

class QListWidget;
class QTreeWidget;
class TMainDBParamsV4;
namespace ui {
class TMainForm;
}

// Controller of the "Grupy" page: the channel list, the group tree, new,
// rename and delete of groups, and ">>"/"<<" between them.
class TGroupConfigUI : public ui::IGroupPageHandler {
public:
    TGroupConfigUI(TMainDBParamsV4* config, QTreeWidget* groupsTree, QListWidget* channelList,
                   ui::TMainForm* form);
    ~TGroupConfigUI() override;

    void NewGroup() override;
    void DeleteGroup(QTreeWidgetItem* node) override;
    void GroupNameEdited(QTreeWidgetItem* node) override;
    void RefreshGroupButtons() override;
    void AddChannels() override;
    void RemoveChannel() override;
    void FillChannelList() override;
    void SyncGroupTree() override;

private:
    TMainDBParamsV4* m_config;
    QTreeWidget* m_groupsTree;
    QListWidget* m_channelList;
    ui::TMainForm* m_form;
};
