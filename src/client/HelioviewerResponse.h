#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Pure readers of Helioviewer API answers.
namespace HelioviewerApi {

// What curl's write-out line (curlWriteOut) says about the transfer.
struct CurlTrailer {
    bool found = false; // curl wrote the line (a stand-in or a curl that died may not)
    int httpStatus = 0; // 0: no answer at all
    QString retryAfter; // the raw header value, empty when absent
};

// Splits curl's standard error into its own error lines (returned) and the write-out line (*trailer).
QByteArray takeCurlTrailer(const QByteArray &standardError, CurlTrailer *trailer);

// The top-level object of a JSON answer. On failure returns false and sets
// *error to the complete "Invalid JSON: %1" message.
bool parseResponseObject(const QByteArray &body, QJsonObject *object, QString *error);

// Frame instants of a getJPX answer, in answer order: numbers truncated toward
// zero, numeric strings parsed, other kinds and values below 1 skipped.
QVector<QDateTime> frameTimes(const QJsonObject &response);

// Whether a catalog answer holds at least one datasource: an object with a numeric "sourceId"
// somewhere in its tree (an error object or an empty tree holds none).
bool catalogHasDatasource(const QJsonObject &catalog);

// The service's error text of an answer ("error" member, as text), empty when there is none.
QString serviceError(const QJsonObject &response);

// "id" of a closest-image answer as a number or numeric string; 0 otherwise.
qlonglong imageId(const QJsonObject &response);

// An image "date": "yyyy-MM-dd HH:mm:ss" as UTC, else ISO 8601 (zoneless as
// UTC, zoned converted to UTC). Invalid when nothing matches.
QDateTime parseImageDate(const QString &text);

} // namespace HelioviewerApi
