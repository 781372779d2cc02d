#include "TimestampedFrame.h"

#include "FrameAnnotator.h"
#include "SolarScale.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool annotateFrame(const QImage &image, const QString &targetFile, const QDateTime &actualUtc, const QString &nickname,
    const QJsonObject &metadata, bool sourceOverlay, bool scaleOverlay, QString *error)
{
    if (image.isNull())
        return fail(error, QStringLiteral("cannot decode downloaded PNG"));
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    const double km = kmPerPixel(metadata, copy.width());
    drawOverlays(copy, actualUtc, nickname, true, sourceOverlay, scaleOverlay, km);
    const QFileInfo target(targetFile);
    if (!QDir().mkpath(target.absolutePath()))
        return fail(error, QStringLiteral("cannot create timestamped frame directory"));
    if (!copy.save(target.absoluteFilePath(), "PNG", -1))
        return fail(error, QStringLiteral("cannot save timestamped PNG"));
    return true;
}
