#pragma once

struct RequestError;

// How the engine treats a service that sheds load: HTTP 429, 502 or 503 (what proxies answer), or
// an empty answer where JSON was due (what the service sends an address over its request limit);
// and one that gives no answer at all (refused, timed out, cut off).
namespace ServiceBackoff {

// Busy answers without a Retry-After of one request before it is recorded as failed; a service that
// says when to come back, or does not answer, is waited for until the session's own limit instead.
constexpr int maximumRetries = 4;
// A server error (HTTP 500) of one request is asked this many times more before it is recorded.
constexpr int serverErrorRetries = 2;

// True when a failed request's report says the service was busy rather than that the request failed.
bool isBusyAnswer(const RequestError &error);

// True when the service gave no answer: nothing accepted the connection, nothing came in time, the
// connection broke, or a gateway in front of it says the service behind it did not answer (504, 408).
bool isUnanswered(const RequestError &error);

// The wait before the next request after the n-th busy answer in a row (n >= 1): initialMs
// doubled each time, at most maximumMs.
int delayMs(int consecutiveBusyAnswers, int initialMs = 2000, int maximumMs = 60000);

// The wait after a busy or unanswered request: the service's own Retry-After (seconds, -1 for none)
// when it gave one, never shorter than initialMs; otherwise delayMs.
int waitMs(int retryAfterSeconds, int consecutiveBusyAnswers, int initialMs = 2000, int maximumMs = 60000);

} // namespace ServiceBackoff
