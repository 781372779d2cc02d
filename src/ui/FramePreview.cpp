/*
 * Works out the size and the texts shown with a preview frame, from its arguments alone.
 */
#include "ui/FramePreview.h"

#include <QtGlobal>

namespace {

QString utcText(const QDateTime &value)
{
    // Converts to UTC before formatting, so a local time is not printed under a UTC label.
    return value.toTimeSpec(Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QSize previewTargetSize(const QSize &contentsSize)
{
    // Never below 1 x 1: a width of 3 would otherwise give -1.
    return QSize(qMax(1, contentsSize.width() - 4), qMax(1, contentsSize.height() - 4));
}

QString previewDeltaText(qlonglong deltaSeconds)
{
    // QString::number brings its own minus sign; only the plus has to be added.
    return deltaSeconds >= 0 ? QStringLiteral("+%1").arg(deltaSeconds) : QString::number(deltaSeconds);
}

QString previewMetaText(
    const QString &sourceName, const QDateTime &requestedUtc, const QDateTime &actualUtc, qlonglong deltaSeconds)
{
    // One pass, so percent signs in a nickname are shown as they are.
    return QStringLiteral("Source: %1   |   Actual: %2 UTC\nRequested: %3 UTC   |   Delta: %4 s")
        .arg(sourceName, utcText(actualUtc), utcText(requestedUtc), previewDeltaText(deltaSeconds));
}
