#pragma once

#include <QString>

struct RequestError;

// How the engine treats a service that sheds load: HTTP 429, 502 or 503 (what proxies answer), or
// an empty answer where JSON was due (what the service sends an address over its request limit).
namespace ServiceBackoff {

constexpr int maximumRetries = 4; // busy answers of one request before it is recorded as failed

// True when a failed request's report says the service was busy rather than that the request failed.
bool isBusyAnswer(const RequestError &error);
// The same from the text report, for callers that still get the operation name and message only.
bool isBusyAnswer(const QString &operation, const QString &message);

// The wait before the next request after the n-th busy answer in a row (n >= 1): initialMs
// doubled each time, at most maximumMs.
int delayMs(int consecutiveBusyAnswers, int initialMs = 2000, int maximumMs = 60000);

} // namespace ServiceBackoff
