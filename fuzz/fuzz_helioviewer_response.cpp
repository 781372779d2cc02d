// Arbitrary bytes as the answer to getJPX and getClosestImage: the readers either refuse the
// body with the "Invalid JSON: %1" message or deliver values that are what the answer says.
#include "FuzzSupport.h"

#include "client/HelioviewerResponse.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

// What one "frames" element means: seconds since 1970 UTC, or 0 for an element that is no frame.
qint64 expectedSeconds(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Beyond this QDateTime cannot hold the instant; such an element is no frame time.
        return number >= 1.0 && number <= 9.0e15 ? qint64(number) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 seconds = value.toString().toLongLong(&ok, 10);
        return ok && seconds >= 1 && seconds <= qint64(9.0e15) ? seconds : 0;
    }
    return 0;
}

void checkDate(const QString &text)
{
    const QDateTime instant = HelioviewerApi::parseImageDate(text);
    if (!instant.isValid())
        return;
    FUZZ_CHECK(instant.timeSpec() == Qt::UTC, text);
    // Helioviewer's own form, all digits, is read as it stands. (Qt's field parser also takes a
    // sign inside a field, "12:+0:07"; harmless, the service never writes one.)
    static const QRegularExpression helioviewerForm(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    const QString trimmed = text.trimmed();
    if (helioviewerForm.match(trimmed).hasMatch())
        FUZZ_CHECK(instant.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) == trimmed, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = ZelFuzz::bytes(data, size);
    QJsonObject response;
    QString error;
    if (!HelioviewerApi::parseResponseObject(body, &response, &error)) {
        FUZZ_CHECK(error.startsWith(QLatin1String("Invalid JSON: ")) && error.size() > 14, error);
        checkDate(QString::fromUtf8(body));
        return 0;
    }
    FUZZ_CHECK(error.isEmpty(), error);

    // getJPX: every kept element, in order, and nothing else.
    const QVector<QDateTime> frames = HelioviewerApi::frameTimes(response);
    QVector<qint64> expected;
    const QJsonArray elements = response.value(QStringLiteral("frames")).toArray();
    for (const QJsonValue &value : elements) {
        const qint64 seconds = expectedSeconds(value);
        if (seconds > 0)
            expected.append(seconds);
    }
    FUZZ_CHECK(frames.size() == expected.size(),
        QStringLiteral("%1 frames, %2 expected").arg(frames.size()).arg(expected.size()));
    for (int i = 0; i < frames.size(); ++i) {
        FUZZ_CHECK(frames.at(i).isValid() && frames.at(i).timeSpec() == Qt::UTC, QString::number(i));
        FUZZ_CHECK(frames.at(i).toSecsSinceEpoch() == expected.at(i),
            QStringLiteral("%1 read as %2").arg(expected.at(i)).arg(frames.at(i).toSecsSinceEpoch()));
    }

    // getClosestImage: the id and the date.
    const qlonglong id = HelioviewerApi::imageId(response);
    const QJsonValue idValue = response.value(QStringLiteral("id"));
    if (!idValue.isDouble() && !idValue.isString())
        FUZZ_CHECK(id == 0, QString::number(id));
    if (idValue.isString()) {
        bool ok = false;
        const qlonglong parsed = idValue.toString().toLongLong(&ok);
        if (ok)
            FUZZ_CHECK(id == parsed, idValue.toString());
    }
    checkDate(response.value(QStringLiteral("date")).toString());
    return 0;
}
