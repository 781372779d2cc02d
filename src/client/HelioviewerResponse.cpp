/*
 * Interprets what curl and the service send back: the trailer on standard error and the JSON
 * answers. The functions are stateless, and they show missing or unusable input through an empty,
 * zero or invalid value or a false result, which the caller has to check. An HTTP transfer can
 * succeed and still carry a service error, so serviceError() is separate from the parsing.
 */
#include "client/HelioviewerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace HelioviewerApi {

// Splits standard error into the trailer fields and the remaining text. "curl: (22) failed", an
// empty line and "zel-answer 503 120" give status 503, retryAfter "120" and the text "curl: (22)
// failed". With several trailer lines the last one counts.
QByteArray takeCurlTrailer(const QByteArray &standardError, CurlTrailer *trailer)
{
    static const QByteArray marker("zel-answer ");
    *trailer = CurlTrailer();
    QByteArray rest;
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(marker)) {
            if (!line.trimmed().isEmpty())
                rest += line + '\n';
            continue;
        }
        const QByteArray fields = line.mid(marker.size()).trimmed();
        // Without a Retry-After header the trimmed line holds the status alone, so no space is
        // found and retryAfter stays empty.
        const int space = fields.indexOf(' ');
        bool ok = false;
        const int status = (space < 0 ? fields : fields.left(space)).toInt(&ok);
        trailer->found = true;
        // curl writes 000 when no HTTP response came; that and unreadable text become 0, meaning
        // no status.
        trailer->httpStatus = ok && status > 0 && status < 1000 ? status : 0;
        trailer->retryAfter = space < 0 ? QString() : QString::fromLatin1(fields.mid(space + 1)).trimmed();
    }
    // Drops the newline added after the last kept line; on an empty array it does nothing.
    rest.chop(1);
    return rest;
}

// On failure error is filled and object is left untouched; on success it is the other way round.
bool parseResponseObject(const QByteArray &body, QJsonObject *object, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("Invalid JSON: %1").arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("Invalid JSON: %1").arg(QStringLiteral("top level is not an object"));
        return false;
    }
    *object = document.object();
    return true;
}

// Reads epoch seconds given as numbers or as decimal strings and skips unusable entries, so the
// result can be shorter than the array. Order and duplicates are kept. [1700000000.7,
// "1700000001", 0, null] gives two instants, 1700000000 and 1700000001. A missing "frames" member
// gives an empty list.
QVector<QDateTime> frameTimes(const QJsonObject &response)
{
    QVector<QDateTime> frames;
    const QJsonArray array = response.value(QStringLiteral("frames")).toArray();
    frames.reserve(array.size());
    for (const QJsonValue &value : array) {
        qint64 seconds = 0;
        if (value.isDouble()) {
            const double number = std::trunc(value.toDouble());
            // Out-of-range doubles cannot be converted safely; they are no frame time anyway.
            if (!std::isfinite(number) || number < 1.0 || number > 9.0e15)
                continue;
            seconds = static_cast<qint64>(number);
        } else if (value.isString()) {
            bool ok = false;
            seconds = value.toString().toLongLong(&ok, 10);
            // The same bound as for numbers: beyond it the milliseconds of QDateTime wrap around.
            if (!ok || seconds > qint64(9.0e15))
                seconds = 0;
        } else {
            continue;
        }
        // Stops strings that were unreadable, zero or negative; numbers below 1 were dropped
        // above.
        if (seconds < 1)
            continue;
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        if (instant.isValid())
            frames.append(instant);
    }
    return frames;
}

// Searches depth first and stops at the first object with a numeric "sourceId". Arrays are not
// entered, and an id given as a string does not count.
bool catalogHasDatasource(const QJsonObject &catalog)
{
    // Bounded by the answer's own nesting; the catalog is a few levels deep.
    if (catalog.value(QStringLiteral("sourceId")).isDouble())
        return true;
    for (auto it = catalog.constBegin(); it != catalog.constEnd(); ++it) {
        if (it.value().isObject() && catalogHasDatasource(it.value().toObject()))
            return true;
    }
    return false;
}

// An empty result means no error. The presence of the member decides, so an "error" that is null
// or an object, and thus has no text, still yields the general message.
QString serviceError(const QJsonObject &response)
{
    if (!response.contains(QStringLiteral("error")))
        return QString();
    const QString text = response.value(QStringLiteral("error")).toVariant().toString().trimmed();
    return text.isEmpty() ? QStringLiteral("The service answered with an error.") : text;
}

// Going through a variant accepts the id as a number or as a numeric string; a missing or
// unreadable one gives 0.
qlonglong imageId(const QJsonObject &response)
{
    return response.value(QStringLiteral("id")).toVariant().toLongLong();
}

// Tries the fixed form "2024-01-02 03:04:05" first, then ISO with and without milliseconds. The
// result is in UTC, or invalid if no form fits.
QDateTime parseImageDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Helioviewer's own form; built from date and time so that no local-time rule can interfere.
    if (trimmed.size() == 19 && trimmed.at(10) == QLatin1Char(' ')) {
        const QDate date = QDate::fromString(trimmed.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(trimmed.mid(11), QStringLiteral("HH:mm:ss"));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    for (const Qt::DateFormat format : { Qt::ISODateWithMs, Qt::ISODate }) {
        // Text without a zone parses as local time and is refused here, then read again with "Z"
        // added. So 03:04:05 stays 03:04:05 UTC, while 03:04:05+01:00 becomes 02:04:05.
        const QDateTime parsed = QDateTime::fromString(trimmed, format);
        if (parsed.isValid() && parsed.timeSpec() != Qt::LocalTime)
            return parsed.toUTC();
        // No zone in the text: the service means UTC.
        const QDateTime utc = QDateTime::fromString(trimmed + QLatin1Char('Z'), format);
        if (utc.isValid())
            return utc.toUTC();
    }
    return QDateTime();
}

} // namespace HelioviewerApi
