/*
 * Finds the newest files below a folder by walking the tree afresh on each call and comparing
 * modification times; nothing is cached. newestFile() does the walk, and the searches for videos
 * and sessions differ in the name patterns they hand to it. An empty text means that nothing
 * matched or that the root is no folder.
 */
#include "ui/VideoFinder.h"

#include "acquisition/VideoFormat.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace VideoFinder {

QString newestFile(const QString &root, const QStringList &nameFilters)
{
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir())
        return QString();

    QString newestPath;
    QDateTime newestTime;
    QDirIterator it(
        rootInfo.absoluteFilePath(), nameFilters, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QDateTime modified = entry.lastModified();
        // The empty path lets the first entry in without a comparison, because newestTime holds no
        // valid time yet.
        if (newestPath.isEmpty() || modified > newestTime) {
            newestPath = entry.absoluteFilePath();
            newestTime = modified;
        }
    }
    return newestPath;
}

QString latestVideo(const QString &root)
{
    return newestFile(root, videoFileNamePatterns());
}

QString latestSessionDirectory(const QString &root)
{
    const QString record = newestFile(root, { QStringLiteral("session.json") });
    return record.isEmpty() ? QString() : QFileInfo(record).absolutePath();
}

QString videoFileDialogFilter()
{
    return QStringLiteral("Videos (*.mp4 *.webm *.gif);;MP4 video (*.mp4);;WebM video (*.webm);;"
                          "Animated GIF (*.gif);;All files (*.*)");
}

QString videoStartFolder(const QString &outputRoot, const QString &latestVideoPath, const QString &rememberedFolder)
{
    QString folder = outputRoot;
    if (!latestVideoPath.isEmpty())
        folder = QFileInfo(latestVideoPath).absolutePath();
    // A remembered folder that has been deleted fails isDir() and leaves the choice made above.
    if (!rememberedFolder.isEmpty() && QFileInfo(rememberedFolder).isDir())
        folder = rememberedFolder;
    return folder;
}

} // namespace VideoFinder
