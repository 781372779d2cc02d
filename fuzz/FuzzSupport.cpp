/*
 * Gives fuzz targets an application object for widgets, one temporary folder per process and a
 * whole-file writer, where a failing folder or write aborts through FUZZ_CHECK just as a finding
 * does.
 */
#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ZelFuzz {

void ensureGuiApplication(int *argc, char ***argv)
{
    if (QCoreApplication::instance())
        return;
    // Must come before the constructor, which picks the platform; a value already in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until the process ends; libFuzzer never returns from its loop.
    new QApplication(*argc, *argv);
}

QString scratchDirectory()
{
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/zel-fuzz-XXXXXX"));
    FUZZ_CHECK(directory.isValid(), directory.errorString());
    return directory.path();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.errorString());
    FUZZ_CHECK(file.write(content) == content.size(), file.errorString());
}

} // namespace ZelFuzz
