#pragma once

#include "roi/SessionSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Finds the rsun/width metadata the scale bar needs for a datasource: from its
// cache, from a stored frame, or by one closest-image request to Helioviewer
// that blocks in a local event loop until the answer, an error or the time-out.
class RoiScaleLookup : public QObject {
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIMEOUT_MS = 45000;

    explicit RoiScaleLookup(QObject *parent = nullptr);

    // The source's metadata, usable or not; fills source.scaleMetadata. sessionDirectory is read
    // for "startUtc" when no frame has an instant.
    QJsonObject scaleMetadataFor(SessionSource &source, const QString &sessionDirectory);

    // One request with a client of its own; the metadata received (empty when none) and, when it is
    // not usable, the reason in *errorText.
    QJsonObject lookupScaleMetadata(int sourceId, const QDateTime &instant, QString *errorText);

    // The first frame's actualUtc, else "startUtc" of the session's session.json; invalid when neither.
    static QDateTime lookupInstant(const SessionSource &source, const QString &sessionDirectory);

    // Tests shorten the wait; 0 restores the product's 45000 ms.
    static void setTimeoutForTesting(int milliseconds);
    static int timeoutMilliseconds();

signals:
    // A request is about to be made for the datasource of that nickname.
    void lookupStarted(const QString &nickname);
    void logMessage(const QString &text);
};
