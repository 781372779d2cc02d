/*
 * Decides where settings and output live, and maps configured paths onto those folders. Reading
 * the environment is kept apart from the decision, which depends on its inputs alone, and
 * runtimeFolders() joins the two and keeps the result for the life of the process.
 * resolveRuntimePath and runtimeFoldersNote then work from whichever decision they are handed.
 */
#include "app/RuntimeFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// XDG variables count only when they hold an absolute path.
QString absoluteOrEmpty(const QString &path)
{
    // A relative value counts as unset, so the caller moves on to its next fallback.
    return !path.isEmpty() && QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

// Packages install under /usr; a program there must never write beside itself, not even as root.
bool systemLocation(const QString &directory)
{
    const QString clean = QDir::cleanPath(directory);
    // The slash in the prefix keeps a sibling such as "/usrdata" from matching, while "/usr/local"
    // does.
    return clean == QLatin1String("/usr") || clean.startsWith(QLatin1String("/usr/"));
}

QString joined(const QString &directory, const QString &relative)
{
    return relative.isEmpty() ? QDir::cleanPath(directory) : QDir::cleanPath(directory + QLatin1Char('/') + relative);
}

} // namespace

RuntimeFolders decideRuntimeFolders(const RuntimeFolderInputs &inputs)
{
    RuntimeFolders folders;
    folders.applicationDirectory = QDir::cleanPath(inputs.applicationDirectory);
    folders.homeDirectory = QDir::cleanPath(inputs.home);
    // The portable result leaves portable true and toolsFromPath false by default, even when bin/
    // is absent.
    if (inputs.applicationDirectoryWritable && !systemLocation(inputs.applicationDirectory)) {
        const QDir appDir(folders.applicationDirectory);
        folders.settingsDirectory = appDir.absoluteFilePath(QStringLiteral("sys"));
        folders.outputDirectory = appDir.absoluteFilePath(QStringLiteral("out"));
        return folders;
    }

    folders.portable = false;
    QString configHome = absoluteOrEmpty(inputs.xdgConfigHome);
    if (configHome.isEmpty())
        configHome = joined(folders.homeDirectory, QStringLiteral(".config"));
    folders.settingsDirectory = joined(configHome, QStringLiteral("zel"));

    // Sessions are pictures and videos: the user's pictures folder when there is one, else the home.
    QString pictures = absoluteOrEmpty(inputs.xdgPicturesDir);
    // The environment's folder is taken without checking that it exists; the user's own one counts
    // only when it does.
    if (pictures.isEmpty() && inputs.userPicturesDirExists)
        pictures = absoluteOrEmpty(inputs.userPicturesDir);
    if (pictures.isEmpty() || pictures == folders.homeDirectory)
        pictures = folders.homeDirectory;
    folders.outputDirectory = joined(pictures, QStringLiteral("Zel"));
    // Reached for installed programs only, so a portable one never reports tools from the PATH.
    folders.toolsFromPath = !inputs.binFolderExists;
    return folders;
}

RuntimeFolderInputs currentRuntimeFolderInputs()
{
    RuntimeFolderInputs inputs;
    inputs.applicationDirectory = QCoreApplication::applicationDirPath();
    // access() also sees read-only mounts, which the permission bits do not show.
    inputs.applicationDirectoryWritable
        = ::access(QFile::encodeName(inputs.applicationDirectory).constData(), W_OK) == 0;
    inputs.binFolderExists
        = QFileInfo(QDir(inputs.applicationDirectory).absoluteFilePath(QStringLiteral("bin"))).isDir();
    inputs.home = QDir::homePath();
    inputs.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    inputs.xdgPicturesDir = qEnvironmentVariable("XDG_PICTURES_DIR");
    inputs.userPicturesDir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    inputs.userPicturesDirExists = !inputs.userPicturesDir.isEmpty() && QFileInfo(inputs.userPicturesDir).isDir();
    return inputs;
}

const RuntimeFolders &runtimeFolders()
{
    // Initialised once, even with several threads calling. The first call must come after the
    // QCoreApplication is created, which applicationDirPath() needs; later changes to the
    // environment have no effect.
    static const RuntimeFolders folders = decideRuntimeFolders(currentRuntimeFolderInputs());
    return folders;
}

QString resolveRuntimePath(const RuntimeFolders &folders, const QString &configured)
{
    if (!QFileInfo(configured).isRelative())
        return QDir::cleanPath(configured);
    if (folders.portable)
        return QDir(folders.applicationDirectory).absoluteFilePath(configured);

    // Cleaning comes first so that "./sys/zel.ini" and "sys//zel.ini" both split into "sys" and
    // "zel.ini". The whole first component is compared, so "system/a" goes to the home folder.
    const QString clean = QDir::cleanPath(configured);
    const int slash = clean.indexOf(QLatin1Char('/'));
    const QString first = slash < 0 ? clean : clean.left(slash);
    const QString rest = slash < 0 ? QString() : clean.mid(slash + 1);
    if (first == QLatin1String("sys"))
        return joined(folders.settingsDirectory, rest);
    if (first == QLatin1String("out"))
        return joined(folders.outputDirectory, rest);
    // Joined with the full path, not the rest, because bin/ and doc/ are real folders beside the
    // program, while "sys" and "out" are replaced by the folder they stand for.
    if (first == QLatin1String("bin") || first == QLatin1String("doc"))
        return joined(folders.applicationDirectory, clean);
    return joined(folders.homeDirectory, clean);
}

QString runtimeFoldersNote(const RuntimeFolders &folders)
{
    if (folders.portable)
        return QString();
    // One arg() call fills all four places in a single pass, so a folder name containing "%1" is
    // not substituted again.
    return QStringLiteral("Zel runs installed in %1: settings and catalog cache are kept in %2, sessions in %3%4.")
        .arg(QDir::toNativeSeparators(folders.applicationDirectory),
            QDir::toNativeSeparators(folders.settingsDirectory), QDir::toNativeSeparators(folders.outputDirectory),
            folders.toolsFromPath ? QStringLiteral(", and curl and ffmpeg are taken from the PATH") : QString());
}
