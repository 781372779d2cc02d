#pragma once

#include "catalog/DatasourceDetails.h"
#include "catalog/DatasourceInfo.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The catalog as a checkable QTreeWidget: building, selection and cadence values on the leaves.
// Every walk is depth-first pre-order from the top-level items, the order the user reads the tree in.
namespace CatalogTree {

bool isLeaf(const QTreeWidgetItem *item);
QList<QTreeWidgetItem *> allItems(const QTreeWidget *tree);

// Creates the item of one catalog object (and, for a group, its subtree); a null parent makes a
// top-level item.
QTreeWidgetItem *addCatalogNode(
    QTreeWidget *tree, QTreeWidgetItem *parent, const QString &key, const QJsonObject &object, const QString &path);
// Clears the tree, adds every object member of the root, sorts and expands the first two levels.
void populate(QTreeWidget *tree, const QJsonObject &catalog);
// Checks exactly the leaves whose sourceId is in the set and makes the leaf with currentId current.
void restoreSelection(QTreeWidget *tree, const QSet<int> &checkedIds, int currentId);

DatasourceInfo leafInfo(const QTreeWidgetItem *item);
// Checked leaves with a sourceId of 0 or more.
QList<DatasourceInfo> checkedLeaves(const QTreeWidget *tree);
QTreeWidgetItem *findSourceItem(const QTreeWidget *tree, int sourceId);
// The sourceId of the current item, or -1 when it is not a leaf.
int currentLeafId(const QTreeWidget *tree);

// Checks the seven SDO/AIA EUV bands and unchecks every other leaf; returns the leaves it checked.
QList<QTreeWidgetItem *> selectAiaBands(QTreeWidget *tree);
void uncheckAll(QTreeWidget *tree);

SourceTiming timing(const QTreeWidgetItem *item);
// Stores the reported cadence on the leaf and puts it into the leaf's tool tip.
void setTiming(QTreeWidgetItem *item, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
// Forgets every reported cadence and gives each leaf its build-time tool tip back.
void resetTiming(QTreeWidget *tree);

} // namespace CatalogTree
