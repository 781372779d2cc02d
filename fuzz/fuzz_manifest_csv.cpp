// Arbitrary text as manifest.csv: line splitting, instants and the OK-row collection.
#include "FuzzSupport.h"

#include "roi/SessionManifest.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// The CSV form of fields that splitCsvLine must take apart again.
QString csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields) {
        // Only a comma or a quote calls for quoting; other fields are written as they are.
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))) {
            QString doubled = field;
            // Inner quotes are doubled before the outer pair is added, or the outer pair would be
            // doubled too: a"b becomes "a""b".
            doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
            quoted << QLatin1Char('"') + doubled + QLatin1Char('"');
        } else {
            quoted << field;
        }
    }
    return quoted.join(QLatin1Char(','));
}

// Checks one line two ways: without quotes, joining the fields must give the line back; with or
// without them, fields written by csvLine must split into the same fields.
void checkLine(const QString &line)
{
    const QStringList fields = Roi::splitCsvLine(line);
    FUZZ_CHECK(!fields.isEmpty(), line);
    if (!line.contains(QLatin1Char('"')))
        FUZZ_CHECK(fields.join(QLatin1Char(',')) == line, line);
    const QString again = csvLine(fields);
    // Fields are compared and not text, since the line may have quoted a field that csvLine leaves
    // bare.
    FUZZ_CHECK(Roi::splitCsvLine(again) == fields, line + QStringLiteral(" -> ") + again);

    // The whole line also serves as arbitrary date text. Refusing it is fine, but an accepted
    // instant must be in UTC.
    const QDateTime instant = Roi::parseUtc(line);
    FUZZ_CHECK(!instant.isValid() || instant.timeSpec() == Qt::UTC, line);
}

// Each value must be a finite number, and positive unless its key starts with "refPixel". Both
// reference keys must be present, though their values may be zero or negative.
void checkMetadata(const QJsonObject &metadata)
{
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        FUZZ_CHECK(it.value().isDouble() && std::isfinite(it.value().toDouble()), it.key());
        if (!it.key().startsWith(QLatin1String("refPixel")))
            FUZZ_CHECK(it.value().toDouble() > 0, it.key());
    }
    FUZZ_CHECK(
        metadata.contains(QStringLiteral("refPixelX")) && metadata.contains(QStringLiteral("refPixelY")), QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = ZelFuzz::bytes(data, size);
    // With an explicit size: the QByteArray overload stops at the first NUL, the stream does not.
    const QString text = QString::fromUtf8(content.constData(), content.size());
    // The pair comes first in the pattern so that "\r\n" counts as one break; otherwise each would
    // add an empty line and loosen the frame limit below.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &line : lines)
        checkLine(line);

    const QString path = QDir(ZelFuzz::scratchDirectory()).absoluteFilePath(QStringLiteral("manifest.csv"));
    ZelFuzz::writeFile(path, content);
    Roi::ManifestFrames frames;
    frames[-7].append(SessionFrame()); // must not survive the read
    QString error;
    const bool read = Roi::readManifest(path, &frames, &error);
    if (!read) {
        // A failed read must also clear the entry planted above and must give a reason.
        FUZZ_CHECK(frames.isEmpty() && !error.isEmpty(), error);
        return 0;
    }
    int total = 0;
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
        // A source without frames must have no entry at all, rather than an empty list.
        FUZZ_CHECK(!it.value().isEmpty(), QString::number(it.key()));
        for (const SessionFrame &frame : it.value()) {
            FUZZ_CHECK(!frame.actualUtc.isValid() || frame.actualUtc.timeSpec() == Qt::UTC, frame.file);
            checkMetadata(frame.metadata);
            ++total;
        }
    }
    // Every frame comes from a row of its own after the header.
    FUZZ_CHECK(total <= lines.size() - 1, QStringLiteral("%1 frames from %2 lines").arg(total).arg(lines.size()));
    return 0;
}
