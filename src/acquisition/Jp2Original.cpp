/*
 * Decides whether a downloaded JPEG 2000 file belongs to a given frame by comparing the date in
 * its embedded header with the frame's time. The check runs in a chain: the file's boxes are
 * walked to the XML box, the XML is read for its FITS date fields, and the text found there
 * becomes a UTC instant. Each step reports failure through an optional error text, and the last
 * function returns that text, so an empty result means that every step passed.
 */
#include "acquisition/Jp2Original.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cstdlib>

namespace {

// Packs the four letters with the first in the highest byte, matching a type field read as
// big-endian: "ftyp" gives 0x66747970. The quint8 casts keep a negative char from spreading its
// sign bits over the other letters.
constexpr quint32 boxType(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 | quint32(quint8(name[2])) << 8
        | quint32(quint8(name[3]));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// An XML box holds the whole header; anything larger is no header.
constexpr qint64 xmlBoxLimit = 16 * 1024 * 1024;

// "2024-01-01T00:00:09.35Z", "2024/01/01 00:00:09", or a date alone to which time is added.
QDateTime fitsDateTime(QString date, const QString &time)
{
    date = date.trimmed();
    date.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Only a date without a clock part takes the separate time: "2024/01/01" with "00:00:09"
    // becomes "2024-01-01T00:00:09". With no time to add, it fails the pattern below and the
    // result is invalid.
    if (!date.contains(QLatin1Char('T')) && !date.contains(QLatin1Char(' ')) && !time.trimmed().isEmpty())
        date += QLatin1Char('T') + time.trimmed();
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?Z?$"));
    const QRegularExpressionMatch match = pattern.match(date);
    if (!match.hasMatch())
        return QDateTime();
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    // Padding before cutting to three digits scales the fraction: "35" becomes "35000", then "350"
    // ms; no fraction gives 0, and digits past the third are dropped.
    const int milliseconds = QString(match.captured(7) + QStringLiteral("000")).left(3).toInt();
    return QDateTime(day, clock, Qt::UTC).addMSecs(milliseconds);
}

} // namespace

QString jp2FileNameFor(const QString &pngFile)
{
    QString name = pngFile;
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".jp2");
}

bool readJp2XmlBox(QIODevice *device, QByteArray *xml, QString *error)
{
    // The explicit length is needed because the signature begins with zero bytes, which would
    // otherwise end the string at once.
    static const QByteArray signature("\x00\x00\x00\x0CjP  \r\n\x87\n", 12);
    if (device->read(12) != signature)
        return fail(error, QStringLiteral("not a JPEG 2000 file (no JP2 signature box)"));
    bool first = true;
    while (!device->atEnd()) {
        const qint64 start = device->pos();
        const QByteArray head = device->read(8);
        if (head.size() < 8)
            return fail(error, QStringLiteral("the JP2 file ends inside a box header"));
        quint64 length = qFromBigEndian<quint32>(head.constData());
        const quint32 type = qFromBigEndian<quint32>(head.constData() + 4);
        if (first && type != boxType("ftyp"))
            return fail(error, QStringLiteral("not a JPEG 2000 file (no file type box after the signature)"));
        first = false;
        qint64 headerSize = 8;
        // A 32-bit length of 1 means that the real length follows as 64 bits, making the header 16
        // bytes.
        if (length == 1) {
            const QByteArray extended = device->read(8);
            if (extended.size() < 8)
                return fail(error, QStringLiteral("the JP2 file ends inside a box header"));
            length = qFromBigEndian<quint64>(extended.constData());
            headerSize = 16;
        } else if (length == 0) {
            length = quint64(device->size() - start); // the last box runs to the end of the file
        }
        // The length counts the header too. Refusing smaller values guarantees that each pass
        // moves forward, and the upper bound, compared unsigned, keeps the later casts to qint64
        // from overflowing.
        if (length < quint64(headerSize) || length > quint64(device->size() - start))
            return fail(error, QStringLiteral("the JP2 file has a box longer than the file"));
        const qint64 contentSize = qint64(length) - headerSize;
        if (type == boxType("xml ")) {
            if (contentSize > xmlBoxLimit)
                return fail(error, QStringLiteral("the JP2 header box is implausibly large"));
            *xml = device->read(contentSize);
            if (xml->size() != contentSize)
                return fail(error, QStringLiteral("the JP2 header box is cut short"));
            return true;
        }
        if (!device->seek(start + qint64(length)))
            return fail(error, QStringLiteral("the JP2 file is cut short"));
    }
    return fail(error, QStringLiteral("the JP2 file holds no XML header box"));
}

QDateTime jp2ObservationTime(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    QStringList path;
    QString date;
    QString time;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            const bool inFits
                = path.size() == 2 && path.at(0) == QLatin1String("meta") && path.at(1) == QLatin1String("fits");
            // readElementText consumes the closing tag as well, so these branches skip the path
            // append; otherwise the path would keep a name that no end element removes. If a field
            // occurs twice, the last one counts.
            if (inFits && (name == QLatin1String("DATE-OBS") || name == QLatin1String("DATE_OBS"))) {
                date = reader.readElementText();
                continue;
            }
            if (inFits && (name == QLatin1String("TIME-OBS") || name == QLatin1String("TIME_OBS"))) {
                time = reader.readElementText();
                continue;
            }
            path.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    // An error also ends the loop, so it is tested before the date: XML broken after a readable
    // DATE-OBS is still refused.
    if (reader.hasError()) {
        fail(error,
            QStringLiteral("the JP2 header is no parsable XML (%1 at line %2)")
                .arg(reader.errorString())
                .arg(reader.lineNumber()));
        return QDateTime();
    }
    if (date.trimmed().isEmpty()) {
        fail(error, QStringLiteral("the JP2 header has no DATE-OBS"));
        return QDateTime();
    }
    const QDateTime observed = fitsDateTime(date, time);
    if (!observed.isValid())
        fail(error, QStringLiteral("the JP2 header's DATE-OBS \"%1\" is no date").arg(date.trimmed()));
    return observed;
}

QString jp2OriginalProblem(const QString &file, const QDateTime &frameUtc)
{
    QFile device(file);
    if (!QFileInfo(file).isFile() || !device.open(QIODevice::ReadOnly))
        return QStringLiteral("the JPEG 2000 original is missing");
    QByteArray xml;
    QString error;
    if (!readJp2XmlBox(&device, &xml, &error))
        return error;
    const QDateTime observed = jp2ObservationTime(xml, &error);
    if (!observed.isValid())
        return error;
    // The difference counts in both directions and the limit itself passes: a header at
    // 00:00:09.350 for a frame at 00:00:09 is 350 ms off and accepted, while 2001 ms is refused.
    if (!frameUtc.isValid() || std::llabs(frameUtc.msecsTo(observed)) > jp2DateSlackMs)
        return QStringLiteral("the JP2 header's DATE-OBS %1 is not the frame time %2")
            .arg(observed.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")),
                frameUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    return QString();
}
