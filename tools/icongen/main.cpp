// Draws Zel's icons with QPainter and writes them as 8-bit RGBA PNGs.
// Usage: zel_icongen <output folder> [<contact sheet.png>]
// The optional contact sheet shows every icon on the window colour of the
// dark theme, at its own size and enlarged, for a look before committing.
// Every drawing works in a 100 x 100 space that is scaled to the image size,
// so the small toolbar icons and the large logo share one set of proportions.

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>
#include <QtMath>

#include <functional>

namespace {

// Round joins keep thick outlines from growing spikes at sharp corners. The width is in drawing
// units and scales with the image: 3 units become 1.44 pixels in a 48 pixel icon.
QPen pen(const QColor &colour, qreal width)
{
    QPen p(colour, width);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// Paints from back to front: halo, rays, disk, spots. The sizes are fractions of the radius, so
// one drawing serves both the icon and the logo. The painter keeps the last pen and brush set
// here, so callers set their own before they draw on.
void drawSun(QPainter &p, const QPointF &centre, qreal radius, bool withSpots)
{
    // Soft corona first, so rays and disk sit on a warm halo.
    QRadialGradient glow(centre, radius * 1.75);
    // The alpha falls from 150 to 0 at the rim of the ellipse, so the halo fades out without a
    // visible edge.
    glow.setColorAt(0.0, QColor(255, 200, 70, 150));
    glow.setColorAt(0.55, QColor(255, 160, 40, 70));
    glow.setColorAt(1.0, QColor(255, 140, 20, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius * 1.75, radius * 1.75);

    const int rays = 16;
    for (int i = 0; i < rays; ++i) {
        // The first ray points straight up, because y grows downwards and the angle starts at -90
        // degrees. The others follow every 22.5 degrees.
        const qreal angle = 2.0 * M_PI * i / rays - M_PI / 2.0;
        // Long and short rays alternate; the number of rays must stay even, or two long ones would
        // meet where the ring closes.
        const bool longRay = (i % 2) == 0;
        // The base lies a little inside the disk, which is painted later and covers it, so no gap
        // shows at the rim.
        const qreal inner = radius * 0.92;
        const qreal outer = radius * (longRay ? 1.62 : 1.38);
        // Half the base as an angle in radians. Neighbouring rays are 0.39 apart and take up 0.16
        // + 0.12 = 0.28 of that, so their bases do not touch.
        const qreal halfWidth = (longRay ? 0.16 : 0.12);
        const QPointF tip = centre + QPointF(qCos(angle), qSin(angle)) * outer;
        const QPointF left = centre + QPointF(qCos(angle - halfWidth), qSin(angle - halfWidth)) * inner;
        const QPointF right = centre + QPointF(qCos(angle + halfWidth), qSin(angle + halfWidth)) * inner;
        QLinearGradient rayFill(centre, tip);
        // The gradient starts at the sun's centre, but a long ray begins only at 0.92 / 1.62 =
        // 0.57 of the way, so stops below 0.5 would never be seen.
        rayFill.setColorAt(0.5, QColor(255, 196, 45));
        rayFill.setColorAt(1.0, QColor(255, 120, 20));
        p.setBrush(rayFill);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({ left, tip, right }));
    }

    // The bright point sits up and to the left, as if lit from there. The far rim is about 1.5
    // radii away from it, just beyond the gradient's 1.45, and so gets the darkest colour.
    QRadialGradient disk(centre - QPointF(radius * 0.35, radius * 0.35), radius * 1.45);
    disk.setColorAt(0.0, QColor(255, 250, 200));
    disk.setColorAt(0.35, QColor(255, 214, 70));
    disk.setColorAt(0.8, QColor(250, 150, 25));
    disk.setColorAt(1.0, QColor(225, 95, 15));
    p.setBrush(disk);
    p.setPen(pen(QColor(200, 85, 10), radius * 0.05));
    p.drawEllipse(centre, radius, radius);

    if (withSpots) {
        p.setPen(Qt::NoPen);
        // Partly transparent, so the shading of the disk shows through the spots.
        p.setBrush(QColor(170, 70, 10, 150));
        p.drawEllipse(centre + QPointF(radius * 0.30, radius * 0.18), radius * 0.09, radius * 0.07);
        p.drawEllipse(centre + QPointF(radius * 0.44, radius * 0.26), radius * 0.05, radius * 0.04);
        p.drawEllipse(centre + QPointF(-radius * 0.22, radius * 0.48), radius * 0.06, radius * 0.05);
    }
}

void drawIcon(QPainter &p)
{
    // The halo reaches 28 * 1.75 = 49 units from the centre, so a larger radius would soon be cut
    // off at the image edge.
    drawSun(p, QPointF(50, 50), 28, true);
}

void drawFileOpen(QPainter &p)
{
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(8, 24);
    back.quadTo(8, 18, 14, 18);
    back.lineTo(36, 18);
    back.lineTo(43, 26);
    back.lineTo(82, 26);
    back.quadTo(88, 26, 88, 32);
    back.lineTo(88, 84);
    back.lineTo(8, 84);
    back.closeSubpath();
    // Gradient coordinates are absolute, not relative to the shape. They repeat the top and bottom
    // of the folder and must move with it.
    QLinearGradient backFill(0, 18, 0, 84);
    backFill.setColorAt(0, QColor(222, 160, 50));
    backFill.setColorAt(1, QColor(180, 115, 25));
    p.setBrush(backFill);
    p.setPen(pen(QColor(120, 72, 10), 3));
    p.drawPath(back);

    // A sheet of paper inside.
    p.setBrush(QColor(245, 245, 240));
    p.setPen(pen(QColor(150, 150, 150), 2));
    // The sheet reaches down to 72, but the flap covers it from 44 on, so a strip of 12 units
    // stays visible.
    p.drawRect(QRectF(18, 32, 60, 40));

    // The open front flap, leaning forward.
    QPainterPath front;
    // The upper edge is shifted to the right of the lower one, which makes the flap lean; the
    // lower edge stays level with the back at 84.
    front.moveTo(22, 44);
    front.lineTo(96, 44);
    front.lineTo(84, 84);
    front.lineTo(6, 84);
    front.closeSubpath();
    QLinearGradient frontFill(0, 44, 0, 84);
    frontFill.setColorAt(0, QColor(255, 222, 110));
    frontFill.setColorAt(1, QColor(240, 170, 45));
    p.setBrush(frontFill);
    p.setPen(pen(QColor(120, 72, 10), 3));
    p.drawPath(front);
}

// Paints slanted light stripes and leaves the gaps untouched, so the caller has to fill the dark
// ground first.
void drawStripes(QPainter &p, const QRectF &band, qreal stripeWidth)
{
    p.save();
    // The stripes overshoot the band at both ends and the clip trims them. It must be undone by
    // restore(), or later drawing would be cut to the band as well.
    p.setClipRect(band);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 245));
    // A stripe leans right by the band's height, so the first starts one height further left to
    // fill the upper left corner. Stripe and gap are equally wide: for the clapper's body x runs
    // 1.5, 19.5, 37.5 and so on.
    for (qreal x = band.left() - band.height(); x < band.right() + band.height(); x += stripeWidth * 2) {
        p.drawPolygon(QPolygonF({ QPointF(x, band.bottom()), QPointF(x + stripeWidth, band.bottom()),
            QPointF(x + stripeWidth + band.height(), band.top()), QPointF(x + band.height(), band.top()) }));
    }
    p.restore();
}

void drawCiak(QPainter &p)
{
    const QColor board(32, 32, 36);
    const QPen rim = pen(QColor(210, 210, 215), 3);

    // Body with its stripe band and chalk lines.
    const QRectF body(10, 46, 80, 46);
    p.setPen(rim);
    p.setBrush(board);
    p.drawRoundedRect(body, 4, 4);
    const QRectF band(10, 46, 80, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(board);
    p.drawRect(band);
    // The inset of 1.5 is half the rim's pen width, so the stripes end where the rim begins.
    drawStripes(p, band.adjusted(1.5, 1.5, -1.5, -1.5), 9);
    p.setPen(rim);
    p.setBrush(Qt::NoBrush);
    // The rim is drawn again without a fill, because the band has covered the inner half of the
    // first one.
    p.drawRoundedRect(body, 4, 4);
    p.drawLine(QPointF(10, 59), QPointF(90, 59));
    p.setPen(pen(QColor(190, 190, 195), 2.5));
    p.drawLine(QPointF(18, 68), QPointF(58, 68));
    p.drawLine(QPointF(18, 76), QPointF(48, 76));
    p.drawLine(QPointF(18, 84), QPointF(58, 84));
    p.drawLine(QPointF(66, 64), QPointF(66, 88));

    // The clapper stick, raised around its hinge on the left.
    p.save();
    // Moving the origin to the hinge first makes the stick turn around its lower left corner. With
    // y pointing down, a negative angle lifts the far end, here by about 80 * sin(16) = 22 units.
    p.translate(11, 44);
    p.rotate(-16);
    const QRectF stick(0, -13, 80, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(board);
    p.drawRoundedRect(stick, 2, 2);
    drawStripes(p, stick.adjusted(1.5, 1.5, -1.5, -1.5), 9);
    p.setPen(rim);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(stick, 2, 2);
    p.restore();

    // Hinge pin.
    p.setPen(pen(QColor(120, 120, 125), 1.5));
    p.setBrush(QColor(200, 200, 205));
    // Drawn last and outside the rotation, so the pin covers the joint of stick and body.
    p.drawEllipse(QPointF(12, 45), 4, 4);
}

void drawVideo(QPainter &p)
{
    const QRectF strip(4, 18, 92, 64);
    QLinearGradient stripFill(0, strip.top(), 0, strip.bottom());
    stripFill.setColorAt(0, QColor(60, 60, 66));
    stripFill.setColorAt(1, QColor(28, 28, 32));
    p.setPen(pen(QColor(175, 175, 182), 2.5));
    p.setBrush(stripFill);
    p.drawRoundedRect(strip, 4, 4);

    // Perforations are real holes, so the window colour shows through.
    p.save();
    // Clear mode makes the covered pixels transparent whatever the brush colour is. It needs an
    // image with an alpha channel, and restore() must end it before the frames are painted.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 7; ++i) {
        // The last hole runs from 85.7 to 92.7 and so stays inside the strip, which ends at 96.
        const qreal x = 9.5 + i * 12.7;
        p.drawRoundedRect(QRectF(x, 21.5, 7, 8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(x, 70.5, 7, 8), 1.5, 1.5);
    }
    p.restore();

    // Three frames of a rising sun.
    for (int i = 0; i < 3; ++i) {
        // Frames of 25.3 with gaps of 4 fill the strip evenly: the third ends at 91.9, about as
        // far from the right end as the first is from the left.
        const QRectF frame(8 + i * 29.3, 33, 25.3, 34);
        QLinearGradient sky(0, frame.top(), 0, frame.bottom());
        sky.setColorAt(0, QColor(70, 140, 225));
        sky.setColorAt(1, QColor(25, 55, 120));
        p.setPen(Qt::NoPen);
        p.setBrush(sky);
        p.drawRect(frame);
        p.save();
        // In the first frame the sun's centre is 4 units above the lower edge and its radius is 7,
        // so the clip hides the lowest 3 units as a horizon would.
        p.setClipRect(frame);
        // Each frame lifts the sun by 8 units, to 63, 55 and 47.
        const QPointF centre(frame.center().x(), frame.bottom() - 4 - i * 8);
        QRadialGradient sun(centre - QPointF(2, 2), 9);
        sun.setColorAt(0, QColor(255, 245, 170));
        sun.setColorAt(1, QColor(250, 150, 30));
        p.setBrush(sun);
        p.drawEllipse(centre, 7, 7);
        p.restore();
    }
}

QPolygonF octagon(const QPointF &centre, qreal radius)
{
    QPolygonF shape;
    for (int i = 0; i < 8; ++i) {
        // The start at 22.5 degrees puts flat sides at the top, bottom, left and right; starting
        // at 0 would stand the shape on a corner. The radius reaches to the corners, and the sides
        // lie at about 0.92 of it.
        const qreal angle = M_PI / 8.0 + i * M_PI / 4.0;
        shape << centre + QPointF(qCos(angle), qSin(angle)) * radius;
    }
    return shape;
}

void drawStop(QPainter &p)
{
    const QPointF centre(50, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 245));
    // The larger light octagon goes first; the red one covers all but a rim of about 5.5 units.
    p.drawPolygon(octagon(centre, 46));
    QLinearGradient red(0, 8, 0, 92);
    red.setColorAt(0, QColor(240, 70, 60));
    red.setColorAt(1, QColor(175, 20, 20));
    p.setBrush(red);
    p.drawPolygon(octagon(centre, 40));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(32, 32, 36, 36), 4, 4);
}

void drawOut(QPainter &p)
{
    // Door frame, with the dark opening behind the door.
    p.setPen(pen(QColor(190, 190, 196), 4));
    p.setBrush(QColor(20, 20, 24));
    p.drawRect(QRectF(14, 8, 44, 84));

    // The door swung open towards the viewer.
    QPolygonF door({ QPointF(14, 8), QPointF(40, 16), QPointF(40, 96), QPointF(14, 92) });
    QLinearGradient wood(14, 0, 40, 0);
    wood.setColorAt(0, QColor(150, 90, 40));
    wood.setColorAt(1, QColor(205, 135, 70));
    p.setPen(pen(QColor(95, 55, 20), 3));
    p.setBrush(wood);
    p.drawPolygon(door);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 215, 90));
    p.drawEllipse(QPointF(34, 55), 3, 3.5);

    // Arrow leaving through the door.
    QPolygonF arrow({ QPointF(44, 42), QPointF(70, 42), QPointF(70, 28), QPointF(96, 50), QPointF(70, 72),
        QPointF(70, 58), QPointF(44, 58) });
    QLinearGradient green(0, 28, 0, 72);
    green.setColorAt(0, QColor(110, 225, 120));
    green.setColorAt(1, QColor(35, 150, 60));
    p.setPen(pen(QColor(15, 70, 25), 3));
    p.setBrush(green);
    p.drawPolygon(arrow);
}

void drawHelp(QPainter &p)
{
    QRadialGradient blue(QPointF(38, 34), 62);
    blue.setColorAt(0, QColor(110, 180, 255));
    blue.setColorAt(1, QColor(25, 85, 195));
    p.setPen(pen(QColor(230, 240, 255), 4));
    p.setBrush(blue);
    p.drawEllipse(QPointF(50, 50), 44, 44);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // A pixel size does not depend on the screen resolution, and under the painter's scale it
    // counts in drawing units.
    font.setPixelSize(64);
    QPainterPath mark;
    mark.addText(0, 0, font, QStringLiteral("?"));
    const QRectF bounds = mark.boundingRect();
    // The outline of the glyph itself is centred, not its text box, so the mark stays in the
    // middle even if another font has to stand in.
    mark.translate(50 - bounds.center().x(), 50 - bounds.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(mark);
}

void drawLicense(QPainter &p)
{
    // Page with a folded corner.
    QPainterPath page;
    page.moveTo(16, 6);
    page.lineTo(66, 6);
    page.lineTo(84, 24);
    page.lineTo(84, 94);
    page.lineTo(16, 94);
    page.closeSubpath();
    QLinearGradient paper(0, 6, 0, 94);
    paper.setColorAt(0, QColor(252, 252, 248));
    paper.setColorAt(1, QColor(222, 222, 215));
    p.setPen(pen(QColor(110, 110, 115), 3));
    p.setBrush(paper);
    p.drawPath(page);
    p.setBrush(QColor(190, 190, 185));
    // Fills exactly the corner that the page outline cuts off, so the two must change together.
    p.drawPolygon(QPolygonF({ QPointF(66, 6), QPointF(66, 24), QPointF(84, 24) }));

    // Lines of text.
    p.setPen(pen(QColor(120, 120, 128), 4));
    p.drawLine(QPointF(26, 22), QPointF(56, 22));
    // The last line ends at 50 instead of 74 to leave room for the seal, whose upper edge is at
    // about 63 while this line is at 66.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(26, 36 + i * 10), QPointF(i == 3 ? 50 : 74, 36 + i * 10));

    // Seal with ribbons.
    const QPointF seal(64, 76);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 30, 35));
    // The ribbons come before the gold star, which hides their upper ends.
    p.drawPolygon(QPolygonF({ seal + QPointF(-8, 2), seal + QPointF(-14, 24), seal + QPointF(-8, 20),
        seal + QPointF(-3, 26), seal + QPointF(0, 4) }));
    p.drawPolygon(QPolygonF({ seal + QPointF(8, 2), seal + QPointF(14, 24), seal + QPointF(8, 20),
        seal + QPointF(3, 26), seal + QPointF(0, 4) }));
    QRadialGradient gold(seal - QPointF(4, 4), 16);
    gold.setColorAt(0, QColor(255, 235, 130));
    gold.setColorAt(1, QColor(210, 140, 20));
    p.setPen(pen(QColor(150, 95, 10), 2));
    p.setBrush(gold);
    QPolygonF star;
    // Points every 15 degrees alternate between two radii, which gives a seal with 12 teeth.
    for (int i = 0; i < 24; ++i) {
        const qreal angle = i * M_PI / 12.0;
        const qreal r = (i % 2) ? 10.5 : 13;
        star << seal + QPointF(qCos(angle), qSin(angle)) * r;
    }
    p.drawPolygon(star);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(seal, 7, 7);
}

void drawClock(QPainter &p)
{
    const QPointF centre(50, 50);
    QLinearGradient metal(0, 4, 0, 96);
    metal.setColorAt(0, QColor(130, 170, 230));
    metal.setColorAt(1, QColor(35, 70, 140));
    p.setPen(pen(QColor(20, 40, 90), 2));
    p.setBrush(metal);
    p.drawEllipse(centre, 46, 46);
    QRadialGradient face(centre - QPointF(10, 10), 50);
    face.setColorAt(0, QColor(255, 255, 255));
    face.setColorAt(1, QColor(225, 228, 235));
    p.setBrush(face);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 38, 38);

    for (int i = 0; i < 12; ++i) {
        const qreal angle = i * M_PI / 6.0;
        // Angles run clockwise from twelve, hence sine for x and minus cosine for y: i = 0 gives
        // (0, -1) and i = 3 gives (1, 0), three o'clock.
        const QPointF dir(qSin(angle), -qCos(angle));
        const bool quarter = (i % 3) == 0;
        p.setPen(pen(QColor(40, 40, 50), quarter ? 5 : 3));
        // All marks end at 33, inside the face of radius 38; the quarter marks are longer towards
        // the centre.
        p.drawLine(centre + dir * (quarter ? 26 : 29), centre + dir * 33);
    }

    // Ten past ten, the watchmaker's smile.
    const auto hand = [&](qreal hours, qreal length, qreal width, const QColor &colour) {
        // The position is given in hours even for the other hands, at 30 degrees each. Every hand
        // also gets a tail of 5 units behind the centre.
        const qreal angle = hours * M_PI / 6.0;
        p.setPen(pen(colour, width));
        p.drawLine(
            centre - QPointF(qSin(angle), -qCos(angle)) * 5, centre + QPointF(qSin(angle), -qCos(angle)) * length);
    };
    // The hour hand stands a sixth of the way from ten to eleven, at 305 degrees, while ten
    // minutes put the minute hand on the 2.
    hand(10 + 10.0 / 60.0, 18, 6, QColor(30, 30, 40));
    hand(2, 27, 4, QColor(30, 30, 40));
    hand(7, 30, 2, QColor(215, 40, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 40, 40));
    // The cap comes last to hide where the hands cross.
    p.drawEllipse(centre, 4, 4);
}

void drawFinishFlag(QPainter &p)
{
    // Pole with a ball on top.
    QLinearGradient steel(12, 0, 22, 0);
    // The gradient runs across the pole, light in the middle and dark at the sides, so the flat
    // bar looks round.
    steel.setColorAt(0, QColor(150, 150, 158));
    steel.setColorAt(0.5, QColor(235, 235, 240));
    steel.setColorAt(1, QColor(120, 120, 128));
    p.setPen(Qt::NoPen);
    p.setBrush(steel);
    p.drawRoundedRect(QRectF(13, 10, 8, 86), 3, 3);
    QRadialGradient knob(QPointF(15, 6), 8);
    knob.setColorAt(0, QColor(255, 240, 170));
    knob.setColorAt(1, QColor(210, 150, 30));
    p.setBrush(knob);
    p.drawEllipse(QPointF(17, 8), 6, 6);

    // The cloth waves along its length; each square follows the wave.
    const int columns = 6;
    const int rows = 4;
    const QRectF cloth(21, 14, 72, 48);
    // Maps u along the cloth and v down it, both from 0 to 1, to the drawing. The wave grows with
    // u: it is 0 at the pole, so the cloth stays attached there, 1.25 units down at u = 0.25 and
    // 3.75 up at u = 0.75.
    const auto at = [&](qreal u, qreal v) {
        const qreal wave = qSin(u * 2.0 * M_PI) * 5.0 * u;
        return QPointF(cloth.left() + u * cloth.width(), cloth.top() + v * cloth.height() + wave);
    };
    QPainterPath outline;
    // 48 steps over 6 columns are 8 for each square, the same as sub below, so the outline and the
    // squares share their points and their edges fit.
    const int steps = 48;
    outline.moveTo(at(0, 0));
    for (int s = 1; s <= steps; ++s)
        outline.lineTo(at(qreal(s) / steps, 0));
    // The lower edge is walked backwards, so the outline closes without crossing itself.
    for (int s = steps; s >= 0; --s)
        outline.lineTo(at(qreal(s) / steps, 1));
    outline.closeSubpath();
    p.setBrush(QColor(245, 245, 245));
    p.drawPath(outline);

    p.setBrush(QColor(22, 22, 26));
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            // Skipped squares show the light cloth underneath; the one at the top of the pole is
            // light.
            if ((c + r) % 2 == 0)
                continue;
            const qreal u0 = qreal(c) / columns, u1 = qreal(c + 1) / columns;
            const qreal v0 = qreal(r) / rows, v1 = qreal(r + 1) / rows;
            QPolygonF cell;
            const int sub = 8;
            for (int s = 0; s <= sub; ++s)
                cell << at(u0 + (u1 - u0) * s / sub, v0);
            for (int s = sub; s >= 0; --s)
                cell << at(u0 + (u1 - u0) * s / sub, v1);
            p.drawPolygon(cell);
        }
    }
    p.setPen(pen(QColor(200, 200, 205), 2));
    p.setBrush(Qt::NoBrush);
    // Traced again over the dark squares, so the border is unbroken.
    p.drawPath(outline);
}

void drawLogo(QPainter &p)
{
    // The halo ends at 38 + 21 * 1.75 = 74.75, above the name, which is centred at 86.
    drawSun(p, QPointF(50, 38), 21, true);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(25);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    QPainterPath name;
    name.addText(0, 0, font, QStringLiteral("Zel"));
    const QRectF bounds = name.boundingRect();
    name.translate(50 - bounds.center().x(), 86 - bounds.center().y());
    QLinearGradient gold(0, 74, 0, 98);
    gold.setColorAt(0, QColor(255, 236, 150));
    gold.setColorAt(1, QColor(245, 150, 30));
    // The logo is 1024 pixels wide, so even 0.8 units make a line of about 8 pixels.
    p.setPen(pen(QColor(120, 55, 5), 0.8));
    p.setBrush(gold);
    p.drawPath(name);
}

// Ties a file name to the edge length in pixels of the square image and the function that paints
// it. An entry in the table in main() is enough to add an icon.
struct IconSpec {
    const char *fileName;
    int size;
    std::function<void(QPainter &)> draw;
};

QImage draw(const IconSpec &spec)
{
    QImage image(spec.size, spec.size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before painting; what a drawing
    // leaves free stays transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed out.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 48 pixel icon gets a scale of 0.48, so coordinate 100 falls on its edge.
        painter.scale(spec.size / 100.0, spec.size / 100.0);
        spec.draw(painter);
    }
    return image;
}

bool writeSheet(const QList<QImage> &images, const QString &path)
{
    const int cell = 240;
    const int columns = 4;
    // Rounds up, so a row that is not full still gets space: 11 images in 4 columns give (11 + 3)
    // / 4 = 3 rows.
    const int rows = int((images.size() + columns - 1) / columns);
    QImage sheet(cell * columns, (cell + 80) * rows, QImage::Format_ARGB32);
    sheet.fill(QColor(45, 45, 48));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < images.size(); ++i) {
        const QImage &image = images.at(i);
        const int x = (i % columns) * cell;
        const int y = (i / columns) * (cell + 80);
        // Every image is brought to 220 pixels here, so small icons are enlarged and the logo is
        // reduced.
        painter.drawImage(QRectF(x + 10, y + 10, cell - 20, cell - 20), image);
        // Below it the icon appears at its own size, but at most 64 pixels, which fits the 80
        // added to each row. The 256 and 1024 pixel images are reduced.
        const int small = qMin(64, image.width());
        painter.drawImage(QRectF(x + (cell - small) / 2, y + cell + 8, small, small), image);
    }
    return sheet.save(path, "PNG");
}

bool save(const QImage &image, const IconSpec &spec, const QDir &outDir, QTextStream &err)
{
    const QString path = outDir.absoluteFilePath(QString::fromLatin1(spec.fileName));
    if (!image.save(path, "PNG")) {
        // The failure is reported here with its path; the caller only has to keep the result.
        err << "cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must happen before the application object is created, which picks the platform plugin. The
    // offscreen one needs no display; a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    // The program name counts as an argument, so 2 means the folder alone and 3 adds the sheet.
    // Wrong usage exits with 2, a failed write with 1.
    if (args.size() != 2 && args.size() != 3) {
        err << "usage: zel_icongen <output folder> [<contact sheet.png>]\n";
        return 2;
    }
    QDir outDir(args.at(1));
    // The path "." creates the output folder itself, with its parents, and also succeeds when it
    // already exists.
    if (!outDir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << args.at(1) << '\n';
        return 1;
    }

    // The order here is also the order on the contact sheet, four to a row.
    const IconSpec icons[] = {
        { "icon.png", 256, drawIcon },
        { "fileopen.png", 48, drawFileOpen },
        { "ciak.png", 48, drawCiak },
        { "video.png", 64, drawVideo },
        { "stop.png", 64, drawStop },
        { "out.png", 64, drawOut },
        { "help.png", 64, drawHelp },
        { "license.png", 64, drawLicense },
        { "clock.png", 64, drawClock },
        { "finish-flag.png", 64, drawFinishFlag },
        { "logo.png", 1024, drawLogo },
    };
    bool ok = true;
    QList<QImage> images;
    for (const IconSpec &spec : icons) {
        images << draw(spec);
        // save() stands to the left of && so that it runs even after an earlier failure; the other
        // way round, one bad file would stop all later icons from being written.
        ok = save(images.last(), spec, outDir, err) && ok;
    }
    // The sheet is built from the images in memory, so it is still attempted when an icon could
    // not be saved.
    if (args.size() == 3 && !writeSheet(images, args.at(2))) {
        err << "cannot write " << args.at(2) << '\n';
        ok = false;
    }
    return ok ? 0 : 1;
}
