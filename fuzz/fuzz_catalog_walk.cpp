// Arbitrary JSON as a Helioviewer catalog: the leaf walk, the tree built from it and the
// selection operations on that tree must agree with each other and never misbehave.
#include "FuzzSupport.h"

#include "catalog/CatalogWalk.h"
#include "catalog/DatasourceInfo.h"
#include "ui/CatalogTree.h"

#include <QJsonDocument>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// The widget is created on the first call, which must come after LLVMFuzzerInitialize has made the
// application. As it is shared, items left over from an earlier input would show up in the count
// check below.
QTreeWidget *sharedTree()
{
    // One tree for the whole run: building widgets per input would dominate the time.
    static QTreeWidget *tree = new QTreeWidget;
    return tree;
}

// Keeps the order of allItems, which the comparison by index with catalogLeaves depends on.
QList<QTreeWidgetItem *> leafItems(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> leaves;
    const QList<QTreeWidgetItem *> items = CatalogTree::allItems(tree);
    for (QTreeWidgetItem *item : items) {
        if (CatalogTree::isLeaf(item))
            leaves.append(item);
    }
    return leaves;
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::ensureGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(ZelFuzz::bytes(data, size));
    // Parse errors, empty input and top-level arrays all end here, as none of them yields an
    // object.
    if (!document.isObject())
        return 0;
    const QJsonObject catalog = document.object();

    const QList<DatasourceInfo> leaves = catalogLeaves(catalog);
    for (const DatasourceInfo &leaf : leaves) {
        FUZZ_CHECK(isCatalogLeaf(leaf.leaf), leaf.path);
        // A top-level leaf has its key as the path; a deeper one ends in a slash and the key, as
        // "b" does in "a/b".
        FUZZ_CHECK(leaf.path == leaf.key || leaf.path.endsWith(QLatin1Char('/') + leaf.key), leaf.path);
        FUZZ_CHECK(leaf.displayText().endsWith(QStringLiteral("   [sourceId %1]").arg(leaf.sourceId)), leaf.path);
        // The key stands in when the nickname is missing or is not a string.
        const QJsonValue nickname = leaf.leaf.value(QStringLiteral("nickname"));
        FUZZ_CHECK(leaf.nickname == (nickname.isString() ? nickname.toString() : leaf.key), leaf.path);
    }

    QTreeWidget *tree = sharedTree();
    CatalogTree::populate(tree, catalog);
    const QList<QTreeWidgetItem *> items = leafItems(tree);
    FUZZ_CHECK(
        items.size() == leaves.size(), QStringLiteral("%1 items, %2 leaves").arg(items.size()).arg(leaves.size()));
    QSet<int> everyOther;
    // Compared index by index, so the tree must hold the leaves in the order of the walk, not just
    // the same set.
    for (int i = 0; i < items.size(); ++i) {
        const DatasourceInfo info = CatalogTree::leafInfo(items.at(i));
        FUZZ_CHECK(info.sourceId == leaves.at(i).sourceId, info.path);
        FUZZ_CHECK(info.path == leaves.at(i).path, info.path + QStringLiteral(" vs ") + leaves.at(i).path);
        FUZZ_CHECK(info.nickname == leaves.at(i).nickname, info.path);
        FUZZ_CHECK(items.at(i)->text(0) == leaves.at(i).displayText(), info.path);
        FUZZ_CHECK(items.at(i)->checkState(0) == Qt::Unchecked, info.path);
        // Taking every second item leaves some ids out of the set. Ids may repeat, so an item at
        // an odd index can still share an id that was inserted.
        if (i % 2 == 0)
            everyOther.insert(info.sourceId);
    }

    // Selection: exactly the leaves whose id is in the set end up checked, in tree order.
    const int currentId = items.isEmpty() ? -1 : CatalogTree::leafInfo(items.constLast()).sourceId;
    CatalogTree::restoreSelection(tree, everyOther, currentId);
    int expectedChecked = 0;
    // Counted by id rather than as half the items, because of those repeated ids. A negative id
    // may be in the set but must not lead to a checked item.
    for (QTreeWidgetItem *item : items) {
        const int id = CatalogTree::leafInfo(item).sourceId;
        if (everyOther.contains(id) && id >= 0)
            ++expectedChecked;
    }
    const QList<DatasourceInfo> checked = CatalogTree::checkedLeaves(tree);
    FUZZ_CHECK(checked.size() == expectedChecked, QString::number(checked.size()));
    for (const DatasourceInfo &info : checked) {
        FUZZ_CHECK(everyOther.contains(info.sourceId) && info.sourceId >= 0, QString::number(info.sourceId));
        // With repeated ids the item found may be a different one, so the ids are compared and not
        // the items.
        QTreeWidgetItem *found = CatalogTree::findSourceItem(tree, info.sourceId);
        FUZZ_CHECK(found && CatalogTree::leafInfo(found).sourceId == info.sourceId, info.path);
    }
    // A negative id, including the -1 of an empty tree, sets no expectation for the current item.
    if (currentId >= 0)
        FUZZ_CHECK(CatalogTree::currentLeafId(tree) == currentId, QString::number(currentId));

    // The items checked by restoreSelection are still checked here, so this also demands that
    // those outside the AIA bands get cleared. How many bands end up checked is not tested.
    CatalogTree::selectAiaBands(tree);
    for (const DatasourceInfo &info : CatalogTree::checkedLeaves(tree))
        FUZZ_CHECK(info.nickname.startsWith(QStringLiteral("AIA ")), info.nickname);
    CatalogTree::uncheckAll(tree);
    FUZZ_CHECK(CatalogTree::checkedLeaves(tree).isEmpty(), QString());

    if (!items.isEmpty()) {
        CatalogTree::setTiming(items.constFirst(), 3, 60, 12, 120);
        const SourceTiming timing = CatalogTree::timing(items.constFirst());
        FUZZ_CHECK(timing.analyzed && timing.uniqueFrames == 3 && timing.medianSeconds == 60, QString());
        // After the reset the tool tip must equal one built afresh from the leaf, so no timing
        // text may linger in it.
        CatalogTree::resetTiming(tree);
        FUZZ_CHECK(!CatalogTree::timing(items.constFirst()).analyzed, QString());
        FUZZ_CHECK(items.constFirst()->toolTip(0) == CatalogTree::leafInfo(items.constFirst()).buildToolTip(),
            items.constFirst()->toolTip(0));
    }
    return 0;
}
