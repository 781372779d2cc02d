/*
 * Decides from an image's header, its requested width and its metadata whether a rendering is
 * plausible, before any pixels are decoded. renderedImageProblem() holds the size rules and the
 * other two functions call it first. loadRendering() then decodes the image for use, while
 * storedFrameProblem() decodes it just to learn whether that works. Empty text means that no
 * problem was found, not that the file is known to decode.
 */
#include "acquisition/RenderedImageCheck.h"

#include "annotation/SolarScale.h"

#include <QImageReader>
#include <QJsonObject>
#include <QSize>

#include <algorithm>

QString renderedImageProblem(const QString &file, int requestedWidth, const QJsonObject &metadata)
{
    QImageReader reader(file);
    // The content decides the format, not the file name, so a JPEG saved as .png is recognised and
    // named in the message.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty())
        return QString();
    if (format != "png")
        return QStringLiteral("the file is %1 data, not a PNG").arg(QString::fromLatin1(format.toUpper()));
    const QSize size = reader.size();
    if (!size.isValid())
        return QString();

    // The tests below treat a native size that is not above 0 as unknown and skip the rules that
    // need it.
    const double nativeWidth = metadataNumber(metadata, QStringLiteral("width"));
    const double nativeHeight = metadataNumber(metadata, QStringLiteral("height"));
    if (requestedWidth > 0 && size.width() > requestedWidth)
        return QStringLiteral("rendering %1x%2 px is wider than the requested %3 px")
            .arg(size.width())
            .arg(size.height())
            .arg(requestedWidth);
    if (nativeWidth > 0 && nativeHeight > 0) {
        if (size.width() > nativeWidth || size.height() > nativeHeight)
            return QStringLiteral("rendering %1x%2 px is larger than the native %3x%4 px")
                .arg(size.width())
                .arg(size.height())
                .arg(nativeWidth)
                .arg(nativeHeight);
        // The service keeps the aspect ratio; a row or two of rounding is all a rendering may differ by.
        const double expectedHeight = size.width() * nativeHeight / nativeWidth;
        // For 512 px of a 4096x4096 native image the expected height is 512: 514 passes and 515 is
        // refused. A rendering that is too flat is caught further down, once it has less than half
        // the expected height.
        if (size.height() > expectedHeight + 2)
            return QStringLiteral("rendering %1x%2 px does not keep the native %3x%4 aspect ratio")
                .arg(size.width())
                .arg(size.height())
                .arg(nativeWidth)
                .arg(nativeHeight);
    } else if (requestedWidth > 0 && qint64(size.height()) > 4 * qint64(requestedWidth)) {
        // Without a native size the aspect ratio is unknown, so this is a loose bound: at 512 px
        // requested, heights up to 2048 pass.
        return QStringLiteral("rendering %1x%2 px is far taller than the requested width")
            .arg(size.width())
            .arg(size.height());
    }
    // A rendering a fraction of what was asked for (a 1 x 1 answer for 512 px) is no frame of the Sun:
    // the service renders the requested width, or the native width when that is smaller.
    if (requestedWidth > 0) {
        const double expectedWidth = nativeWidth > 0 ? std::min<double>(requestedWidth, nativeWidth) : requestedWidth;
        // An unknown native height leaves this at 0, so the height test below can never fail.
        const double expectedHeight
            = nativeWidth > 0 && nativeHeight > 0 ? expectedWidth * nativeHeight / nativeWidth : 0.0;
        // Doubling the real size sets the limit at half of the expected one. For an expected
        // 512x512, a 256 px side passes and 255 is refused.
        if (2.0 * size.width() < expectedWidth || 2.0 * size.height() < expectedHeight) {
            const QString asked = expectedHeight > 0
                ? QStringLiteral("the %1x%2 px asked for").arg(qRound(expectedWidth)).arg(qRound(expectedHeight))
                : QStringLiteral("the requested %1 px").arg(requestedWidth);
            return QStringLiteral("rendering %1x%2 px is far smaller than %3")
                .arg(size.width())
                .arg(size.height())
                .arg(asked);
        }
    }
    // Far beyond any rendering the service makes (its largest images are 4096 px, Zel asks for at most 8192).
    constexpr int largestSide = 16384;
    // When neither the requested width nor the native size is known, this is the only size limit
    // that applies.
    if (size.width() > largestSide || size.height() > largestSide)
        return QStringLiteral("rendering %1x%2 px is larger than any rendering (%3 px a side)")
            .arg(size.width())
            .arg(size.height())
            .arg(largestSide);
    return QString();
}

QImage loadRendering(const QString &file, int requestedWidth, const QJsonObject &metadata, QString *problem)
{
    const QString found = renderedImageProblem(file, requestedWidth, metadata);
    if (!found.isEmpty()) {
        if (problem)
            *problem = found;
        return QImage();
    }
    // A failed decode gives a null image too; since *problem is then untouched, callers can tell
    // it from a refusal.
    return QImage(file, "PNG");
}

QString storedFrameProblem(const QString &file, int requestedWidth, const QJsonObject &metadata)
{
    const QString problem = renderedImageProblem(file, requestedWidth, metadata);
    if (!problem.isEmpty())
        return problem;
    QImageReader reader(file, "PNG");
    // With the format fixed to PNG, a file whose format or size the header check could not read,
    // and therefore let pass, fails in read(). So does a file cut off after a good header.
    reader.setDecideFormatFromContent(false);
    if (reader.read().isNull())
        return QStringLiteral("it does not decode as a PNG (%1)").arg(reader.errorString());
    return QString();
}
