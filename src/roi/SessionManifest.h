#pragma once

#include "roi/SessionFrame.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// Reading the manifest.csv an acquisition leaves in its session folder.
namespace Roi {

using ManifestColumns = QHash<QString, int>; // header name -> 0-based position
using ManifestFrames = QMap<int, QVector<SessionFrame>>; // sourceId -> OK rows in file order

// Splits one CSV line; "" inside quotes is one quote, quoted fields hold commas.
QStringList splitCsvLine(const QString &line);

// ISO 8601 with or without milliseconds, or "yyyy-MM-dd'T'HH:mm:ss'Z'"; UTC or invalid.
QDateTime parseUtc(const QString &text);

// The scale members of one row as an image metadata object.
QJsonObject manifestMetadata(const QStringList &fields, const ManifestColumns &columns);

// Collects the OK rows per sourceId. The file paths are kept as written.
bool readManifest(const QString &path, ManifestFrames *frames, QString *errorText = nullptr);

} // namespace Roi
