/*
 * Turns nested catalog JSON into sorted nodes one level at a time, or flattens it into a list of
 * datasources. The flattening recursion takes its children from the same sorting function, so
 * leaves come out depth first, in the display order of each level.
 */
#include "catalog/CatalogWalk.h"

#include <QJsonValue>

#include <algorithm>

namespace {

void collectLeaves(const QJsonObject &group, const QString &path, bool isRoot, QList<DatasourceInfo> *leaves)
{
    const QList<CatalogNode> children = catalogChildren(group, path, isRoot);
    for (const CatalogNode &child : children) {
        if (child.leaf)
            leaves->append(DatasourceInfo::fromLeaf(child.key, child.object, child.path));
        else
            collectLeaves(child.object, child.path, false, leaves);
    }
}

} // namespace

bool catalogTextLessThan(const QString &left, const QString &right)
{
    // QTreeWidgetItem::operator< compares string data with localeAwareCompare.
    return QString::localeAwareCompare(left, right) < 0;
}

QList<CatalogNode> catalogChildren(const QJsonObject &group, const QString &parentPath, bool isRoot)
{
    QList<CatalogNode> nodes;
    for (auto it = group.constBegin(); it != group.constEnd(); ++it) {
        // Strings, numbers, arrays and other non-object members get no node.
        if (!it.value().isObject())
            continue;
        CatalogNode node;
        node.key = it.key();
        node.object = it.value().toObject();
        // A root key "A" has the path "A"; its child "B" gets "A/B".
        node.path = isRoot ? node.key : parentPath + QLatin1Char('/') + node.key;
        node.leaf = isCatalogLeaf(node.object);
        node.displayText
            = node.leaf ? DatasourceInfo::fromLeaf(node.key, node.object, node.path).displayText() : node.key;
        nodes.append(node);
    }
    // Sorting is by shown text, not by key; nodes with equal texts keep the key order in which
    // QJsonObject iterates.
    std::stable_sort(nodes.begin(), nodes.end(),
        [](const CatalogNode &a, const CatalogNode &b) { return catalogTextLessThan(a.displayText, b.displayText); });
    return nodes;
}

QList<DatasourceInfo> catalogLeaves(const QJsonObject &catalog)
{
    QList<DatasourceInfo> leaves;
    collectLeaves(catalog, QString(), true, &leaves);
    return leaves;
}

// Only a top-level "error" key rejects the catalog, whatever its value; an empty object passes.
bool isUsableCatalog(const QJsonObject &catalog)
{
    return !catalog.contains(QStringLiteral("error"));
}
