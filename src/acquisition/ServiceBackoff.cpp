#include "acquisition/ServiceBackoff.h"

#include "client/RequestError.h"

#include <QRegularExpression>

#include <algorithm>

namespace ServiceBackoff {

bool isBusyAnswer(const RequestError &error)
{
    if (error.kind == RequestError::Kind::HttpStatus)
        return error.httpStatus == 429 || error.httpStatus == 502 || error.httpStatus == 503;
    // What the service sends an address over its request limit; a download has no JSON to miss.
    return error.kind == RequestError::Kind::EmptyAnswer && error.operation != RequestOperation::Download;
}

bool isBusyAnswer(const QString &operation, const QString &message)
{
    // curl -f reports the final status of a refused request on its error line.
    static const QRegularExpression busyStatus(QStringLiteral("returned error: (429|502|503)\\b"));
    if (busyStatus.match(message).hasMatch())
        return true;
    if (operation == QLatin1String("downloadImage"))
        return false;
    // The client's report of an empty answer to a JSON request.
    return message == QLatin1String("Empty answer where JSON was due.");
}

int delayMs(int consecutiveBusyAnswers, int initialMs, int maximumMs)
{
    qint64 delay = std::max(1, initialMs);
    for (int i = 1; i < consecutiveBusyAnswers && delay < maximumMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, std::max(1, maximumMs)));
}

} // namespace ServiceBackoff
