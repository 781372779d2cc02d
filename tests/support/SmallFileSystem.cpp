/*
 * Mounts a size-limited tmpfs on a folder and can then use up its space or make it read-only. A
 * successful mount() has to come first, since fill() merely writes into the folder and would
 * otherwise fill the disk that holds it. The mounted flag ties the steps together: the remount
 * needs it, and the destructor unmounts only when it is set.
 */
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {
const QString fillerName = QStringLiteral(".filler");
}

SmallFileSystem::SmallFileSystem(const QString &folder, int kilobytes)
    : mountPoint(QDir(folder).absolutePath())
    , sizeKb(kilobytes)
{
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted)
        ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
}

bool SmallFileSystem::mount(QString *why)
{
    QDir().mkpath(mountPoint);
    // A sizeKb of 256 gives "size=256k".
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) != 0) {
        if (why)
            *why = QStringLiteral("cannot mount a tmpfs on %1: %2")
                       .arg(mountPoint, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mounted = true;
    return true;
}

bool SmallFileSystem::fill()
{
    QFile filler(QDir(mountPoint).absoluteFilePath(fillerName));
    // Unbuffered, so that a full file system shows in the result of write() itself and ends the
    // loops below.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) { }
    // Whatever part of a block is left, take it byte-wise.
    while (filler.write("x", 1) == 1) { }
    return true;
}

void SmallFileSystem::release()
{
    QFile::remove(QDir(mountPoint).absoluteFilePath(fillerName));
}

bool SmallFileSystem::remountReadOnly(QString *why)
{
    if (mounted
        && ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0)
        return true;
    if (why)
        *why = QStringLiteral("cannot remount %1 read-only: %2")
                   .arg(mountPoint,
                       mounted ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("not mounted"));
    return false;
}
