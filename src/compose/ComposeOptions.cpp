/*
 * Translates between the option values of a combined video and the words that the command line and
 * session.json use for them. Each parser writes its result only after the whole text has been
 * accepted, so a false return leaves the caller's value as it was. The layout and overlay parsers
 * also put a reason into *error, which must not be null.
 */
#include "compose/ComposeOptions.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

QString composeKindKey(ComposeKind kind)
{
    return kind == ComposeKind::Overlay ? QStringLiteral("overlay") : QStringLiteral("grid");
}

bool parseComposeKind(const QString &text, ComposeKind *kind)
{
    // Case and surrounding blanks do not matter, so " Grid " is accepted; any other word returns
    // false.
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("grid"))
        *kind = ComposeKind::Grid;
    else if (word == QLatin1String("overlay"))
        *kind = ComposeKind::Overlay;
    else
        return false;
    return true;
}

QString missingFrameStyleKey(MissingFrameStyle style)
{
    return style == MissingFrameStyle::Dark ? QStringLiteral("dark") : QStringLiteral("dim");
}

bool parseMissingFrameStyle(const QString &text, MissingFrameStyle *style)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("dim"))
        *style = MissingFrameStyle::Dim;
    else if (word == QLatin1String("dark"))
        *style = MissingFrameStyle::Dark;
    else
        return false;
    return true;
}

bool parseGridLayout(const QString &text, GridLayout *layout, QString *error)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\s*[xX]\\s*(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("The layout \"%1\" is not ROWSxCOLUMNS (for example 2x2).").arg(text);
        return false;
    }
    // The pattern lets through one or two digits on each side, so the range is checked here: 0x3
    // fails as invalid, and 3x3 fails because its 9 cells exceed kMaxGridPanels.
    const GridLayout read { match.captured(1).toInt(), match.captured(2).toInt() };
    if (!read.isValid() || read.cells() > kMaxGridPanels) {
        *error = QStringLiteral("The layout \"%1\" must have 1 to %2 panels.").arg(text).arg(kMaxGridPanels);
        return false;
    }
    *layout = read;
    return true;
}

QString gridLayoutText(const GridLayout &layout)
{
    return QStringLiteral("%1x%2").arg(layout.rows).arg(layout.columns);
}

GridLayout automaticGridLayout(int panels)
{
    if (panels <= 1)
        return { 1, 1 };
    if (panels <= 3)
        return { 1, panels };
    if (panels == 4)
        return { 2, 2 };
    // Five panels leave the last cell free, which gridFrame paints black. Larger counts also end
    // up here although only six fit, so the caller has to keep within kMaxGridPanels.
    return { 2, 3 };
}

namespace {

// Reads "0.4", "40%" and "40 %" all as 0.4. A bare "40" is refused, because without the percent
// sign it is a fraction above 1.
bool parseOpacity(const QString &text, double *opacity)
{
    QString word = text.trimmed();
    const bool percent = word.endsWith(QLatin1Char('%'));
    if (percent)
        word.chop(1);
    bool ok = false;
    double value = word.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    if (percent)
        value /= 100.0;
    if (value <= 0.0 || value > 1.0)
        return false;
    *opacity = value;
    return true;
}

} // namespace

bool parseOverlaySpec(const QString &text, QVector<OverlayLayer> *layers, QString *error)
{
    const QString shape = QStringLiteral("The overlay \"%1\" is not SID,SID[,SID]:OPACITY[,OPACITY].").arg(text);
    const QStringList halves = text.split(QLatin1Char(':'));
    if (halves.size() != 2) {
        *error = shape;
        return false;
    }
    QVector<OverlayLayer> read;
    // An empty entry, as in "10,:0.4", is no number and fails like any other malformed id.
    for (const QString &id : halves.at(0).split(QLatin1Char(','))) {
        bool ok = false;
        const int sourceId = id.trimmed().toInt(&ok);
        if (!ok || sourceId < 0) {
            *error = shape;
            return false;
        }
        for (const OverlayLayer &layer : qAsConst(read)) {
            if (layer.sourceId == sourceId) {
                *error = QStringLiteral("The overlay \"%1\" names datasource %2 twice.").arg(text).arg(sourceId);
                return false;
            }
        }
        // The opacity of 1 is final for the base; the layers over it get theirs from the second
        // half of the text.
        read.append({ sourceId, 1.0 });
    }
    if (read.size() < 2 || read.size() > kMaxOverlayLayers) {
        *error = QStringLiteral("The overlay \"%1\" needs 2 or %2 datasources, the first the base.")
                     .arg(text)
                     .arg(kMaxOverlayLayers);
        return false;
    }
    const QStringList opacities = halves.at(1).split(QLatin1Char(','));
    // Two datasources always take exactly one opacity. Three take one or two: "10,11,12:0.4" gives
    // 0.4 to both 11 and 12, while "10,11,12:0.4,0.6" gives 0.4 to 11 and 0.6 to 12.
    if (opacities.size() != 1 && opacities.size() != read.size() - 1) {
        *error = QStringLiteral("The overlay \"%1\" needs one opacity, or one for each layer over the base.").arg(text);
        return false;
    }
    // Starts after the base, so layer i reads entry i - 1 unless a single opacity is shared.
    for (int i = 1; i < read.size(); ++i) {
        if (!parseOpacity(opacities.value(opacities.size() == 1 ? 0 : i - 1), &read[i].opacity)) {
            *error = QStringLiteral("The overlay \"%1\": an opacity is a fraction above 0 up to 1 (0.4) or a "
                                    "percentage (40%).")
                         .arg(text);
            return false;
        }
    }
    *layers = read;
    return true;
}

QString overlaySpecText(const QVector<OverlayLayer> &layers)
{
    QStringList ids;
    QStringList opacities;
    for (int i = 0; i < layers.size(); ++i) {
        ids << QString::number(layers.at(i).sourceId);
        // The base's opacity is left out because parseOverlaySpec expects none for it. Four
        // significant digits are kept, so 0.33333 is written as 0.3333.
        if (i > 0)
            opacities << QString::number(layers.at(i).opacity, 'g', 4);
    }
    return ids.join(QLatin1Char(',')) + QLatin1Char(':') + opacities.join(QLatin1Char(','));
}

QString opacityText(double opacity)
{
    // Rounds to whole percents, with halves going up: 0.125 gives "13 %".
    return QStringLiteral("%1 %").arg(std::lround(opacity * 100.0));
}
