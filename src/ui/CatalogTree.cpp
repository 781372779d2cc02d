/*
 * Fills a tree widget from the nested catalog JSON and uses the items themselves as the store for
 * everything known about a datasource. addCatalogNode writes the source id, nickname, path and
 * JSON into data roles of each leaf, and the other functions read them back; a valid source id
 * role is what marks a leaf. The check marks are the user's selection. populate discards all items
 * with their checks and timing, so a caller that wants to keep the selection collects the ids
 * first and calls restoreSelection afterwards.
 */
#include "ui/CatalogTree.h"

#include "catalog/CatalogWalk.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

namespace CatalogTree {

namespace {

// Compared as whole strings with the stored nickname, so AIA 1600 does not match.
const QStringList &aiaBandNicknames()
{
    static const QStringList bands = {
        QStringLiteral("AIA 94"),
        QStringLiteral("AIA 131"),
        QStringLiteral("AIA 171"),
        QStringLiteral("AIA 193"),
        QStringLiteral("AIA 211"),
        QStringLiteral("AIA 304"),
        QStringLiteral("AIA 335"),
    };
    return bands;
}

// Adds a parent before its children, which keeps the list in the order the tree shows.
void appendSubtree(QTreeWidgetItem *item, QList<QTreeWidgetItem *> *items)
{
    items->append(item);
    for (int i = 0; i < item->childCount(); ++i)
        appendSubtree(item->child(i), items);
}

QList<QTreeWidgetItem *> allLeaves(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> leaves;
    const QList<QTreeWidgetItem *> items = allItems(tree);
    for (QTreeWidgetItem *item : items) {
        if (isLeaf(item))
            leaves.append(item);
    }
    return leaves;
}

// Sorts the items and, below each, its children, in the catalog's order.
void sortByText(QList<QTreeWidgetItem *> *items)
{
    std::stable_sort(items->begin(), items->end(),
        [](const QTreeWidgetItem *a, const QTreeWidgetItem *b) { return catalogTextLessThan(a->text(0), b->text(0)); });
    for (QTreeWidgetItem *item : qAsConst(*items)) {
        // The children are taken out, sorted as a plain list and put back. In between they belong
        // to no parent, so each list taken must be added again or its items would leak.
        QList<QTreeWidgetItem *> children = item->takeChildren();
        sortByText(&children);
        item->addChildren(children);
    }
}

QJsonObject leafJson(const QTreeWidgetItem *item)
{
    // Unparsable JSON reads as an empty object: no availability texts, no labels.
    return QJsonDocument::fromJson(item->data(0, LeafJsonRole).toByteArray()).object();
}

} // namespace

// Accepts null. A negative source id also counts as a leaf here; checkedLeaves filters those out.
bool isLeaf(const QTreeWidgetItem *item)
{
    return item && item->data(0, SourceIdRole).isValid();
}

// A null tree gives an empty list, so the functions that loop over the leaves do nothing for it.
QList<QTreeWidgetItem *> allItems(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> items;
    if (!tree)
        return items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        appendSubtree(tree->topLevelItem(i), &items);
    return items;
}

QTreeWidgetItem *addCatalogNode(
    QTreeWidget *tree, QTreeWidgetItem *parent, const QString &key, const QJsonObject &object, const QString &path)
{
    // Constructing the item with a parent appends it there and passes ownership on.
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    if (!isCatalogLeaf(object)) {
        item->setText(0, key);
        // A branch can't be selected and gets no source id, which is how isLeaf tells it apart.
        item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Members that are not objects are skipped. The path grows by one key per level: keys
            // a, b and c nested in this order give the leaf path a/b/c.
            if (it.value().isObject())
                addCatalogNode(tree, item, it.key(), it.value().toObject(), path + QLatin1Char('/') + it.key());
        }
        return item;
    }

    const DatasourceInfo info = DatasourceInfo::fromLeaf(key, object, path);
    item->setText(0, info.displayText());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setData(0, SourceIdRole, info.sourceId);
    item->setData(0, NicknameRole, info.nickname);
    item->setData(0, CatalogPathRole, path);
    // Keeps the leaf's own JSON, so leafInfo and resetTiming can work later without the catalog.
    item->setData(0, LeafJsonRole, QJsonDocument(object).toJson(QJsonDocument::Compact));
    item->setToolTip(0, info.buildToolTip());
    return item;
}

void populate(QTreeWidget *tree, const QJsonObject &catalog)
{
    tree->clear();
    for (auto it = catalog.constBegin(); it != catalog.constEnd(); ++it) {
        if (it.value().isObject())
            addCatalogNode(tree, nullptr, it.key(), it.value().toObject(), it.key());
    }
    // QTreeWidget's own sort compares text, which puts AIA 1600 before AIA 171 and AIA 94 last.
    QList<QTreeWidgetItem *> top;
    // Takes index 0 each time because the remaining items move up; the tree gives up ownership
    // until addTopLevelItems.
    while (tree->topLevelItemCount() > 0)
        top.append(tree->takeTopLevelItem(0));
    sortByText(&top);
    tree->addTopLevelItems(top);
    // Opens the first two levels, which makes the third visible. It comes last because taking
    // items out of the tree loses their expanded state.
    tree->expandToDepth(1);
}

// Ids that are no longer in the tree are ignored, and without a match for currentId the current
// item is left alone. If several leaves share that id, the last one becomes current, while
// findSourceItem returns the first.
void restoreSelection(QTreeWidget *tree, const QSet<int> &checkedIds, int currentId)
{
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves) {
        const int sourceId = leaf->data(0, SourceIdRole).toInt();
        leaf->setCheckState(0, checkedIds.contains(sourceId) ? Qt::Checked : Qt::Unchecked);
        if (sourceId == currentId)
            tree->setCurrentItem(leaf);
    }
}

DatasourceInfo leafInfo(const QTreeWidgetItem *item)
{
    DatasourceInfo info;
    if (!isLeaf(item))
        return info;
    info.sourceId = item->data(0, SourceIdRole).toInt();
    info.nickname = item->data(0, NicknameRole).toString();
    info.path = item->data(0, CatalogPathRole).toString();
    // The key is not stored by itself; it is the last part of the path, c for a/b/c.
    info.key = info.path.section(QLatin1Char('/'), -1);
    info.leaf = leafJson(item);
    return info;
}

QList<DatasourceInfo> checkedLeaves(const QTreeWidget *tree)
{
    QList<DatasourceInfo> checked;
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves) {
        if (leaf->checkState(0) == Qt::Checked && leaf->data(0, SourceIdRole).toInt() >= 0)
            checked.append(leafInfo(leaf));
    }
    return checked;
}

QTreeWidgetItem *findSourceItem(const QTreeWidget *tree, int sourceId)
{
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves) {
        if (leaf->data(0, SourceIdRole).toInt() == sourceId)
            return leaf;
    }
    return nullptr;
}

// -1 stands for no tree, no current item or a branch.
int currentLeafId(const QTreeWidget *tree)
{
    const QTreeWidgetItem *current = tree ? tree->currentItem() : nullptr;
    return isLeaf(current) ? current->data(0, SourceIdRole).toInt() : -1;
}

QList<QTreeWidgetItem *> selectAiaBands(QTreeWidget *tree)
{
    // Every leaf, also one with an empty nickname: the shortcut replaces the whole selection.
    QList<QTreeWidgetItem *> checked;
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves) {
        const bool band = aiaBandNicknames().contains(leaf->data(0, NicknameRole).toString());
        leaf->setCheckState(0, band ? Qt::Checked : Qt::Unchecked);
        if (band)
            checked.append(leaf);
    }
    return checked;
}

// The tree emits itemChanged for each leaf whose state changes, here as in the other functions
// that set checks.
void uncheckAll(QTreeWidget *tree)
{
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves)
        leaf->setCheckState(0, Qt::Unchecked);
}

// The unique frame count doubles as the marker for an analysis: a stored 0 is valid and counts as
// analyzed, a role never set does not.
SourceTiming timing(const QTreeWidgetItem *item)
{
    SourceTiming values;
    if (!item || !item->data(0, UniqueFramesRole).isValid())
        return values;
    values.analyzed = true;
    values.uniqueFrames = item->data(0, UniqueFramesRole).toInt();
    values.medianSeconds = item->data(0, MedianSecondsRole).toInt();
    values.minSeconds = item->data(0, MinSecondsRole).toInt();
    values.maxSeconds = item->data(0, MaxSecondsRole).toInt();
    return values;
}

void setTiming(QTreeWidgetItem *item, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds)
{
    item->setData(0, UniqueFramesRole, uniqueFrames);
    item->setData(0, MedianSecondsRole, medianSeconds);
    item->setData(0, MinSecondsRole, minSeconds);
    item->setData(0, MaxSecondsRole, maxSeconds);
    item->setToolTip(0,
        toolTipWithCadenceLine(
            item->toolTip(0), cadenceToolTipLine(uniqueFrames, medianSeconds, minSeconds, maxSeconds)));
}

void resetTiming(QTreeWidget *tree)
{
    const QList<QTreeWidgetItem *> leaves = allLeaves(tree);
    for (QTreeWidgetItem *leaf : leaves) {
        // An invalid QVariant empties the role, after which timing() reports the leaf as not
        // analyzed.
        for (int role : { UniqueFramesRole, MedianSecondsRole, MinSecondsRole, MaxSecondsRole })
            leaf->setData(0, role, QVariant());
        const QJsonObject json = leafJson(leaf);
        // Builds the tip anew from the stored path and dates, which drops the cadence line that
        // setTiming put in. A missing date reads as an empty string.
        leaf->setToolTip(0,
            leafBuildToolTip(leaf->data(0, CatalogPathRole).toString(), json.value(QStringLiteral("start")).toString(),
                json.value(QStringLiteral("end")).toString()));
    }
}

} // namespace CatalogTree
