// Bringing a tree level in line with a list of objects: surviving nodes are
// the same items (so selection and expansion stay), others go or come.
#include "ui/TreeSync.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Thing {
    std::string name;
};

// Reads back the address that run() stored under Qt::UserRole, which ties a node to its Thing by
// identity and not by name.
const void* objectOf(const QTreeWidgetItem* node) {
    return reinterpret_cast<const void*>(node->data(0, Qt::UserRole).value<quintptr>());
}

struct Sync {
    QTreeWidget tree;
    // Both counters add up over successive runs, so a test that wants the figures of one run must
    // zero them first.
    int filledNew = 0;
    int dropped = 0;

    void run(const std::vector<Thing*>& things) {
        ui::SyncChildren(
            tree.invisibleRootItem(), things, objectOf,
            [this](QTreeWidgetItem* node, Thing* thing, bool isNew) {
                // The address is stored once, when the node is new; later runs recognise the node
                // by it through objectOf.
                if (isNew) {
                    node->setData(0, Qt::UserRole,
                                  QVariant::fromValue(reinterpret_cast<quintptr>(thing)));
                    ++filledNew;
                }
                // Set for surviving nodes too, so a renamed Thing shows its new name without a new
                // node.
                node->setText(0, QString::fromStdString(thing->name));
            },
            [this](QTreeWidgetItem* node) {
                ++dropped;
                // takeTopLevelItem detaches the item and passes ownership to the caller, so the
                // unique_ptr deletes it at the end of the callback.
                std::unique_ptr<QTreeWidgetItem> gone(
                    tree.takeTopLevelItem(tree.indexOfTopLevelItem(node)));
            });
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out.push_back(tree.topLevelItem(i)->text(0).toStdString());
        return out;
    }
};

} // namespace

TEST(TreeSync, keepsSurvivorsDropsTheGoneAndAppendsTheNew) {
    Thing a{"a"}, b{"b"}, c{"c"}, d{"d"};
    struct Case {
        const char* what;
        std::vector<Thing*> after;
        std::vector<std::string> texts;
        int newNodes;
        int droppedNodes;
        // False means the check is skipped, not that the node must differ; it also covers the
        // cases where c is gone.
        bool sameNodeForC; // the node of c is still the same item
    };
    const Case cases[] = {
        {"unchanged", {&a, &b, &c}, {"a", "b", "c"}, 0, 0, true},
        {"middle removed", {&a, &c}, {"a", "c"}, 0, 1, true},
        {"tail removed", {&a, &b}, {"a", "b"}, 0, 1, false},
        {"appended", {&a, &b, &c, &d}, {"a", "b", "c", "d"}, 1, 0, true},
        // Objects come in order: a node before which a new object stands is
        // rebuilt with everything after it.
        {"first replaced", {&d, &b, &c}, {"d", "b", "c"}, 3, 3, false},
        {"emptied", {}, {}, 0, 3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Sync sync;
        sync.run({&a, &b, &c});
        // c is third in the starting list, hence index 2. The pointer is only compared later,
        // never dereferenced, because the second run may delete the item.
        QTreeWidgetItem* nodeC = sync.tree.topLevelItem(2);
        // The first run has already counted three new nodes; zeroing leaves only the work of the
        // second run.
        sync.filledNew = sync.dropped = 0;
        sync.run(k.after);
        EXPECT_EQ(sync.texts(), k.texts);
        EXPECT_EQ(sync.filledNew, k.newNodes);
        EXPECT_EQ(sync.dropped, k.droppedNodes);
        if (k.sameNodeForC) {
            // Position of c in the new list, which is also its expected row: for "middle removed"
            // it is 1, down from 2.
            const auto at = std::find(k.after.begin(), k.after.end(), &c) - k.after.begin();
            EXPECT_EQ(sync.tree.topLevelItem(static_cast<int>(at)), nodeC);
        }
    }
}

TEST(TreeSync, refreshesTheTextOfSurvivors) {
    Thing a{"a"};
    Sync sync;
    sync.run({&a});
    QTreeWidgetItem* node = sync.tree.topLevelItem(0);
    // The address of a stays the same, so the second run must match the existing node and change
    // only its text.
    a.name = "renamed";
    sync.run({&a});
    EXPECT_EQ(sync.tree.topLevelItem(0), node);
    EXPECT_EQ(node->text(0), "renamed");
}
