/*
 * Turns manifest.csv into lists of frames keyed by sourceId. The header line becomes a
 * name-to-position map, and every later field is looked up by name through it, so the column order
 * is free. Rows with another status than OK or without a numeric SourceId are passed over
 * silently; file paths are not checked here.
 */
#include "roi/SessionManifest.h"

#include "acquisition/ManifestReader.h"
#include "acquisition/ManifestStatus.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <qnumeric.h>

#include <utility>

namespace Roi {

namespace {

// An unknown column and a row too short for it both give an empty string, which the number
// conversions in the callers then reject.
QString fieldOf(const QStringList &fields, const ManifestColumns &columns, const QString &name)
{
    const int position = columns.value(name, -1);
    if (position < 0 || position >= fields.size())
        return QString();
    return fields.at(position);
}

} // namespace

QStringList splitCsvLine(const QString &line)
{
    return splitCsvFields(line);
}

QDateTime parseUtc(const QString &text)
{
    return parseManifestUtc(text);
}

QJsonObject manifestMetadata(const QStringList &fields, const ManifestColumns &columns)
{
    // Members that must be positive are left out when missing or unusable: "0", "abc" and "inf"
    // all leave no "scale" entry.
    static const std::pair<const char *, const char *> positiveMembers[] = {
        { "Scale", "scale" },
        { "ScaleCorrection", "scaleCorrection" },
        { "SourceWidth", "width" },
        { "SourceHeight", "height" },
        { "RSun", "rsun" },
    };
    QJsonObject metadata;
    for (const auto &member : positiveMembers) {
        bool ok = false;
        const double value = fieldOf(fields, columns, QLatin1String(member.first)).toDouble(&ok);
        if (ok && value > 0 && qIsFinite(value))
            metadata.insert(QLatin1String(member.second), value);
    }
    // Zero and negative values are valid for the reference pixel, and both members are always
    // present: an unreadable field gives 0.0.
    static const std::pair<const char *, const char *> referenceMembers[] = {
        { "RefPixelX", "refPixelX" },
        { "RefPixelY", "refPixelY" },
    };
    for (const auto &member : referenceMembers) {
        bool ok = false;
        const double value = fieldOf(fields, columns, QLatin1String(member.first)).toDouble(&ok);
        metadata.insert(QLatin1String(member.second), ok && qIsFinite(value) ? value : 0.0);
    }
    return metadata;
}

bool readManifest(const QString &path, ManifestFrames *frames, QString *errorText)
{
    // Cleared before opening, so a failed read leaves an empty map and not earlier frames.
    frames->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QTextStream in(&file);
    // Only a file without content fails here; a header alone succeeds with no frames.
    if (in.atEnd()) {
        if (errorText)
            *errorText = QStringLiteral("manifest.csv is empty.");
        return false;
    }

    ManifestColumns columns;
    const QStringList header = splitCsvLine(in.readLine());
    // If a header name occurs twice, the later column wins.
    for (int i = 0; i < header.size(); ++i)
        columns.insert(header.at(i).trimmed(), i);

    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitCsvLine(line);
        if (manifestStatusFromText(fieldOf(fields, columns, QStringLiteral("Status"))) != ManifestStatus::Ok)
            continue;
        bool ok = false;
        const int sourceId = fieldOf(fields, columns, QStringLiteral("SourceId")).toInt(&ok);
        if (!ok)
            continue;
        SessionFrame frame;
        frame.file = fieldOf(fields, columns, QStringLiteral("File"));
        frame.actualUtc = parseUtc(fieldOf(fields, columns, QStringLiteral("ActualUTC")));
        frame.metadata = manifestMetadata(fields, columns);
        (*frames)[sourceId].append(frame);
    }
    return true;
}

} // namespace Roi
