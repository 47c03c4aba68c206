#pragma once

#include <QTreeWidgetItem>

#include <vector>

namespace ui {

// Brings the children of `parent` in line with `objects`, in their order,
// without rebuilding what is already shown (so selections, expansion and
// editors on surviving nodes stay). For a tree's top level pass
// tree->invisibleRootItem().
//
// A child that stands for the next object (objectOf(child) == object) stays
// and is refreshed; any other child at that place is handed to `drop`, which
// must take it out of the tree; a new child is appended for an object not
// shown yet. `fill(node, object, isNew)` refreshes or fills a node. Children
// left after the last object are dropped from the end.
template <class T, class ObjectOf, class Fill, class Drop>
void SyncChildren(QTreeWidgetItem* parent, const std::vector<T*>& objects, ObjectOf objectOf,
                  Fill fill, Drop drop) {
    int index = 0;
    for (T* object : objects) {
        while (index < parent->childCount() &&
               static_cast<const void*>(objectOf(parent->child(index))) !=
                   static_cast<const void*>(object))
            drop(parent->child(index));
        const bool isNew = index >= parent->childCount();
        QTreeWidgetItem* node = isNew ? new QTreeWidgetItem(parent) : parent->child(index);
        fill(node, object, isNew);
        ++index;
    }
    while (parent->childCount() > index)
        drop(parent->child(parent->childCount() - 1));
}

} // namespace ui
