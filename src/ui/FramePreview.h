#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

// The size a preview frame is scaled into: the label's contents less a 2-pixel margin on each side.
QSize previewTargetSize(const QSize &contentsSize);

// "+12", "+0", "-7".
QString previewDeltaText(qlonglong deltaSeconds);

// The two metadata lines under the preview.
QString previewMetaText(
    const QString &sourceName, const QDateTime &requestedUtc, const QDateTime &actualUtc, qlonglong deltaSeconds);
