/*
 * Builds the option list and the addresses for curl from plain values, with no state between
 * calls. The address builders differ only in path and query items and share requestUrl() for
 * assembly and encoding, while instants pass through queryInstantText(). The caller puts the
 * address after the options of curlBaseArguments().
 */
#include "client/HelioviewerRequest.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace HelioviewerApi {

QString queryInstantText(const QDateTime &instant)
{
    // An invalid instant becomes an empty value; the query item itself is still sent.
    if (!instant.isValid())
        return QString();
    // T and Z are quoted as literal text. 14:30:05.900 at +02:00 becomes 12:30:05Z, with the
    // fraction cut off and not rounded.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The doubled backslashes reach curl as \n, which curl expands itself. The leading one puts the
// line on its own even after unfinished output, for example "zel-answer 503 120".
QString curlWriteOut()
{
    // On standard error, as standard output may carry the answer itself.
    return QStringLiteral("%{stderr}\\nzel-answer %{http_code} %header{retry-after}\\n");
}

QStringList curlBaseArguments(
    bool insecure, int connectTimeoutSeconds, int maxTransferSeconds, const QString &caBundle, bool curlRetries)
{
    QStringList arguments;
    if (insecure)
        arguments << QStringLiteral("--insecure");
    // "-f" turns HTTP errors of 400 and above into a failing exit code instead of a saved error
    // page. "-sS" hides the progress meter but keeps error messages, and "-L" follows redirects.
    arguments << QStringLiteral("-f") << QStringLiteral("-sS") << QStringLiteral("-L");
    if (curlRetries)
        arguments << QStringLiteral("--retry") << QStringLiteral("2");
    arguments << QStringLiteral("--connect-timeout") << QString::number(connectTimeoutSeconds);
    // The bound applies to each attempt, so with two retries a request can take about three times
    // as long, plus the pauses.
    arguments << QStringLiteral("--max-time") << QString::number(maxTransferSeconds);
    if (!caBundle.isEmpty())
        arguments << QStringLiteral("--cacert") << caBundle;
    arguments << QStringLiteral("-w") << curlWriteOut();
    return arguments;
}

QString requestUrl(const QString &base, const QString &path, const QueryItems &items)
{
    // Plain concatenation: the paths here start with a slash, so a base that ends in one would
    // give two.
    QUrl url(base + path, QUrl::TolerantMode);
    if (!items.isEmpty()) {
        QUrlQuery query;
        for (const auto &item : items)
            query.addQueryItem(item.first, item.second);
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded);
}

QString dataSourcesUrl(const QString &base)
{
    return requestUrl(base, QStringLiteral("/getDataSources/"), {});
}

QString jpxUrl(
    const QString &base, int sourceId, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds)
{
    // A cadence of 0 or less is sent as 1 second.
    return requestUrl(base, QStringLiteral("/getJPX/"),
        {
            { QStringLiteral("startTime"), queryInstantText(startUtc) },
            { QStringLiteral("endTime"), queryInstantText(endUtc) },
            { QStringLiteral("sourceId"), QString::number(sourceId) },
            { QStringLiteral("linked"), QStringLiteral("true") },
            { QStringLiteral("jpip"), QStringLiteral("true") },
            { QStringLiteral("verbose"), QStringLiteral("true") },
            { QStringLiteral("cadence"), QString::number(std::max(1, cadenceSeconds)) },
        });
}

QString closestImageUrl(const QString &base, int sourceId, const QDateTime &requestedUtc)
{
    return requestUrl(base, QStringLiteral("/getClosestImage/"),
        {
            { QStringLiteral("date"), queryInstantText(requestedUtc) },
            { QStringLiteral("sourceId"), QString::number(sourceId) },
        });
}

QString downloadImageUrl(const QString &base, qlonglong imageId, int width)
{
    return requestUrl(base, QStringLiteral("/downloadImage/"),
        {
            { QStringLiteral("id"), QString::number(imageId) },
            { QStringLiteral("width"), QString::number(width) },
            { QStringLiteral("type"), QStringLiteral("png") },
        });
}

QString eventsUrl(const QString &base, const QDateTime &instantUtc, const QString &format)
{
    return requestUrl(base, QStringLiteral("/events/"),
        {
            { QStringLiteral("startTime"), queryInstantText(instantUtc) },
            { QStringLiteral("sources"), QStringLiteral("HEK") },
            { QStringLiteral("format"), format },
        });
}

QString jp2ImageUrl(const QString &base, qlonglong imageId)
{
    return requestUrl(base, QStringLiteral("/getJP2Image/"), { { QStringLiteral("id"), QString::number(imageId) } });
}

} // namespace HelioviewerApi
