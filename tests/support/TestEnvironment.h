#pragma once

#include <QString>
#include <QVariantMap>

// Helpers shared by the test programs: each test program owns the folder it
// runs from, so its sys/zel.ini and out/ are private to it.
namespace TestEnvironment {

QString portableCurl(); // the portable folder's bin/curl (a link to the system curl)
QString portableFfmpeg(); // the portable folder's bin/ffmpeg
QString ffprobe(); // the system ffprobe
QString testDataPath(const QString &relative);

// Removes sys/zel.ini and out/ beside the test program, creates the runtime
// folders and writes the given keys (others take their defaults).
void resetSettings(const QVariantMap &values = {});
// Sets or replaces keys in the test's sys/zel.ini.
void writeSettings(const QVariantMap &values);

} // namespace TestEnvironment
