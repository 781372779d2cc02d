#pragma once

#include "catalog/DatasourceInfo.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One member of a catalog group that becomes a tree node: its key, its object and its display text.
struct CatalogNode {
    QString key;
    QJsonObject object;
    QString path;
    QString displayText;
    bool leaf = false;
};

// The object members of a group in the order the tree shows them: sorted by display text with the
// tree's own comparison (locale-aware, stable for equal texts). The root has no path of its own.
QList<CatalogNode> catalogChildren(const QJsonObject &group, const QString &parentPath, bool isRoot);

// Every leaf of the catalog, depth-first, in the order of the sorted catalog tree.
QList<DatasourceInfo> catalogLeaves(const QJsonObject &catalog);

// A cached catalog worth showing: not the error object the service answers with ({"error": ...}).
bool isUsableCatalog(const QJsonObject &catalog);

// Orders two display texts as the catalog tree shows them: numbers inside the texts by their value
// ("AIA 94" before "AIA 131" before "AIA 1600"), the rest as the locale sorts words. Negative, 0 or positive.
int catalogTextCompare(const QString &left, const QString &right);
bool catalogTextLessThan(const QString &left, const QString &right);
