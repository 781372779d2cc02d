/*
 * Turns an interval, a cadence and a list of datasources into the cost of a plan. forSettings
 * counts the lookups with lookupsFor and passes them to the constructor, which clamps its inputs;
 * the later figures derive from those stored values. The text methods format these figures for the
 * user. An invalid interval or cadence counts as -1 and is stored as 0 lookups, so such an
 * estimate neither asks for confirmation nor exceeds the maximum.
 */
#include "acquisition/PlanEstimate.h"

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/Jp2Original.h"

#include <algorithm>
#include <cmath>

PlanEstimate::PlanEstimate(qint64 lookups, int imageWidth, double secondsPerLookup, bool jp2Originals)
    : m_lookups(std::max<qint64>(0, lookups))
    , m_imageWidth(std::max(0, imageWidth))
    , m_jp2Originals(jp2Originals)
    , m_secondsPerLookup(secondsPerLookup > 0.0 ? secondsPerLookup : defaultSecondsPerLookup)
{
}

qint64 PlanEstimate::lookupsFor(const AcquisitionSettings &settings)
{
    // Equal start and end pass and give one lookup per datasource. The cadence test also keeps the
    // division below from dividing by zero.
    if (!settings.startUtc.isValid() || !settings.endUtc.isValid() || settings.endUtc < settings.startUtc
        || settings.cadenceSeconds < 1)
        return -1;
    // The + 1 counts the lookup at the start itself: one hour at 60 s gives 3600 / 60 + 1 = 61 per
    // datasource.
    const qint64 perSource = settings.startUtc.secsTo(settings.endUtc) / settings.cadenceSeconds + 1;
    return perSource * settings.sources.size();
}

PlanEstimate PlanEstimate::forSettings(const AcquisitionSettings &settings, double secondsPerLookup)
{
    return PlanEstimate(lookupsFor(settings), settings.imageWidth, secondsPerLookup, settings.keepJp2);
}

qint64 PlanEstimate::bytesPerFrame(int imageWidth, bool jp2Originals)
{
    // The 64-bit type keeps the square from overflowing an int. A width of 1024 gives 2 * 1024 *
    // 1024 = 2097152 bytes.
    const qint64 width = std::max(0, imageWidth);
    return 2 * width * width + (jp2Originals ? jp2BytesPerFrame : 0);
}

qint64 PlanEstimate::bytes() const
{
    return m_lookups * bytesPerFrame(m_imageWidth, m_jp2Originals);
}

qint64 PlanEstimate::seconds() const
{
    return static_cast<qint64>(std::ceil(static_cast<double>(m_lookups) * m_secondsPerLookup));
}

QString PlanEstimate::summaryText() const
{
    return QStringLiteral("%1 image lookup(s), up to about %2 of frames, about %3 of acquisition")
        .arg(QString::number(m_lookups), bytesText(bytes()), durationText(seconds()));
}

QString PlanEstimate::confirmationText() const
{
    return QStringLiteral("Large acquisition: %1. Plans of more than %2 lookups need confirmation.")
        .arg(summaryText())
        .arg(confirmationThreshold);
}

QString PlanEstimate::tooLargeText() const
{
    return QStringLiteral("The plan would need up to %1 image lookups; one session makes at most %2. Shorten the "
                          "interval or raise the cadence.")
        .arg(m_lookups)
        .arg(maximumLookups);
}

QString PlanEstimate::bytesText(qint64 bytes)
{
    static const char *const units[] = { "bytes", "kB", "MB", "GB", "TB", "PB" };
    double value = static_cast<double>(std::max<qint64>(0, bytes));
    int unit = 0;
    // Decimal steps of 1000; the bound of 5 is the index of the last unit, so larger values stay
    // in PB.
    while (value >= 1000.0 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 bytes").arg(static_cast<qint64>(value));
    // One decimal below ten keeps "1.5 GB" readable; larger values need none.
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10.0 ? 1 : 0).arg(QLatin1String(units[unit]));
}

QString PlanEstimate::durationText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // Rounds to the nearest minute, so 3599 s becomes 60 minutes and prints as "1 h 0 min".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}
