/*
 * Data goes into a QSaveFile's temporary file and takes the target's place only at commit, once
 * the steps before it have succeeded. PNG saving encodes in memory first, then hands the bytes to
 * the plain writer, which ends in the shared commit routine. A failure returns false and fills
 * error when the caller passed one.
 */
#include "app/SafeWrite.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

namespace {

bool fail(QSaveFile &file, QString *error, const QString &reason)
{
    if (error)
        *error = reason.isEmpty() ? QStringLiteral("write error") : reason;
    file.cancelWriting();
    return false;
}

} // namespace

bool commitSaveFile(QSaveFile &file, QString *error)
{
    if (!file.isOpen())
        return fail(file, error, file.errorString());
    if (file.error() != QFileDevice::NoError || !file.flush())
        return fail(file, error, file.errorString());
    // No cancelWriting() is needed here: a failed commit() has already closed and discarded the
    // temporary file.
    if (!file.commit()) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("cannot replace the file") : file.errorString();
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file, error, file.errorString());
    // A short write fails too, for example 4096 of 5000 bytes.
    if (file.write(data) != data.size())
        return fail(file, error, file.errorString());
    return commitSaveFile(file, error);
}

bool savePngAtomically(const QImage &image, const QString &path, int quality, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", quality)) {
        if (error)
            *error = QStringLiteral("cannot encode the PNG");
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}
