/*
 * Turns a session's manifest.csv back into rows and tells an interrupted write from real damage.
 * readManifestRows loads the whole file, strips what a crash left at its end, maps header names to
 * positions and then converts line after line. Damage at the end is tolerated and reported through
 * a flag, while damage before it fails the read. The CSV splitter and the time parser are free
 * functions without state, usable on their own.
 */
#include "acquisition/ManifestReader.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace {

using Columns = QHash<QString, int>;

// An absent column and a row too short for it both read as an empty string, so optional columns
// need no check by the caller.
QString field(const QStringList &fields, const Columns &columns, const QString &name)
{
    const int position = columns.value(name, -1);
    if (position < 0 || position >= fields.size())
        return QString();
    return fields.at(position);
}

// Returns false so that a caller can set the reason and leave in one statement; errorText may be
// null.
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

// Walks the line once with a single in-quotes flag. For 1,"a,""b""" the fields are 1 and a,"b":
// the comma inside the quotes is kept and each doubled quote adds one. The caller cuts the file
// into lines first, so a quoted field cannot span two lines.
QStringList splitCsvFields(const QString &line)
{
    QStringList fields;
    QString current;
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                // Steps over the second quote of the pair, which would otherwise end the quoted
                // part.
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == QLatin1Char(',') && !inQuotes) {
            fields << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field has no comma after it. An empty line therefore gives one empty field, and a
    // line ending in a comma gives an empty last one.
    fields << current;
    return fields;
}

QDateTime parseManifestUtc(const QString &text)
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
    // A time with an offset is converted, not relabelled: 2024-05-01T12:00:00+02:00 becomes
    // 10:00:00 UTC.
    return parsed.toTimeSpec(Qt::UTC);
}

bool readManifestRows(const QString &path, QVector<ManifestRow> *rows, QString *errorText, bool *cutLastLine)
{
    // Emptied before anything can fail, so rows of an earlier read never mix with these. After a
    // false return it may still hold the rows read before the bad line; the return value decides.
    rows->clear();
    if (cutLastLine)
        *cutLastLine = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(errorText, QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(path)));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(errorText, QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(path)));
    // A power loss can leave the end of the file as NUL bytes where the last rows were to be:
    // those rows never reached the disk and count as absent.
    int end = content.size();
    while (end > 0 && content.at(end - 1) == '\0')
        --end;
    // Remembered before the truncation, as the file on disk still has these bytes and must be
    // rewritten even if the text before them ends in a whole line.
    const bool nulTail = end < content.size();
    content.truncate(end);
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        return fail(errorText,
            QStringLiteral("line %1 of manifest.csv holds NUL bytes followed by more rows; the file was damaged.")
                .arg(content.left(nul).count('\n') + 1));
    // Text that ends in a line end splits into a last, empty element. "a\nb\n" gives a, b and an
    // empty string, so nothing was cut; "a\nb" gives a and b, and b is the cut row.
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // A process killed while writing leaves its last line without its line end: that row never
    // was written and counts as absent.
    const bool cut = nulTail || (!lines.isEmpty() && !lines.constLast().isEmpty());
    // Drops the empty element or the cut row, whichever it is. split returns at least one element
    // here, so there is one to remove.
    lines.removeLast();
    if (cut && cutLastLine)
        *cutLastLine = true;
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Reached for a file without content and also when the header itself was cut.
    if (lines.isEmpty())
        return fail(errorText, QStringLiteral("manifest.csv is empty."));

    Columns columns;
    const QStringList header = splitCsvFields(lines.constFirst());
    // Positions come from the header, so the order of columns is free; of two columns with the
    // same name the later one counts.
    for (int i = 0; i < header.size(); ++i)
        columns.insert(header.at(i).trimmed(), i);
    // Without these four no row could be accepted; a missing column of any other name just leaves
    // its values empty.
    for (const char *name : { "SourceId", "RequestIndex", "RequestedUTC", "Status" }) {
        if (!columns.contains(QLatin1String(name)))
            return fail(errorText, QStringLiteral("manifest.csv has no %1 column.").arg(QLatin1String(name)));
    }

    static const std::pair<const char *, const char *> metadataColumns[] = {
        { "Scale", "scale" },
        { "ScaleCorrection", "scaleCorrection" },
        { "SourceWidth", "width" },
        { "SourceHeight", "height" },
        { "RSun", "rsun" },
        { "RefPixelX", "refPixelX" },
        { "RefPixelY", "refPixelY" },
    };

    for (int lineIndex = 1; lineIndex < lines.size(); ++lineIndex) {
        const QString &line = lines.at(lineIndex);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitCsvFields(line);
        ManifestRow row;
        bool idOk = false;
        bool indexOk = false;
        row.sourceId = field(fields, columns, QStringLiteral("SourceId")).toInt(&idOk);
        row.requestIndex = field(fields, columns, QStringLiteral("RequestIndex")).toInt(&indexOk);
        row.requestedUtc = parseManifestUtc(field(fields, columns, QStringLiteral("RequestedUTC")));
        const QString statusWord = field(fields, columns, QStringLiteral("Status")).trimmed();
        row.status = manifestStatusFromText(statusWord);
        if (row.status == ManifestStatus::Unknown)
            row.unknownStatus = statusWord;
        if (!idOk || !indexOk || row.requestIndex < 0 || !row.requestedUtc.isValid()
            || row.status == ManifestStatus::None)
            return fail(errorText, QStringLiteral("line %1 of manifest.csv cannot be read.").arg(lineIndex + 1));
        row.nickname = field(fields, columns, QStringLiteral("Source"));
        row.actualUtc = parseManifestUtc(field(fields, columns, QStringLiteral("ActualUTC")));
        row.deltaSeconds = field(fields, columns, QStringLiteral("DeltaSeconds")).toLongLong();
        row.toleranceSeconds = field(fields, columns, QStringLiteral("ToleranceSeconds")).toInt();
        bool imageOk = false;
        row.imageId = field(fields, columns, QStringLiteral("ImageId")).toLongLong(&imageOk);
        // toLongLong gives 0 on failure, so an absent id is set to -1 to keep it apart from a
        // number that was read.
        if (!imageOk)
            row.imageId = -1;
        row.file = field(fields, columns, QStringLiteral("File"));
        row.videoFrame = field(fields, columns, QStringLiteral("VideoFrame"));
        // Manifests written before the originals were kept have no such column: none was kept.
        row.jp2File = field(fields, columns, QStringLiteral("Jp2File"));
        // The metadata columns go back as what they were written from: numbers as numbers.
        for (const auto &member : metadataColumns) {
            const QString text = field(fields, columns, QLatin1String(member.first));
            // An empty cell adds no key, so a reader of the metadata can tell an absent value from
            // 0.
            if (text.isEmpty())
                continue;
            bool numberOk = false;
            const double value = text.toDouble(&numberOk);
            if (numberOk)
                row.metadata.insert(QLatin1String(member.second), value);
            else
                row.metadata.insert(QLatin1String(member.second), text);
        }
        rows->append(row);
    }
    return true;
}
