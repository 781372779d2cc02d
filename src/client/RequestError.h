#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

// The API operations a request can be, by the values HelioviewerClient::Operation gives them.
enum class RequestOperation {
    None = 0,
    Catalog = 1,
    FrameIndex = 2,
    Lookup = 3,
    Download = 4,
    Events = 5,
    Original = 6, // a JPEG 2000 original
};

// Why a request failed, as a value the engine can decide on without reading the message.
struct RequestError {
    enum class Kind {
        NotStarted, // the client was busy, curl is missing or could not be started
        Refused, // nothing accepted the connection (curl exit 7)
        Timeout, // no answer within curl's time limits (curl exit 28)
        Network, // the connection broke before an answer, or the host was not found
        Tls, // the secure connection could not be set up (certificate, handshake)
        HttpStatus, // the service answered with an HTTP status of 400 or above
        EmptyAnswer, // an empty body where JSON was due
        BadAnswer, // an answer that cannot be used (cut short, not JSON, no id, error object, empty download)
        TooLarge, // the answer passed its bound and the transfer was stopped
        Crashed, // curl died without finishing
        Canceled, // the caller stopped the request
        Other, // curl failed on this side (a write error, a malformed address, ...)
    };

    RequestOperation operation = RequestOperation::None;
    Kind kind = Kind::NotStarted;
    int httpStatus = 0; // the final HTTP status curl saw, 0 when there was no answer
    int retryAfterSeconds = -1; // the answer's Retry-After in seconds, -1 when it gave none
    QString message; // the text of the error line, as before

    // "getClosestImage" and the other names log lines use for an operation ("curl" for none).
    static QString operationName(RequestOperation operation);
    // The kind of a curl run that ended with a non-zero exit code, given the status it saw.
    static Kind kindOfCurlExit(int exitCode, int httpStatus);
    // Seconds to wait from a Retry-After value: delay seconds or an HTTP date; -1 when it is neither.
    static int parseRetryAfter(const QString &value, const QDateTime &nowUtc);
};

Q_DECLARE_METATYPE(RequestError)
Q_DECLARE_METATYPE(RequestError::Kind)
Q_DECLARE_METATYPE(RequestOperation)
