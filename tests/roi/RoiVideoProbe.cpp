/*
 * Hands the video questions on to the shared VideoProbe helpers and adds a fingerprint of a folder
 * tree, so a test can compare two maps to see which files changed.
 */
#include "roi/RoiVideoProbe.h"

#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

namespace RoiVideoProbe {

Info probe(const QString &videoFile)
{
    return VideoProbe::probe(videoFile);
}

QImage frameAt(const QString &videoFile, int index)
{
    return VideoProbe::frameAt(videoFile, index);
}

QMap<QString, QByteArray> checksums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened gets no entry, so in a comparison it looks like a missing
        // one.
        if (file.open(QIODevice::ReadOnly))
            sums.insert(QDir(folder).relativeFilePath(path),
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return sums;
}

} // namespace RoiVideoProbe
