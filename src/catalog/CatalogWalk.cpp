/*
 * Turns the nested JSON catalog into sorted tree nodes and into a flat list of its datasources.
 * Both come from catalogChildren, which reads and sorts one group, so the flat list follows the
 * order of the tree. collectLeaves goes down through the groups and extends the path level by
 * level; the text comparison below supplies the sort order.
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

// Walks both texts run by run, a run being all digits or all other characters; i and j stand at
// the start of a run in each round. The first pair of runs that differs decides.
int catalogTextCompare(const QString &left, const QString &right)
{
    // Runs of digits compare as numbers (94 before 131 before 1600), the text between them as the locale does.
    const auto runEnd = [](const QString &text, int from, bool digits) {
        while (from < text.size() && text.at(from).isDigit() == digits)
            ++from;
        return from;
    };
    int i = 0;
    int j = 0;
    while (i < left.size() && j < right.size()) {
        const bool leftDigits = left.at(i).isDigit();
        const bool rightDigits = right.at(j).isDigit();
        if (leftDigits && rightDigits) {
            const int leftEnd = runEnd(left, i, true);
            const int rightEnd = runEnd(right, j, true);
            int a = i;
            int b = j;
            // Stops before the last digit, so "000" is still compared as "0" and not as an empty
            // run.
            while (a + 1 < leftEnd && left.at(a) == QLatin1Char('0'))
                ++a;
            while (b + 1 < rightEnd && right.at(b) == QLatin1Char('0'))
                ++b;
            // Without leading zeros the longer number is the larger; of equal length the text decides.
            if (leftEnd - a != rightEnd - b)
                return leftEnd - a < rightEnd - b ? -1 : 1;
            const int digits = QStringView(left).mid(a, leftEnd - a).compare(QStringView(right).mid(b, rightEnd - b));
            if (digits != 0)
                return digits;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        const int leftEnd = runEnd(left, i, false);
        const int rightEnd = runEnd(right, j, false);
        if (leftDigits != rightDigits) {
            // A number sorts before a word at the same place, as "AIA 94" before "AIA A".
            return leftDigits ? -1 : 1;
        }
        const int words = QString::localeAwareCompare(left.mid(i, leftEnd - i), right.mid(j, rightEnd - j));
        if (words != 0)
            return words;
        i = leftEnd;
        j = rightEnd;
    }
    // One text is used up and the other goes on: "AIA 94" comes before "AIA 94 x".
    if (i < left.size() || j < right.size())
        return i < left.size() ? 1 : -1;
    // Equal by these rules ("007" and "7"): the plain text keeps the order total.
    return QString::localeAwareCompare(left, right);
}

bool catalogTextLessThan(const QString &left, const QString &right)
{
    return catalogTextCompare(left, right) < 0;
}

QList<CatalogNode> catalogChildren(const QJsonObject &group, const QString &parentPath, bool isRoot)
{
    QList<CatalogNode> nodes;
    // Members that are not objects, such as plain strings or numbers of a group, make no node.
    for (auto it = group.constBegin(); it != group.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        CatalogNode node;
        node.key = it.key();
        node.object = it.value().toObject();
        // Children of the root get their bare key, so a path has no leading slash: "SDO", then
        // "SDO/AIA".
        node.path = isRoot ? node.key : parentPath + QLatin1Char('/') + node.key;
        node.leaf = isCatalogLeaf(node.object);
        node.displayText
            = node.leaf ? DatasourceInfo::fromLeaf(node.key, node.object, node.path).displayText() : node.key;
        nodes.append(node);
    }
    // The display texts are built before sorting, so a comparison does not have to read the leaf
    // object again.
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

// The presence of the key decides, whatever its value.
bool isUsableCatalog(const QJsonObject &catalog)
{
    return !catalog.contains(QStringLiteral("error"));
}
