/*
 * Gathers the values one session runs with, and moves the part of them that judges lookups into
 * and out of a JSON object. A fresh configuration comes from the settings readers; the JSON object
 * carries the judging values into a record, and applying it lays them over a configuration that is
 * already filled. The key strings are written out on both sides and have to match, because an
 * unknown key is not reported: the current value simply stays.
 */
#include "acquisition/RunConfiguration.h"

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/TimingProfile.h"
#include "app/RuntimeSettings.h"

#include <QJsonValue>

#include <algorithm>

RunConfiguration RunConfiguration::fromSettingsFile(int parallelOverride)
{
    RunConfiguration configuration;
    configuration.aiaToleranceSeconds = aiaMaxTimeErrorSeconds();
    configuration.suviToleranceSeconds = suviMaxTimeErrorSeconds();
    configuration.probeSeconds = preflightProbeSeconds();
    configuration.probeParallelRequests = preflightParallelRequests();
    // An override of 9 becomes 6, while 0 or less takes the reader's value. The leading :: is
    // needed because the members of the same name hide the free functions here.
    configuration.parallelRequests = parallelOverride > 0 ? std::clamp(parallelOverride, 1, 6) : ::parallelRequests();
    configuration.serviceWaitSeconds = ::serviceWaitSeconds();
    configuration.apiBase = apiBaseUrl();
    configuration.outputRoot = outputPath();
    return configuration;
}

// serviceWaitSeconds and outputRoot are left out, so a record never carries them into a later run.
QJsonObject judgedConfigurationObject(const RunConfiguration &configuration)
{
    QJsonObject object;
    object.insert(QStringLiteral("aiaMaxTimeErrorSeconds"), configuration.aiaToleranceSeconds);
    object.insert(QStringLiteral("suviMaxTimeErrorSeconds"), configuration.suviToleranceSeconds);
    object.insert(QStringLiteral("preflightProbeSeconds"), configuration.probeSeconds);
    object.insert(QStringLiteral("preflightParallelRequests"), configuration.probeParallelRequests);
    object.insert(QStringLiteral("parallelRequests"), configuration.parallelRequests);
    object.insert(QStringLiteral("apiBase"), configuration.apiBase);
    return object;
}

void applyJudgedConfiguration(const QJsonObject &object, RunConfiguration *configuration)
{
    // The same clamps as the settings file's readers: a hand-edited record cannot widen them.
    const auto number = [&object](const char *key, int fallback, int low, int high) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing or non-numeric member gives the fallback unclamped. A stored probe window of
        // 100 comes back as 300.
        return value.isDouble() ? std::clamp(value.toInt(fallback), low, high) : fallback;
    };
    const int most = 86400; // a day, as the settings reader clamps a tolerance
    configuration->aiaToleranceSeconds = number("aiaMaxTimeErrorSeconds", configuration->aiaToleranceSeconds, 0, most);
    configuration->suviToleranceSeconds
        = number("suviMaxTimeErrorSeconds", configuration->suviToleranceSeconds, 0, most);
    configuration->probeSeconds = number("preflightProbeSeconds", configuration->probeSeconds, 300, 86400);
    configuration->probeParallelRequests
        = number("preflightParallelRequests", configuration->probeParallelRequests, 1, 6);
    configuration->parallelRequests = number("parallelRequests", configuration->parallelRequests, 1, 6);
    const QJsonValue apiBase = object.value(QStringLiteral("apiBase"));
    // An empty or non-text base keeps the one already in the configuration.
    if (apiBase.isString() && !apiBase.toString().isEmpty())
        configuration->apiBase = apiBase.toString();
}

int toleranceFor(
    const SelectedSource &source, const AcquisitionSettings &settings, const RunConfiguration &configuration)
{
    return toleranceFor(source, settings.useSourceTimingProfiles, settings.maxTimeErrorSeconds,
        configuration.aiaToleranceSeconds, configuration.suviToleranceSeconds);
}
