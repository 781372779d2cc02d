#include "app/SessionLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString systemReason(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

#ifdef Q_OS_UNIX
// What the holder wrote into the lock file ("1234 resume"), for a refusal that names it.
QString holderText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.read(200)).trimmed();
    const int space = text.indexOf(QLatin1Char(' '));
    bool pidOk = false;
    const qint64 pid = text.left(space).toLongLong(&pidOk);
    // A killed holder's text stays until the next one writes its own: name only a living process.
    if (space < 0 || !pidOk || pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return QString();
    return QStringLiteral(" (%1, process %2)").arg(text.mid(space + 1)).arg(pid);
}
#endif

} // namespace

SessionLock::SessionLock() = default;

SessionLock::~SessionLock()
{
    release();
}

QString SessionLock::fileName()
{
    return QStringLiteral(".zel-session.lock");
}

bool SessionLock::isHeld() const
{
    return descriptor >= 0 || portableLock;
}

bool SessionLock::acquire(const QString &sessionDirectory, const QString &purpose, QString *error)
{
    release();
    const QString folder = QFileInfo(sessionDirectory).absoluteFilePath();
    const QString native = QDir::toNativeSeparators(folder);
    const QString path = QDir(folder).absoluteFilePath(fileName());
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(path);
    // A holder removes the file as it lets go; whoever locked the removed file tries the new one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Close-on-exec: curl and ffmpeg must not inherit the lock and keep it after Zel died.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return fail(error,
                QStringLiteral("Cannot lock the session %1: %2. Nothing was changed.")
                    .arg(native, systemReason(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            ::close(fd);
            if (reason == EWOULDBLOCK)
                return fail(error,
                    QStringLiteral("The session %1 is being written by another Zel process%2; only one may change "
                                   "a session at a time. Try again when it has ended. Nothing was changed.")
                        .arg(native, holderText(path)));
            return fail(error,
                QStringLiteral("Cannot lock the session %1: %2. Nothing was changed.")
                    .arg(native, systemReason(reason)));
        }
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fd, &opened) != 0 || ::lstat(encoded.constData(), &named) != 0 || opened.st_dev != named.st_dev
            || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const QByteArray holder = QByteArray::number(qint64(::getpid())) + ' ' + purpose.toUtf8() + '\n';
        if (::ftruncate(fd, 0) == 0 && ::write(fd, holder.constData(), size_t(holder.size())) < 0) {
            // Only the refusal text of others reads it; the lock itself holds without it.
        }
        descriptor = fd;
        lockedDirectory = folder;
        lockPath = path;
        return true;
    }
    return fail(error,
        QStringLiteral("Cannot lock the session %1: the lock file keeps changing. Nothing was changed.").arg(native));
#else
    Q_UNUSED(purpose)
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return fail(error,
            QStringLiteral("The session %1 is being written by another Zel process; only one may change a session at "
                           "a time. Try again when it has ended. Nothing was changed.")
                .arg(native));
    portableLock = std::move(lock);
    lockedDirectory = folder;
    lockPath = path;
    return true;
#endif
}

void SessionLock::release()
{
#ifdef Q_OS_UNIX
    if (descriptor >= 0) {
        // Removed while still held, so that nobody locks a file that is about to go.
        ::unlink(QFile::encodeName(lockPath).constData());
        ::close(descriptor);
    }
#endif
    portableLock.reset();
    descriptor = -1;
    lockedDirectory.clear();
    lockPath.clear();
}
