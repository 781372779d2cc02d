#pragma once

#include "roi/SessionSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

class HelioviewerClient;

// Finds the rsun/width metadata the scale bar needs for a datasource: from its
// cache, from a stored frame, or by one closest-image request to Helioviewer.
// startLookup() answers through lookupFinished; scaleMetadataFor() and
// lookupScaleMetadata() wait in a local event loop until the answer, an error or the time-out.
class RoiScaleLookup : public QObject {
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIMEOUT_MS = 45000;

    explicit RoiScaleLookup(QObject *parent = nullptr);

    // The source's metadata, usable or not; fills source.scaleMetadata. sessionDirectory is read
    // for "startUtc" when no frame has an instant.
    QJsonObject scaleMetadataFor(SessionSource &source, const QString &sessionDirectory);

    // The same without waiting: lookupFinished follows from the event loop, never inside this call,
    // with the metadata (usable or not; a warning was logged when it is not). One lookup at a time.
    void startLookup(const SessionSource &source, const QString &sessionDirectory);
    // Drops the lookup in flight; no lookupFinished follows for it.
    void abortLookup();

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
    void lookupFinished(int sourceId, const QJsonObject &metadata);

private:
    // What the source already carries: its cache or a stored frame's metadata; empty when neither.
    static QJsonObject knownScaleMetadata(const SessionSource &source);

    HelioviewerClient *m_client = nullptr; // the request of startLookup while it runs
};
