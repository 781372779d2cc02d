#include "RuntimeSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

struct DefaultSetting {
    QString group;
    QString name;
    QVariant value;
    QString key() const { return group + QLatin1Char('/') + name; }
};

// The keys start-up guarantees, in the order they appear in a new file.
const std::vector<DefaultSetting> &defaultSettings()
{
    static const std::vector<DefaultSetting> table = {
        { QStringLiteral("paths"), QStringLiteral("curl"), defaultCurlSetting() },
        { QStringLiteral("paths"), QStringLiteral("ffmpeg"), defaultFfmpegSetting() },
        { QStringLiteral("paths"), QStringLiteral("output"), QStringLiteral("out") },
        { QStringLiteral("paths"), QStringLiteral("catalog"), QStringLiteral("sys/helioviewer_sources.json") },
        { QStringLiteral("network"), QStringLiteral("apiBase"), defaultApiBase() },
        { QStringLiteral("network"), QStringLiteral("connectTimeoutSeconds"), 20 },
        { QStringLiteral("network"), QStringLiteral("maxTransferSeconds"), 180 },
        { QStringLiteral("network"), QStringLiteral("caBundle"), QStringLiteral("sys/cacert.pem") },
        { QStringLiteral("network"), QStringLiteral("allowInsecureFallback"), false },
        { QStringLiteral("network"), QStringLiteral("preflightParallelRequests"), 3 },
        { QStringLiteral("timing"), QStringLiteral("preflightProbeSeconds"), 7200 },
        { QStringLiteral("timing"), QStringLiteral("aiaMaxTimeErrorSeconds"), 30 },
        { QStringLiteral("timing"), QStringLiteral("suviMaxTimeErrorSeconds"), 900 },
    };
    return table;
}

QVariant defaultValue(const QString &key)
{
    for (const DefaultSetting &entry : defaultSettings()) {
        if (entry.key() == key)
            return entry.value;
    }
    return {};
}

QVariant readSetting(const QString &key)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue(key));
}

QString readPath(const QString &key)
{
    return pathFromSetting(readSetting(key).toString());
}

int readInt(const QString &key)
{
    return readSetting(key).toInt();
}

QByteArray iniLine(const DefaultSetting &entry)
{
    // The defaults are plain ASCII words and numbers: none needs INI escaping.
    const QString text = entry.value.type() == QVariant::Bool
        ? QString::fromLatin1(entry.value.toBool() ? "true" : "false")
        : entry.value.toString();
    return entry.name.toLatin1() + '=' + text.toLatin1();
}

QByteArray lineKey(const QByteArray &line)
{
    const int equals = line.indexOf('=');
    return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

// Adds one missing key to the INI text: after the keys of its group that
// precede it in the table, or in a new section at the end. QSettings would
// sort keys alphabetically when it rewrites the file; inserting the lines
// ourselves keeps the table order and leaves every other line untouched.
void insertMissing(QList<QByteArray> &lines, const DefaultSetting &entry, const QList<QByteArray> &earlierNames)
{
    const QByteArray header = '[' + entry.group.toLatin1() + ']';
    int headerIndex = -1;
    for (int i = 0; i < lines.size() && headerIndex < 0; ++i) {
        if (lines.at(i).trimmed() == header)
            headerIndex = i;
    }
    if (headerIndex < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(header);
        lines.append(iniLine(entry));
        return;
    }
    int insertAt = headerIndex + 1;
    for (int i = headerIndex + 1; i < lines.size() && !lines.at(i).trimmed().startsWith('['); ++i) {
        if (earlierNames.contains(lineKey(lines.at(i))))
            insertAt = i + 1;
    }
    lines.insert(insertAt, iniLine(entry));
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

    const QString path = settingsFilePath();
    std::vector<const DefaultSetting *> missing;
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const DefaultSetting &entry : defaultSettings()) {
            if (!settings.contains(entry.key()))
                missing.push_back(&entry);
        }
    }
    if (missing.empty())
        return;

    QByteArray text;
    QFile existing(path);
    if (existing.exists()) {
        // A file we cannot read is left alone rather than replaced by defaults.
        if (!existing.open(QIODevice::ReadOnly))
            return;
        text = existing.readAll();
        existing.close();
    }
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();

    for (const DefaultSetting *entry : missing) {
        QList<QByteArray> earlierNames;
        for (const DefaultSetting &other : defaultSettings()) {
            if (&other == entry)
                break;
            if (other.group == entry->group)
                earlierNames.append(other.name.toLatin1());
        }
        insertMissing(lines, *entry, earlierNames);
    }

    // Failures stay silent here: the part that needs a setting reports its own problem.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QByteArray &line : qAsConst(lines))
        file.write(line + '\n');
    file.commit();
}

QString pathFromSetting(const QString &configured)
{
    if (QFileInfo(configured).isRelative())
        return QDir(applicationDirectory()).absoluteFilePath(configured);
    return QDir::cleanPath(configured);
}

QString curlPath()
{
    return readPath(QStringLiteral("paths/curl"));
}

QString ffmpegPath()
{
    return readPath(QStringLiteral("paths/ffmpeg"));
}

QString outputPath()
{
    return readPath(QStringLiteral("paths/output"));
}

QString catalogPath()
{
    return readPath(QStringLiteral("paths/catalog"));
}

QString apiBaseUrl()
{
    QString base = readSetting(QStringLiteral("network/apiBase")).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int connectTimeoutSeconds()
{
    return readInt(QStringLiteral("network/connectTimeoutSeconds"));
}

int maxTransferSeconds()
{
    return readInt(QStringLiteral("network/maxTransferSeconds"));
}

QString caBundlePath()
{
    return readPath(QStringLiteral("network/caBundle"));
}

bool allowInsecureFallback()
{
    return readSetting(QStringLiteral("network/allowInsecureFallback")).toBool();
}

int preflightParallelRequests()
{
    return std::clamp(readInt(QStringLiteral("network/preflightParallelRequests")), 1, 6);
}

int preflightProbeSeconds()
{
    return std::clamp(readInt(QStringLiteral("timing/preflightProbeSeconds")), 300, 86400);
}

int aiaMaxTimeErrorSeconds()
{
    return std::max(0, readInt(QStringLiteral("timing/aiaMaxTimeErrorSeconds")));
}

int suviMaxTimeErrorSeconds()
{
    return std::max(0, readInt(QStringLiteral("timing/suviMaxTimeErrorSeconds")));
}
