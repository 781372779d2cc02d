/*
 * Picks the time tolerance of a datasource by the instrument found in its nickname or path, with
 * the default for the rest.
 */
#include "acquisition/TimingProfile.h"

#include "acquisition/SelectedSource.h"

namespace {

bool matchesInstrument(const QString &nickname, const QString &path, const QString &instrument)
{
    // Expects upper case texts and matches whole words or path parts: "AIA 171" and "/SDO/AIA/171"
    // match AIA, "AIA171" does not.
    return nickname == instrument || nickname.startsWith(instrument + QLatin1Char(' '))
        || path.contains(QLatin1Char('/') + instrument + QLatin1Char('/'))
        || path.endsWith(QLatin1Char('/') + instrument);
}

} // namespace

QString timingProfileFor(const SelectedSource &source)
{
    const QString nickname = source.nickname.toUpper();
    const QString path = source.path.toUpper();
    // SUVI is tested first and wins if both match.
    if (matchesInstrument(nickname, path, QStringLiteral("SUVI")))
        return QStringLiteral("SUVI");
    if (matchesInstrument(nickname, path, QStringLiteral("AIA")))
        return QStringLiteral("AIA");
    return QStringLiteral("DEFAULT");
}

int toleranceFor(const SelectedSource &source, bool useSourceTimingProfiles, int defaultTolerance, int aiaTolerance,
    int suviTolerance)
{
    // With profiles off, the instrument tolerances are ignored.
    if (!useSourceTimingProfiles)
        return defaultTolerance;
    const QString profile = timingProfileFor(source);
    if (profile == QLatin1String("AIA"))
        return aiaTolerance;
    if (profile == QLatin1String("SUVI"))
        return suviTolerance;
    return defaultTolerance;
}
