#include "annotation/FrameAnnotator.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

const QColor boxFill(0, 0, 0, 165);

QString groupDigitText(const QString &digits)
{
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(' ');
        grouped += digits.at(i);
    }
    return grouped;
}

const QString &overlayFamily()
{
    // Looking the family up once keeps the font database out of the per-frame cost.
    static const QString family = QFontDatabase().families().contains(QStringLiteral("Segoe UI"))
        ? QStringLiteral("Segoe UI")
        : QStringLiteral("DejaVu Sans");
    return family;
}

// The box a bottom text takes at its corner, with the font it is written in.
struct BottomBox {
    QRect rect;
    QFont font;
};

BottomBox bottomBox(const QString &text, const QSize &image, const OverlayMetrics &m, bool alignRight)
{
    const int w = image.width();
    BottomBox box;
    box.font = fittedOverlayFont(text, w);
    const QFontMetrics metrics(box.font);
    const int boxWidth = std::min(metrics.horizontalAdvance(text) + 2 * m.padX, w - 2 * m.margin);
    if (boxWidth <= 0)
        return box; // an image too narrow for its own margins
    const int boxHeight = metrics.height() + 2 * m.padY;
    const int left = alignRight ? w - boxWidth - m.margin : m.margin;
    const int top = image.height() - metrics.height() - 2 * m.padY - m.margin;
    box.rect = QRect(left, top, boxWidth, boxHeight);
    return box;
}

// Fills the box and writes text into it; alignRight puts the text against the right edge.
void drawBottomBox(
    QPainter &painter, const QString &text, const BottomBox &box, const OverlayMetrics &m, bool alignRight)
{
    if (box.rect.isEmpty())
        return;
    painter.fillRect(box.rect, boxFill);
    painter.setFont(box.font);
    painter.setPen(Qt::white);
    painter.drawText(box.rect.adjusted(m.padX, m.padY, -m.padX, -m.padY),
        (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
}

// The box of the scale bar at the top right; empty on an image too narrow for its margins.
QRect scaleBarBox(const ScaleBarLength &bar, int imageWidth, const OverlayMetrics &m)
{
    const QFontMetrics metrics(overlayFont(m.scaleLabelSize));
    const int contentWidth = std::max(bar.pixels, metrics.horizontalAdvance(bar.label));
    const int boxWidth = std::min(contentWidth + 2 * m.padX, imageWidth - 2 * m.margin);
    if (boxWidth <= 0)
        return QRect();
    const int boxHeight = metrics.height() + 4 + m.tickHeight + 2 * m.padY;
    return QRect(imageWidth - boxWidth - m.margin, m.margin, boxWidth, boxHeight);
}

void drawScaleBar(QPainter &painter, const ScaleBarLength &bar, int imageWidth, const OverlayMetrics &m)
{
    const QFont font = overlayFont(m.scaleLabelSize);
    const QFontMetrics metrics(font);
    const QRect box = scaleBarBox(bar, imageWidth, m);
    if (box.isEmpty())
        return;

    painter.fillRect(box, boxFill);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(box.left() + m.padX, box.top() + m.padY, box.width() - 2 * m.padX, metrics.height()),
        Qt::AlignHCenter | Qt::AlignVCenter, bar.label);

    // QRect::right()/bottom() are the inclusive edges; the bar hugs the right side even under a wider label.
    const int y = box.bottom() - 2 - m.padY;
    const int x2 = box.right() - m.padX;
    const int x1 = x2 - bar.pixels;
    // An antialiased line of odd width on whole-pixel coordinates straddles two pixel rows and comes out as
    // two rows of half grey; on pixel centres it covers whole pixels and stays white.
    const double centre = scaleBarPixelOffset(m.barPenWidth);
    painter.setPen(QPen(Qt::white, m.barPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(x1 + centre, y + centre), QPointF(x2 + centre, y + centre));
    painter.drawLine(QPointF(x1 + centre, y - m.tickHeight + centre), QPointF(x1 + centre, y + 1 + centre));
    painter.drawLine(QPointF(x2 + centre, y - m.tickHeight + centre), QPointF(x2 + centre, y + 1 + centre));
}

} // namespace

double scaleBarPixelOffset(int penWidth)
{
    return penWidth % 2 == 1 ? 0.5 : 0.0;
}

QRect stackedLabelBox(const QRect &timestampBox, const QRect &labelBox, int gap)
{
    if (timestampBox.isEmpty() || labelBox.isEmpty())
        return labelBox;
    // Overlapping or closer than the gap: the label goes above, the timestamp keeps its corner.
    if (labelBox.left() - gap > timestampBox.right())
        return labelBox;
    return labelBox.translated(0, timestampBox.top() - gap - labelBox.bottom() - 1);
}

OverlayMetrics overlayMetrics(int imageWidth)
{
    OverlayMetrics m;
    m.margin = std::max(8, imageWidth / 80);
    m.padX = std::max(6, imageWidth / 120);
    m.padY = std::max(4, imageWidth / 220);
    m.baseTextSize = std::max(8, imageWidth / 55);
    m.scaleLabelSize = std::max(8, imageWidth / 65);
    m.tickHeight = std::max(5, imageWidth / 180);
    m.barPenWidth = std::max(1, imageWidth / 900);
    return m;
}

QFont overlayFont(int pixelSize)
{
    QFont font(overlayFamily());
    font.setWeight(QFont::Bold);
    font.setPixelSize(pixelSize);
    return font;
}

QFont fittedOverlayFont(const QString &text, int imageWidth)
{
    const OverlayMetrics m = overlayMetrics(imageWidth);
    QFont font = overlayFont(m.baseTextSize);
    const int available = std::max(1, imageWidth - 2 * (m.padX + m.margin));
    int size = m.baseTextSize;
    while (size > MIN_FITTED_TEXT_SIZE && QFontMetrics(font).horizontalAdvance(text) > available) {
        --size;
        font.setPixelSize(size);
    }
    return font;
}

QString overlayTimestampText(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

double niceScaleLength(double targetKm)
{
    if (!(targetKm > 0.0) || !std::isfinite(targetKm))
        return 0.0;
    const double base = std::pow(10.0, std::floor(std::log10(targetKm)));
    const double ratio = targetKm / base;
    if (ratio >= 5.0)
        return 5.0 * base;
    if (ratio >= 2.0)
        return 2.0 * base;
    return base;
}

ScaleBarLength scaleBarLength(int imageWidth, double kmPerPixel)
{
    ScaleBarLength bar;
    if (!(kmPerPixel > 0.0) || !std::isfinite(kmPerPixel))
        return bar;
    bar.kilometres = niceScaleLength(imageWidth * kmPerPixel * 0.2);
    if (bar.kilometres <= 0.0)
        return bar;
    // The nice length never exceeds a fifth of the width in kilometres, so this fits an int.
    bar.pixels = static_cast<int>(std::floor(bar.kilometres / kmPerPixel + 0.5));
    // Formatted from the double so even absurd scales cannot overflow an integer.
    bar.label = groupDigitText(QString::number(std::floor(bar.kilometres + 0.5), 'f', 0)) + QStringLiteral(" km");
    return bar;
}

QString groupDigits(qint64 value)
{
    const QString text = QString::number(value);
    if (value < 0)
        return QLatin1Char('-') + groupDigitText(text.mid(1));
    return groupDigitText(text);
}

void drawOverlays(QImage &image, const QDateTime &instant, const QString &label, bool drawTimestamp, bool drawLabel,
    bool drawScale, double kmPerPixel)
{
    if (image.isNull())
        return;
    QPainter painter(&image);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const OverlayMetrics m = overlayMetrics(image.width());

    const QString timestamp = overlayTimestampText(instant);
    BottomBox timestampBox;
    if (drawTimestamp && instant.isValid()) {
        timestampBox = bottomBox(timestamp, image.size(), m, false);
        drawBottomBox(painter, timestamp, timestampBox, m, false);
    }

    const QString trimmed = label.trimmed();
    if (drawLabel && !trimmed.isEmpty()) {
        BottomBox labelBox = bottomBox(trimmed, image.size(), m, true);
        // On a narrow frame the label would cover the time: it stacks above the timestamp instead.
        labelBox.rect = stackedLabelBox(timestampBox.rect, labelBox.rect, m.padY);
        drawBottomBox(painter, trimmed, labelBox, m, true);
    }

    if (drawScale) {
        const ScaleBarLength bar = scaleBarLength(image.width(), kmPerPixel);
        if (bar.kilometres > 0.0 && bar.pixels >= MIN_SCALE_BAR_PIXELS)
            drawScaleBar(painter, bar, image.width(), m);
    }
}

QVector<QRect> overlayBoxes(const QSize &image, const QDateTime &instant, const QString &label, bool drawTimestamp,
    bool drawLabel, bool drawScale, double kmPerPixel)
{
    // The same boxes drawOverlays fills, so that other marks can keep clear of them.
    QVector<QRect> boxes;
    if (image.isEmpty())
        return boxes;
    const OverlayMetrics m = overlayMetrics(image.width());
    QRect timestampBox;
    if (drawTimestamp && instant.isValid())
        timestampBox = bottomBox(overlayTimestampText(instant), image, m, false).rect;
    if (!timestampBox.isEmpty())
        boxes.append(timestampBox);
    const QString trimmed = label.trimmed();
    if (drawLabel && !trimmed.isEmpty()) {
        const QRect labelBox = stackedLabelBox(timestampBox, bottomBox(trimmed, image, m, true).rect, m.padY);
        if (!labelBox.isEmpty())
            boxes.append(labelBox);
    }
    if (drawScale) {
        const ScaleBarLength bar = scaleBarLength(image.width(), kmPerPixel);
        if (bar.kilometres > 0.0 && bar.pixels >= MIN_SCALE_BAR_PIXELS) {
            const QRect box = scaleBarBox(bar, image.width(), m);
            if (!box.isEmpty())
                boxes.append(box);
        }
    }
    return boxes;
}
