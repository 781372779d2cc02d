/*
 * Turns one leaf object of the catalog into a DatasourceInfo and formats its display text and
 * first tool tip. The free functions do the formatting from plain values, and the members pass
 * their own fields to them.
 */
#include "catalog/DatasourceInfo.h"

#include <QJsonValue>

DatasourceInfo DatasourceInfo::fromLeaf(const QString &key, const QJsonObject &leaf, const QString &path)
{
    DatasourceInfo info;
    info.key = key;
    info.leaf = leaf;
    info.path = path;
    // toInt gives 0 for anything that is not an integral number, as the tree has always shown it.
    info.sourceId = leaf.value(QStringLiteral("sourceId")).toInt();
    // An empty nickname string is kept here; leafDisplayText then shows the key in its place.
    const QJsonValue nickname = leaf.value(QStringLiteral("nickname"));
    info.nickname = nickname.isString() ? nickname.toString() : key;
    return info;
}

QString DatasourceInfo::startText() const
{
    return leaf.value(QStringLiteral("start")).toString();
}

QString DatasourceInfo::endText() const
{
    return leaf.value(QStringLiteral("end")).toString();
}

QString DatasourceInfo::displayText() const
{
    return leafDisplayText(key, nickname, sourceId);
}

QString DatasourceInfo::buildToolTip() const
{
    return leafBuildToolTip(path, startText(), endText());
}

bool isCatalogLeaf(const QJsonObject &object)
{
    // Only presence counts, so a sourceId of the wrong type still makes a leaf, and fromLeaf gives
    // it the number 0.
    return object.contains(QStringLiteral("sourceId"));
}

QString leafDisplayText(const QString &key, const QString &nickname, int sourceId)
{
    return QStringLiteral("%1   [sourceId %2]").arg(nickname.isEmpty() ? key : nickname, QString::number(sourceId));
}

QString leafBuildToolTip(const QString &path, const QString &startText, const QString &endText)
{
    // The "Cadence:" line has to stay last and keep its first word: toolTipWithCadenceLine cuts
    // the text from there on.
    return QStringLiteral("%1\nAvailable: %2 -> %3\nCadence: analyzed automatically for the selected UTC interval at "
                          "acquisition start.")
        .arg(path, startText, endText);
}
