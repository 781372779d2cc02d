#pragma once

#include "roi/RoiDefinition.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// rois.json: the ROI set of a session, normalized to the full frame.
namespace Roi {

// The ROIs of a rois.json file; a missing or malformed file gives none, and
// elements without area are dropped.
QVector<RoiDefinition> readRoisFile(const QString &path);

// The document written for the given ROIs; sessionName is for information only.
QJsonObject roisDocument(const QVector<RoiDefinition> &rois, const QString &sessionName);

// Replaces the file atomically; the previous file stays intact on every failure.
bool writeRoisFile(const QString &path, const QJsonObject &document, QString *errorText = nullptr);

} // namespace Roi
