#pragma once

#include "acquisition/SelectedSource.h"
#include "catalog/DatasourceInfo.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The catalog as zel-cli uses it: the window's cache file and the leaves in tree order.

// True when the file holds a usable catalog (isUsableCatalog), the test the window applies at start-up.
bool readCatalogCache(const QString &path, QJsonObject *catalog);
// Rewrites the cache as indented JSON; the old cache stays whole when the write fails.
bool writeCatalogCache(const QString &path, const QJsonObject &catalog);

// "sourceId<TAB>nickname<TAB>catalog path"
QString sourceListLine(const DatasourceInfo &leaf);
// {"sourceId", "nickname", "path"} and, where the catalog gives them, "layeringOrder" and the
// availability "start" and "end" (UTC text "yyyy-MM-ddTHH:mm:ssZ"; text the catalog wrote otherwise
// is passed on as it is).
QJsonObject sourceListObject(const DatasourceInfo &leaf);
// The leaves as one indented JSON array, in tree order, ending in a newline.
QByteArray sourceListJson(const QList<DatasourceInfo> &leaves);

// Turns --source entries (sourceIds or exact nicknames) into the engine's records, in the
// catalog tree's order as the window lists checked leaves, each datasource once.
bool resolveSources(
    const QList<DatasourceInfo> &leaves, const QStringList &tokens, QList<SelectedSource> *sources, QString *error);
