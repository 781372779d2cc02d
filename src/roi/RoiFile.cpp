/*
 * Converts the ROI set of a session between memory and rois.json. Reading is lenient: whatever is
 * missing or of the wrong type falls back to a default, and an element is dropped only when it is
 * no object or has no area. Writing takes two steps: roisDocument builds the JSON without touching
 * the disk, then writeRoisFile replaces the file or reports why it could not. A member added to
 * one direction has to be added to the other, or it is lost at the next save.
 */
#include "roi/RoiFile.h"

#include "app/SafeWrite.h"
#include "roi/SessionManifest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace Roi {

// An unreadable file, broken JSON and an empty set all return an empty list, so the caller cannot
// tell them apart from the result.
QVector<RoiDefinition> readRoisFile(const QString &path)
{
    QVector<RoiDefinition> rois;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rois;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return rois;
    // toArray gives an empty array when the member is missing or is no array, and the loop then
    // does nothing.
    const QJsonArray elements = document.object().value(QStringLiteral("rois")).toArray();
    for (const QJsonValue &value : elements) {
        if (!value.isObject())
            continue;
        const QJsonObject element = value.toObject();
        RoiDefinition roi;
        // An empty string is still a string and is kept as the name; the default applies when the
        // member is missing or of another type.
        const QJsonValue name = element.value(QStringLiteral("name"));
        // Only kept ROIs count, so dropped elements leave no gap in the default names.
        roi.name = name.isString() ? name.toString() : QStringLiteral("ROI %1").arg(rois.size() + 1);
        // Negative sizes are turned round before the area test: x 0.5 with width -0.2 becomes x
        // 0.3 with width 0.2 and is kept.
        roi.rect
            = QRectF(element.value(QStringLiteral("x")).toDouble(0), element.value(QStringLiteral("y")).toDouble(0),
                element.value(QStringLiteral("width")).toDouble(0), element.value(QStringLiteral("height")).toDouble(0))
                  .normalized();
        roi.enabled = element.value(QStringLiteral("enabled")).toBool(true);
        roi.rotation = element.value(QStringLiteral("rotation")).toInt(0);
        // Files from before tracking existed have neither member and keep their ROIs fixed.
        roi.followRotation = element.value(QStringLiteral("followRotation")).toBool(false);
        roi.referenceUtc = parseUtc(element.value(QStringLiteral("referenceUtc")).toString());
        // Absent (or a word this version does not know): the configured default law.
        RotationLaw law = kDefaultRotationLaw;
        // The field stays unset unless a law was parsed, so a ROI without one follows the
        // configured default even if that changes later.
        if (parseRotationLaw(element.value(QStringLiteral("rotationLaw")).toString(), &law))
            roi.rotationLaw = law;
        roi.eventId = element.value(QStringLiteral("eventId")).toString();
        // Area is the only test here; a rectangle reaching beyond 0 to 1 is kept, and
        // Roi::pixelRect clamps it to the frame.
        if (roi.rect.width() > 0 && roi.rect.height() > 0)
            rois.append(roi);
    }
    return rois;
}

// Members with no value (time, law, event id) are left out instead of written empty, which
// readRoisFile takes as unset.
QJsonObject roisDocument(const QVector<RoiDefinition> &rois, const QString &sessionName)
{
    QJsonArray elements;
    for (const RoiDefinition &roi : rois) {
        QJsonObject element;
        element.insert(QStringLiteral("name"), roi.name);
        element.insert(QStringLiteral("x"), roi.rect.x());
        element.insert(QStringLiteral("y"), roi.rect.y());
        element.insert(QStringLiteral("width"), roi.rect.width());
        element.insert(QStringLiteral("height"), roi.rect.height());
        element.insert(QStringLiteral("rotation"), roi.rotation);
        element.insert(QStringLiteral("enabled"), roi.enabled);
        element.insert(QStringLiteral("followRotation"), roi.followRotation);
        // Written in whole seconds, so a fraction of a second does not survive a save and reload.
        if (roi.referenceUtc.isValid())
            element.insert(QStringLiteral("referenceUtc"),
                roi.referenceUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
        if (roi.rotationLaw)
            element.insert(QStringLiteral("rotationLaw"), rotationLawKey(*roi.rotationLaw));
        if (!roi.eventId.isEmpty())
            element.insert(QStringLiteral("eventId"), roi.eventId);
        elements.append(element);
    }
    // readRoisFile looks at "rois" alone; the members around it do not influence loading.
    QJsonObject document;
    document.insert(QStringLiteral("application"), QStringLiteral("Zel"));
    document.insert(QStringLiteral("formatVersion"), 2);
    document.insert(QStringLiteral("coordinateSystem"), QStringLiteral("normalized-full-frame"));
    document.insert(QStringLiteral("session"), sessionName);
    document.insert(QStringLiteral("rois"), elements);
    return document;
}

bool writeRoisFile(const QString &path, const QJsonObject &document, QString *errorText)
{
    // QSaveFile writes through a link to its target, which may lie anywhere: only a file of the
    // session folder itself is ever replaced.
    if (QFileInfo(path).isSymLink()) {
        if (errorText)
            *errorText = QStringLiteral("rois.json in the session directory is a link; it was not overwritten.");
        return false;
    }
    // The text goes to a temporary file first. Returning before the commit lets the destructor
    // discard it, which leaves the old rois.json as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot create rois.json in the session directory.");
        return false;
    }
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // A short write, as on a full disk, stops the test before the commit, so a truncated document
    // never replaces the old one.
    if (file.write(text) != text.size() || !commitSaveFile(file)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot commit rois.json.");
        return false;
    }
    return true;
}

} // namespace Roi
