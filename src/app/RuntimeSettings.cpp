#include "RuntimeSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QVariant readSetting(const QString &key, const QVariant &fallback)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, fallback);
}

QString readPath(const QString &key, const QString &fallback)
{
    return pathFromSetting(readSetting(key, fallback).toString());
}

int readInt(const QString &key, int fallback)
{
    return readSetting(key, fallback).toInt();
}

} // namespace

QString defaultCurlSetting()
{
    return QStringLiteral("bin/curl" ZEL_EXE_SUFFIX);
}

QString defaultFfmpegSetting()
{
    return QStringLiteral("bin/ffmpeg" ZEL_EXE_SUFFIX);
}

QString defaultApiBase()
{
    return QStringLiteral("https://api.helioviewer.org/v2");
}

QString applicationDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString settingsFilePath()
{
    return QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("sys/zel.ini"));
}

void ensureRuntimeLayout()
{
    QDir appDir(applicationDirectory());
    appDir.mkpath(QStringLiteral("bin"));
    appDir.mkpath(QStringLiteral("sys"));
    appDir.mkpath(QStringLiteral("out"));

    const std::vector<std::pair<QString, QVariant>> defaults = {
        {QStringLiteral("paths/curl"), defaultCurlSetting()},
        {QStringLiteral("paths/ffmpeg"), defaultFfmpegSetting()},
        {QStringLiteral("paths/output"), QStringLiteral("out")},
        {QStringLiteral("paths/catalog"), QStringLiteral("sys/helioviewer_sources.json")},
        {QStringLiteral("network/apiBase"), defaultApiBase()},
        {QStringLiteral("network/connectTimeoutSeconds"), 20},
        {QStringLiteral("network/maxTransferSeconds"), 180},
        {QStringLiteral("network/caBundle"), QStringLiteral("sys/cacert.pem")},
        {QStringLiteral("network/allowInsecureFallback"), false},
        {QStringLiteral("network/preflightParallelRequests"), 3},
        {QStringLiteral("timing/preflightProbeSeconds"), 7200},
        {QStringLiteral("timing/aiaMaxTimeErrorSeconds"), 30},
        {QStringLiteral("timing/suviMaxTimeErrorSeconds"), 900},
    };

    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (const auto &entry : defaults) {
        if (!settings.contains(entry.first))
            settings.setValue(entry.first, entry.second);
    }
    settings.sync();
}

QString pathFromSetting(const QString &configured)
{
    if (QFileInfo(configured).isRelative())
        return QDir(applicationDirectory()).absoluteFilePath(configured);
    return QDir::cleanPath(configured);
}

QString curlPath()
{
    return readPath(QStringLiteral("paths/curl"), defaultCurlSetting());
}

QString ffmpegPath()
{
    return readPath(QStringLiteral("paths/ffmpeg"), defaultFfmpegSetting());
}

QString outputPath()
{
    return readPath(QStringLiteral("paths/output"), QStringLiteral("out"));
}

QString catalogPath()
{
    return readPath(QStringLiteral("paths/catalog"), QStringLiteral("sys/helioviewer_sources.json"));
}

QString apiBaseUrl()
{
    QString base = readSetting(QStringLiteral("network/apiBase"), defaultApiBase()).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int connectTimeoutSeconds()
{
    return readInt(QStringLiteral("network/connectTimeoutSeconds"), 20);
}

int maxTransferSeconds()
{
    return readInt(QStringLiteral("network/maxTransferSeconds"), 180);
}

QString caBundlePath()
{
    return readPath(QStringLiteral("network/caBundle"), QStringLiteral("sys/cacert.pem"));
}

bool allowInsecureFallback()
{
    return readSetting(QStringLiteral("network/allowInsecureFallback"), false).toBool();
}

int preflightParallelRequests()
{
    return std::clamp(readInt(QStringLiteral("network/preflightParallelRequests"), 3), 1, 6);
}

int preflightProbeSeconds()
{
    return std::clamp(readInt(QStringLiteral("timing/preflightProbeSeconds"), 7200), 300, 86400);
}

int aiaMaxTimeErrorSeconds()
{
    return std::max(0, readInt(QStringLiteral("timing/aiaMaxTimeErrorSeconds"), 30));
}

int suviMaxTimeErrorSeconds()
{
    return std::max(0, readInt(QStringLiteral("timing/suviMaxTimeErrorSeconds"), 900));
}
