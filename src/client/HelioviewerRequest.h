#pragma once

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Pure builders for the curl command lines and Helioviewer API addresses, kept
// free of settings and processes so that they can be checked as tables.
namespace HelioviewerApi {

using QueryItems = QVector<QPair<QString, QString>>;

// An instant as the API wants it: UTC, whole seconds, "yyyy-MM-ddTHH:mm:ssZ".
QString queryInstantText(const QDateTime &instant);

// What curl writes after each transfer, on standard error after its own lines: one line with the
// final HTTP status and the answer's Retry-After (see HelioviewerApi::takeCurlTrailer).
QString curlWriteOut();

// The options every request starts with; caBundle empty leaves out "--cacert". Without curlRetries
// curl asks once: a caller that waits out busy answers itself must see every one of them.
QStringList curlBaseArguments(
    bool insecure, int connectTimeoutSeconds, int maxTransferSeconds, const QString &caBundle, bool curlRetries = true);

// base + path + the query items in order, fully encoded; no "?" without items.
QString requestUrl(const QString &base, const QString &path, const QueryItems &items);

QString dataSourcesUrl(const QString &base);
QString jpxUrl(
    const QString &base, int sourceId, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds);
QString closestImageUrl(const QString &base, int sourceId, const QDateTime &requestedUtc);
QString downloadImageUrl(const QString &base, qlonglong imageId, int width);
// The events of the Heliophysics Event Knowledgebase active at one instant; format flat, tree or simpletree.
QString eventsUrl(const QString &base, const QDateTime &instantUtc, const QString &format);
// The JPEG 2000 file the renderings are made from, its FITS header inside.
QString jp2ImageUrl(const QString &base, qlonglong imageId);

} // namespace HelioviewerApi
