/*
 * Creates folders and, when that fails, works out a cause in words. Both creators try first and
 * call folderCreationCause only after a failure, so the diagnosis costs nothing on success. It
 * walks up to the nearest existing entry, rules out a file in the way and a read-only volume, then
 * on Unix repeats the failing mkdir to read errno.
 */
#include "app/FolderCreation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The nearest existing entry at or above path.
QString existingAncestor(const QString &path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // exists() follows links, so a dangling symlink needs its own test: it occupies the name and
    // must stop the walk.
    while (!QFileInfo::exists(current) && !QFileInfo(current).isSymLink()) {
        const QString parent = QFileInfo(current).absolutePath();
        // A root is its own parent; without this stop a missing drive would loop forever.
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

QString errnoWords(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("read-only file system");
    case ENOSPC:
        return QStringLiteral("no space left on device");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("disk quota exceeded");
#endif
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case ENOENT:
        return QStringLiteral("a parent folder is missing");
    case 0:
        return QStringLiteral("unknown cause");
    default:
        return QString::fromLocal8Bit(std::strerror(code)).toLower();
    }
}

} // namespace

QString folderCreationCause(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString ancestor = existingAncestor(absolute);
    const QFileInfo found(ancestor);
    if (ancestor == absolute && found.isDir())
        return QStringLiteral("the folder exists");
    if (!found.isDir())
        return QStringLiteral("a file is in the way (%1)").arg(nativePath(ancestor));
    if (QStorageInfo(ancestor).isReadOnly())
        return QStringLiteral("read-only file system");
    // The next missing folder below the ancestor, made once more to learn the system's reason.
    QString next = absolute;
    // With only /a existing, /a/b/c/d climbs to /a/b/c, then /a/b, whose parent is the ancestor.
    while (QFileInfo(next).absolutePath() != ancestor && QFileInfo(next).absolutePath() != next)
        next = QFileInfo(next).absolutePath();
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(next);
    // If the retry succeeds, the obstacle has gone meanwhile; the folder is removed again so that
    // asking for a cause leaves nothing behind.
    if (::mkdir(encoded.constData(), 0777) == 0) {
        ::rmdir(encoded.constData());
        return QStringLiteral("unknown cause");
    }
    return errnoWords(errno);
#else
    if (!QFileInfo(ancestor).isWritable())
        return QStringLiteral("permission denied");
    return QStringLiteral("unknown cause");
#endif
}

bool createFolderPath(const QString &path, QString *cause)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(QFileInfo(path).absoluteFilePath()))
        return true;
    if (cause)
        *cause = folderCreationCause(path);
    return false;
}

bool createOneFolder(const QString &path, QString *cause)
{
    if (QDir().mkdir(path))
        return true;
    if (cause) {
        // An empty cause tells the caller the name is taken, even by a dangling link, rather than
        // that creation was refused.
        const QFileInfo entry(path);
        *cause = entry.exists() || entry.isSymLink() ? QString() : folderCreationCause(path);
    }
    return false;
}
