/*
 * Resolves tool and data paths from compile-time macros and prepares the settings file a test
 * starts from. resetSettings() clears old state and ends in writeSettings(), which on its own
 * merges keys into the file already there.
 */
#include "support/TestEnvironment.h"

#include "app/RuntimeSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace TestEnvironment {

QString portableCurl()
{
    return QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl");
}

QString portableFfmpeg()
{
    return QStringLiteral(ZEL_PORTABLE_DIR "/bin/ffmpeg");
}

QString ffprobe()
{
    return QStringLiteral(ZEL_FFPROBE);
}

QString testDataPath(const QString &relative)
{
    return QDir(QStringLiteral(ZEL_TEST_DATA_DIR)).absoluteFilePath(relative);
}

void resetSettings(const QVariantMap &values)
{
    QFile::remove(settingsFilePath());
    QDir(QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("out"))).removeRecursively();
    // Follows the removals, so that the folders exist again before the settings are written.
    ensureRuntimeLayout();
    writeSettings(values);
}

void writeSettings(const QVariantMap &values)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

} // namespace TestEnvironment
