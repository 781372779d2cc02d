/*
 * Opens the settings file at each call and keeps nothing between calls; the minutes and the
 * rotation law fall back to their defaults when missing or unreadable.
 */
#include "events/EventSettings.h"

#include "app/RuntimeSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

int readMinutes(const QString &key, int fallback, int minimum)
{
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    bool ok = false;
    // A missing key gives an empty text, for which toInt() fails and the default holds. A readable
    // number is clamped instead: with a minimum of 1, 0 becomes 1 and 2000 becomes 1440.
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    // Unreadable text is the default rather than the lower bound: a typo must not ask every minute.
    return ok ? std::clamp(value, minimum, 1440) : fallback;
}

} // namespace

int eventQueryStepMinutes()
{
    return readMinutes(QStringLiteral("events/queryStepMinutes"), kDefaultEventQueryStepMinutes, 1);
}

int eventMarginMinutes()
{
    return readMinutes(QStringLiteral("events/marginMinutes"), kDefaultEventMarginMinutes, 0);
}

QString lastEventListingPath()
{
    return QFileInfo(settingsFilePath()).absoluteDir().absoluteFilePath(QStringLiteral("events_last.json"));
}

RotationLaw eventRotationLaw()
{
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    RotationLaw law = kDefaultRotationLaw;
    return parseRotationLaw(settings.value(QStringLiteral("tracking/rotationLaw")).toString(), &law)
        ? law
        : kDefaultRotationLaw;
}
