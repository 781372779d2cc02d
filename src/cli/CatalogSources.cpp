/*
 * Reads and writes the catalog cache, prints catalog leaves as text or JSON, and turns the user's
 * source entries into the records an acquisition takes. resolveSources looks up each entry with
 * findLeaf, which works on positions in the leaf list, so the list must be in tree order for the
 * result to be in that order too. Failures come back as false, with a message where an error
 * pointer is passed.
 */
#include "cli/CatalogSources.h"

#include "catalog/CatalogWalk.h"

#include "app/SafeWrite.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

bool readCatalogCache(const QString &path, QJsonObject *catalog)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that is not valid JSON gives a null document and fails here as well, so *catalog is
    // written only on success.
    if (!document.isObject() || !isUsableCatalog(document.object()))
        return false;
    *catalog = document.object();
    return true;
}

bool writeCatalogCache(const QString &path, const QJsonObject &catalog)
{
    return writeFileAtomically(path, QJsonDocument(catalog).toJson(QJsonDocument::Indented));
}

QString sourceListLine(const DatasourceInfo &leaf)
{
    return QStringLiteral("%1\t%2\t%3").arg(QString::number(leaf.sourceId), leaf.nickname, leaf.path);
}

namespace {

// Helioviewer writes availability as "2010-06-02 00:05:33" in UTC; scripts get the form of every other instant.
QJsonValue availabilityValue(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return text;
    // Parsing the catalog's usual form yields local time. Setting the spec relabels it as UTC and
    // keeps the digits, where a conversion would shift them: "2010-06-02 00:05:33" becomes
    // "2010-06-02T00:05:33Z".
    time.setTimeSpec(Qt::UTC);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

QJsonObject sourceListObject(const DatasourceInfo &leaf)
{
    QJsonObject object;
    object.insert(QStringLiteral("sourceId"), leaf.sourceId);
    object.insert(QStringLiteral("nickname"), leaf.nickname);
    object.insert(QStringLiteral("path"), leaf.path);
    const QJsonValue layering = leaf.leaf.value(QStringLiteral("layeringOrder"));
    if (layering.isDouble())
        object.insert(QStringLiteral("layeringOrder"), layering);
    for (const QString &key : { QStringLiteral("start"), QStringLiteral("end") }) {
        const QJsonValue value = leaf.leaf.value(key);
        // A blank or non-string bound is left out of the object, so a reader must expect "start"
        // or "end" to be absent.
        if (value.isString() && !value.toString().trimmed().isEmpty())
            object.insert(key, availabilityValue(value.toString().trimmed()));
    }
    return object;
}

QByteArray sourceListJson(const QList<DatasourceInfo> &leaves)
{
    QJsonArray array;
    for (const DatasourceInfo &leaf : leaves)
        array.append(sourceListObject(leaf));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

namespace {

// The position in the tree of the leaf one --source entry names, or -1 with the reason.
int findLeaf(const QList<DatasourceInfo> &leaves, const QString &token, QString *error)
{
    bool numeric = false;
    const int sourceId = token.toInt(&numeric);
    // A number is tried as a sourceId first, and the first leaf in the list wins. If no leaf has
    // that id, the search goes on, so a nickname made of digits can still be found.
    if (numeric) {
        for (int i = 0; i < leaves.size(); ++i) {
            if (leaves.at(i).sourceId == sourceId)
                return i;
        }
    }

    int found = -1;
    QStringList ids;
    for (int i = 0; i < leaves.size(); ++i) {
        if (leaves.at(i).nickname != token)
            continue;
        const QString id = QString::number(leaves.at(i).sourceId);
        if (found < 0)
            found = i;
        // Only distinct ids count as ambiguous. The same datasource listed twice under one
        // nickname leaves a single id, and its first position is returned.
        if (!ids.contains(id))
            ids.append(id);
    }
    // Some nicknames are shared by several datasources: only a sourceId can tell them apart.
    if (ids.size() > 1) {
        *error = QStringLiteral("The nickname \"%1\" names several datasources (sourceIds %2); give the sourceId.")
                     .arg(token, ids.join(QStringLiteral(", ")));
        return -1;
    }
    if (found < 0)
        *error = QStringLiteral("No datasource with the sourceId or nickname \"%1\" in the catalog.").arg(token);
    return found;
}

} // namespace

bool resolveSources(
    const QList<DatasourceInfo> &leaves, const QStringList &tokens, QList<SelectedSource> *sources, QString *error)
{
    QList<int> positions;
    QSet<int> sourceIds;
    for (const QString &token : tokens) {
        const int position = findLeaf(leaves, token, error);
        if (position < 0)
            return false;
        // The window never hands a negative sourceId to the engine either.
        if (leaves.at(position).sourceId < 0) {
            *error = QStringLiteral("The datasource \"%1\" has no usable sourceId.").arg(token);
            return false;
        }
        // The engine keys its per-datasource records by sourceId: list each datasource once.
        if (sourceIds.contains(leaves.at(position).sourceId))
            continue;
        sourceIds.insert(leaves.at(position).sourceId);
        positions.append(position);
    }
    // Sorting the positions replaces the order of the entries by that of the tree: entries found
    // at positions 7 and 2 come out as 2, 7.
    std::sort(positions.begin(), positions.end());

    // Reached only when every entry was resolved, so a failure leaves the caller's list as it was.
    sources->clear();
    for (const int position : positions) {
        const DatasourceInfo &leaf = leaves.at(position);
        SelectedSource source;
        source.sourceId = leaf.sourceId;
        source.nickname = leaf.nickname;
        source.path = leaf.path;
        sources->append(source);
    }
    return true;
}
