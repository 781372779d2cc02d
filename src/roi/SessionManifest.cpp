#include "SessionManifest.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <qnumeric.h>

#include <utility>

namespace Roi {

namespace {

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
    QStringList fields;
    QString field;
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == QLatin1Char(',') && !inQuotes) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QDateTime parseUtc(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QDateTime();
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        // The literal Z means UTC; without this the instant would be read as local time.
        if (parsed.isValid())
            parsed.setTimeSpec(Qt::UTC);
    }
    if (!parsed.isValid())
        return QDateTime();
    return parsed.toTimeSpec(Qt::UTC);
}

QJsonObject manifestMetadata(const QStringList &fields, const ManifestColumns &columns)
{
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
    frames->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QTextStream in(&file);
    if (in.atEnd()) {
        if (errorText)
            *errorText = QStringLiteral("manifest.csv is empty.");
        return false;
    }

    ManifestColumns columns;
    const QStringList header = splitCsvLine(in.readLine());
    for (int i = 0; i < header.size(); ++i)
        columns.insert(header.at(i).trimmed(), i);

    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitCsvLine(line);
        if (fieldOf(fields, columns, QStringLiteral("Status")) != QLatin1String("OK"))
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
