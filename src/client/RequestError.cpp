#include "client/RequestError.h"

#include <QLocale>

#include <algorithm>

namespace {

// Beyond a day no wait makes sense; the caller bounds it further.
constexpr qint64 longestRetryAfter = 24 * 3600;

} // namespace

QString RequestError::operationName(RequestOperation operation)
{
    switch (operation) {
    case RequestOperation::Catalog:
        return QStringLiteral("getDataSources");
    case RequestOperation::FrameIndex:
        return QStringLiteral("getJPX");
    case RequestOperation::Lookup:
        return QStringLiteral("getClosestImage");
    case RequestOperation::Download:
        return QStringLiteral("downloadImage");
    case RequestOperation::Events:
        return QStringLiteral("events");
    case RequestOperation::Original:
        return QStringLiteral("getJP2Image");
    case RequestOperation::None:
        break;
    }
    return QStringLiteral("curl");
}

RequestError::Kind RequestError::kindOfCurlExit(int exitCode, int httpStatus)
{
    switch (exitCode) {
    case 7: // could not connect
        return Kind::Refused;
    case 28: // operation timed out
        return Kind::Timeout;
    case 22: // -f and an HTTP status of 400 or above
        return Kind::HttpStatus;
    case 8: // weird server reply
    case 18: // the body ended before its announced length: the service answered, unusably
        return Kind::BadAnswer;
    case 5: // proxy not resolved
    case 6: // host not resolved
    case 16: // HTTP/2 framing
    case 47: // too many redirects
    case 52: // empty reply
    case 55: // send failed
    case 56: // receive failed
    case 92: // HTTP/2 stream
    case 95: // HTTP/3
        return Kind::Network;
    case 35: // handshake
    case 51: // peer certificate or fingerprint
    case 53:
    case 54: // crypto engine
    case 58: // local certificate
    case 59: // cipher
    case 60: // peer certificate not verified
    case 64:
    case 66:
    case 77: // CA bundle
    case 80: // shutdown
    case 82: // CRL
    case 83: // issuer
    case 90: // pinned key
    case 91: // certificate status
        return Kind::Tls;
    default:
        break;
    }
    // Anything else went wrong on this side, unless the service's own status says otherwise.
    return httpStatus >= 400 ? Kind::HttpStatus : Kind::Other;
}

int RequestError::parseRetryAfter(const QString &value, const QDateTime &nowUtc)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return -1;
    if (std::all_of(
            text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
        // Long digit strings do not fit a number; they only mean "a very long time".
        if (text.size() > 9)
            return int(longestRetryAfter);
        return int(std::min<qint64>(text.toLongLong(), longestRetryAfter));
    }
    // The HTTP date form, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
    QDateTime date = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return -1;
    date.setTimeSpec(Qt::UTC);
    const qint64 seconds = nowUtc.secsTo(date);
    return int(std::clamp<qint64>(seconds, 0, longestRetryAfter));
}
