// Placeholder of the group page controller.
#include "pages/GroupConfigUI.h"

TGroupConfigUI::TGroupConfigUI(TMainDBParamsV4* config, QTreeWidget* groupsTree,
                               QListWidget* channelList, ui::TMainForm* form)
    : m_config(config), m_groupsTree(groupsTree), m_channelList(channelList), m_form(form) {}
TGroupConfigUI::~TGroupConfigUI() = default;
void TGroupConfigUI::NewGroup() {}
void TGroupConfigUI::DeleteGroup(QTreeWidgetItem*) {}
void TGroupConfigUI::GroupNameEdited(QTreeWidgetItem*) {}
void TGroupConfigUI::RefreshGroupButtons() {}
void TGroupConfigUI::AddChannels() {}
void TGroupConfigUI::RemoveChannel() {}
void TGroupConfigUI::FillChannelList() {}
void TGroupConfigUI::SyncGroupTree() {}
