/*
 * Builds a session folder on disk for tests: PNG frames, a session.json and a manifest.csv. Frames
 * are written to the folder at once, while source entries, record values and manifest rows collect
 * in memory until writeSessionJson, writeManifest or writeAll puts them into files. Entries or
 * rows added after such a call reach the disk only with the next one. Adding frames, source
 * entries and rows separately lets a test make them disagree, for example files without rows.
 */
#include "support/SessionFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QTextStream>

#include <algorithm>

SessionFixture::SessionFixture(const QString &directory)
    : m_directory(QDir(directory).absolutePath())
{
    QDir().mkpath(m_directory);
    m_record.insert(QStringLiteral("application"), QStringLiteral("Zel"));
    m_record.insert(QStringLiteral("formatVersion"), 1);
    m_record.insert(QStringLiteral("startUtc"), QStringLiteral("2024-01-01T00:00:00Z"));
    m_record.insert(QStringLiteral("endUtc"), QStringLiteral("2024-01-01T01:00:00Z"));
    m_record.insert(QStringLiteral("videoFps"), 25);
    m_record.insert(QStringLiteral("videoCrf"), 18);
    m_record.insert(QStringLiteral("sourceOverlay"), true);
    m_record.insert(QStringLiteral("scaleOverlay"), true);
}

// An absolute argument comes back unchanged, because absoluteFilePath joins only relative paths to
// the folder.
QString SessionFixture::filePath(const QString &relative) const
{
    return QDir(m_directory).absoluteFilePath(relative);
}

void SessionFixture::addSourceEntry(int sourceId, const QString &nickname, const QString &archiveName)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("sourceId"), sourceId);
    entry.insert(QStringLiteral("nickname"), nickname);
    entry.insert(QStringLiteral("path"), QString(QStringLiteral("SDO/AIA/") + nickname));
    entry.insert(QStringLiteral("archiveName"), archiveName);
    entry.insert(QStringLiteral("videoFile"), QString(archiveName + QStringLiteral(".mp4")));
    m_sources.append(entry);
}

// Takes any JSON value, even one that is not an object, so a test can place a malformed entry
// among the regular ones; order of calls is order in the array.
void SessionFixture::addRawSourceEntry(const QJsonValue &entry)
{
    m_sources.append(entry);
}

// Replaces an existing value, including the constructor's defaults. A value under "sources" does
// not survive, since writeSessionJson overwrites that key with the collected entries.
void SessionFixture::setRecordValue(const QString &key, const QJsonValue &value)
{
    m_record.insert(key, value);
}

void SessionFixture::removeRecordValue(const QString &key)
{
    m_record.remove(key);
}

QString SessionFixture::writeFrame(const QString &archiveName, int number, const QSize &size)
{
    // The number is zero-padded to six digits, so names sort in frame order: number 7 of archive
    // "a" gives "a/frame_000007.png".
    const QString relative = QStringLiteral("%1/frame_%2.png").arg(archiveName).arg(number, 6, 10, QLatin1Char('0'));
    QDir(m_directory).mkpath(archiveName);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Red grows with x and green with y, while blue depends on the frame number: frame 7 gets
        // 280 % 256 = 24. Blue repeats after 32 frames, so frames 0 and 32 of one size have equal
        // pixels.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(
                (x * 255) / std::max(1, size.width()), (y * 255) / std::max(1, size.height()), (number * 40) % 256);
    }
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawEllipse(QRectF(size.width() * 0.1, size.height() * 0.1, size.width() * 0.8, size.height() * 0.8));
    painter.end();
    image.save(filePath(relative), "PNG");
    return relative;
}

void SessionFixture::addManifestRow(const QMap<QString, QString> &fields)
{
    m_rows.append(fields);
}

void SessionFixture::addOkRow(
    int sourceId, const QString &nickname, const QString &file, const QDateTime &actualUtc, const QSize &sourceSize)
{
    // The Z in the format is literal text, so the time has to be converted to UTC first.
    const QString actual = actualUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    // The row count is read before this row is appended, so the first row gets RequestIndex 0 and
    // ImageId 1000. The count runs across all sources and does not restart for a second one. The
    // reference pixel is the image centre counted from 1: a width of 1024 gives 512.5.
    addManifestRow({
        { QStringLiteral("SourceId"), QString::number(sourceId) },
        { QStringLiteral("Source"), nickname },
        { QStringLiteral("RequestIndex"), QString::number(m_rows.size()) },
        { QStringLiteral("RequestedUTC"), actual },
        { QStringLiteral("ActualUTC"), actual },
        { QStringLiteral("DeltaSeconds"), QStringLiteral("0") },
        { QStringLiteral("ToleranceSeconds"), QStringLiteral("30") },
        { QStringLiteral("ImageId"), QString::number(1000 + m_rows.size()) },
        { QStringLiteral("File"), file },
        { QStringLiteral("VideoFrame"), QString() },
        { QStringLiteral("Status"), QStringLiteral("OK") },
        { QStringLiteral("Scale"), QStringLiteral("0.6") },
        { QStringLiteral("ScaleCorrection"), QStringLiteral("1") },
        { QStringLiteral("SourceWidth"), QString::number(sourceSize.width()) },
        { QStringLiteral("SourceHeight"), QString::number(sourceSize.height()) },
        { QStringLiteral("RSun"), QStringLiteral("1600.5") },
        { QStringLiteral("RefPixelX"), QString::number(sourceSize.width() / 2.0 + 0.5) },
        { QStringLiteral("RefPixelY"), QString::number(sourceSize.height() / 2.0 + 0.5) },
    });
}

void SessionFixture::addSourceWithFrames(int sourceId, const QString &nickname, const QString &archiveName, int count,
    const QSize &size, bool withManifestRows)
{
    addSourceEntry(sourceId, nickname, archiveName);
    // Creates the folder even when count is 0 and writeFrame never runs.
    QDir(m_directory).mkpath(archiveName);
    for (int i = 0; i < count; ++i) {
        const QString relative = writeFrame(archiveName, i, size);
        // Frames lie 60 s apart: 00:00:05, 00:01:05 and so on. With the default one-hour range,
        // index 59 falls at 00:59:05 and index 60 already lies past endUtc. The size given here
        // shapes only the PNG; the row keeps addOkRow's default source size.
        if (withManifestRows)
            addOkRow(sourceId, nickname, relative, firstInstant().addSecs(60 * i));
    }
}

void SessionFixture::writeSessionJson() const
{
    // Works on a copy, so the method stays const and can be called again after more changes.
    QJsonObject record = m_record;
    record.insert(QStringLiteral("sources"), m_sources);
    writeText(QStringLiteral("session.json"), QJsonDocument(record).toJson(QJsonDocument::Indented));
}

void SessionFixture::writeManifest() const
{
    static const QStringList quoted = { QStringLiteral("Source"), QStringLiteral("RequestedUTC"),
        QStringLiteral("ActualUTC"), QStringLiteral("File"), QStringLiteral("VideoFrame") };
    QString text = manifestColumns().join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const auto &row : m_rows) {
        QStringList fields;
        for (const QString &column : manifestColumns()) {
            // A column missing from the row becomes an empty cell, written as "" if quoted, and
            // keys that are not columns are dropped.
            const QString value = row.value(column);
            fields << (quoted.contains(column) ? csvQuote(value) : value);
        }
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    writeText(QStringLiteral("manifest.csv"), text.toUtf8());
}

void SessionFixture::writeAll() const
{
    writeManifest();
    writeSessionJson();
}

void SessionFixture::writeText(const QString &relative, const QByteArray &content) const
{
    QFile file(filePath(relative));
    // Opening a file does not create its parent folders, so they are made first.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// Sets the order of both the header and the cells of each row.
QStringList SessionFixture::manifestColumns()
{
    return QStringLiteral("SourceId,Source,RequestIndex,RequestedUTC,ActualUTC,DeltaSeconds,ToleranceSeconds,ImageId,"
                          "File,VideoFrame,Status,Scale,ScaleCorrection,SourceWidth,SourceHeight,RSun,RefPixelX,"
                          "RefPixelY")
        .split(QLatin1Char(','));
}

// Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
QString SessionFixture::csvQuote(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QDateTime SessionFixture::firstInstant()
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 5), Qt::UTC);
}
