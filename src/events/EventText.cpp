/*
 * Puts an event into words for titles, ROI names, markers, listings and scripts, and converts GOES
 * classes to fluxes. Title and marker text look first for the most specific fact, a flare's class
 * or a region's NOAA number, and fall back to more general fields. The ROI name, the listing line
 * and the JSON object build on the title and write their times in UTC.
 */
#include "events/EventText.h"

#include "events/SolarEvent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

double goesClassFlux(const QString &goesClass)
{
    // Anchored at both ends and without sign or exponent: "m1.4" passes once upper-cased, while
    // "1.4M" and "M1.4X" give 0.
    static const QRegularExpression pattern(QStringLiteral("^([ABCMX])(\\d+(?:\\.\\d*)?)?$"));
    const QRegularExpressionMatch match = pattern.match(goesClass.trimmed().toUpper());
    if (!match.hasMatch())
        return 0.0;
    static const QString letters = QStringLiteral("ABCMX");
    // The letter's place in the list sets the decade: M is at 3, so the power is -8 + 3 = -5 and
    // M1.4 becomes 1.4e-5.
    const int power = -8 + int(letters.indexOf(match.captured(1)));
    // "M" alone is the bottom of its decade, as the class letters are used in speech.
    const double mantissa = match.captured(2).isEmpty() ? 1.0 : match.captured(2).toDouble();
    // Catches "M0" and a run of digits too long for a double, which would otherwise give a zero or
    // infinite mantissa.
    if (!(mantissa > 0.0) || !std::isfinite(mantissa))
        return 0.0;
    return mantissa * std::pow(10.0, power);
}

QString eventTitle(const SolarEvent &event)
{
    if (event.isFlare() && !event.goesClass.isEmpty())
        return QStringLiteral("%1 flare").arg(event.goesClass);
    if (event.isRegion() && event.noaaNumber > 0)
        return QStringLiteral("NOAA %1").arg(event.noaaNumber);
    // A label of blanks alone counts as none.
    if (!event.label.trimmed().isEmpty())
        return event.label.trimmed();
    if (!event.concept.isEmpty())
    return event.concept;
    return event.type;
}

QString eventRoiName(const SolarEvent &event)
{
    // A numbered region is distinct by its number; other titles can recur, such as two M1.4 flares
    // in a day, so they get a time.
    if (event.isRegion() && event.noaaNumber > 0)
        return eventTitle(event);
    const QDateTime when = event.peakUtc.isValid() ? event.peakUtc : event.startUtc;
    return QStringLiteral("%1 %2").arg(eventTitle(event), when.toUTC().toString(QStringLiteral("HH:mm")));
}

QString eventMarkerText(const SolarEvent &event)
{
    if (event.isFlare() && !event.goesClass.isEmpty())
        return event.goesClass;
    if (event.isRegion() && event.noaaNumber > 0)
        return QStringLiteral("AR %1").arg(event.noaaNumber);
    return event.type;
}

namespace {

QString utcText(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString();
}

QString arcsecText(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString eventListLine(const SolarEvent &event)
{
    // On an empty list value(0) yields a default sighting at 0,0; the position column tests for
    // emptiness so that this is not shown as the disk centre.
    const EventSighting first = event.sightings.value(0);
    return QStringList { event.type, eventTitle(event), utcText(event.startUtc),
        event.peakUtc.isValid() ? utcText(event.peakUtc) : QStringLiteral("-"), utcText(event.endUtc),
        event.sightings.isEmpty() ? QStringLiteral("-") : arcsecText(first.x) + QLatin1Char(',') + arcsecText(first.y),
        event.noaaNumber > 0 ? QStringLiteral("NOAA %1").arg(event.noaaNumber) : QStringLiteral("-"), event.id }
        .join(QLatin1Char('\t'));
}

QJsonObject eventJson(const SolarEvent &event)
{
    QJsonArray sightings;
    for (const EventSighting &sighting : event.sightings)
        sightings.append(QJsonObject { { QStringLiteral("utc"), utcText(sighting.utc) },
            { QStringLiteral("x"), sighting.x }, { QStringLiteral("y"), sighting.y } });
    QJsonObject object { { QStringLiteral("id"), event.id }, { QStringLiteral("type"), event.type },
        { QStringLiteral("title"), eventTitle(event) }, { QStringLiteral("startUtc"), utcText(event.startUtc) },
        { QStringLiteral("endUtc"), utcText(event.endUtc) }, { QStringLiteral("sightings"), sightings } };
    if (!event.concept.isEmpty())
        object.insert(QStringLiteral("concept"), event.concept);
    if (!event.label.isEmpty())
        object.insert(QStringLiteral("label"), event.label);
    if (!event.goesClass.isEmpty())
        object.insert(QStringLiteral("goesClass"), event.goesClass);
    if (event.noaaNumber > 0)
        object.insert(QStringLiteral("noaa"), event.noaaNumber);
    if (event.peakUtc.isValid())
        object.insert(QStringLiteral("peakUtc"), utcText(event.peakUtc));
    return object;
}
