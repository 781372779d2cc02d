#include "acquisition/ServiceBackoff.h"

#include "client/RequestError.h"

#include <algorithm>

namespace ServiceBackoff {

bool isBusyAnswer(const RequestError &error)
{
    if (error.kind == RequestError::Kind::HttpStatus)
        return error.httpStatus == 429 || error.httpStatus == 502 || error.httpStatus == 503;
    // What the service sends an address over its request limit; a download has no JSON to miss.
    return error.kind == RequestError::Kind::EmptyAnswer && error.operation != RequestOperation::Download;
}

bool isUnanswered(const RequestError &error)
{
    switch (error.kind) {
    case RequestError::Kind::Refused:
    case RequestError::Kind::Timeout:
    case RequestError::Kind::Network:
        return true;
    case RequestError::Kind::HttpStatus:
        return error.httpStatus == 504 || error.httpStatus == 408;
    default:
        return false;
    }
}

int delayMs(int consecutiveBusyAnswers, int initialMs, int maximumMs)
{
    qint64 delay = std::max(1, initialMs);
    for (int i = 1; i < consecutiveBusyAnswers && delay < maximumMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, std::max(1, maximumMs)));
}

int waitMs(int retryAfterSeconds, int consecutiveBusyAnswers, int initialMs, int maximumMs)
{
    if (retryAfterSeconds < 0)
        return delayMs(consecutiveBusyAnswers, initialMs, maximumMs);
    // The service's own word wins over the back-off, beyond its cap too; a day at most (the parser's bound).
    return int(std::max<qint64>(qint64(std::min(retryAfterSeconds, 86400)) * 1000, std::max(1, initialMs)));
}

} // namespace ServiceBackoff
