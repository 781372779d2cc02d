#include "roi/SessionLoader.h"

#include "roi/SessionManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Roi {

namespace {

// True when path, with every link resolved, lies inside the session folder (itself resolved):
// a link in the session must not lead the tool to read or write elsewhere.
bool resolvesInside(const QString &path, const QString &canonicalSession)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && isInsideFolder(canonical, canonicalSession);
}

// Manifest rows that name a present file inside the session folder, as absolute clean paths.
QVector<SessionFrame> presentFrames(
    const QVector<SessionFrame> &rows, const QDir &sessionDir, const QString &canonicalSession)
{
    QVector<SessionFrame> frames;
    for (SessionFrame frame : rows) {
        const QString resolved
            = QDir::cleanPath(QDir::isRelativePath(frame.file) ? sessionDir.absoluteFilePath(frame.file) : frame.file);
        // The manifest is input like any other file: it must not point the tool outside the session.
        if (!isInsideFolder(resolved, sessionDir.absolutePath()) || !QFileInfo(resolved).isFile()
            || !resolvesInside(resolved, canonicalSession))
            continue;
        frame.file = resolved;
        frames.append(frame);
    }
    return frames;
}

QVector<SessionFrame> listedFrames(const QString &folder, const QString &canonicalSession)
{
    QVector<SessionFrame> frames;
    const QFileInfoList entries
        = QDir(folder).entryInfoList({ QStringLiteral("frame_*.png") }, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!resolvesInside(entry.absoluteFilePath(), canonicalSession))
            continue;
        SessionFrame frame;
        frame.file = entry.absoluteFilePath();
        frames.append(frame);
    }
    return frames;
}

} // namespace

bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

bool isInsideFolder(const QString &cleanPath, const QString &folder)
{
    QString root = QDir::cleanPath(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return cleanPath.startsWith(root) && cleanPath.size() > root.size();
}

bool readSessionFolder(const QString &directory, LoadedSession *session, QString *errorText)
{
    const QDir sessionDir(QDir(directory).absolutePath());
    const QString sessionPath = sessionDir.absolutePath();

    QFile recordFile(sessionDir.absoluteFilePath(QStringLiteral("session.json")));
    if (!recordFile.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("The selected directory does not contain a readable session.json.");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(recordFile.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (errorText)
            *errorText = QStringLiteral("Invalid session.json: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject record = document.object();
    const QString canonicalSession = QFileInfo(sessionPath).canonicalFilePath();

    // A missing or empty manifest is normal for hand-made sessions: the folders are listed instead.
    ManifestFrames manifestFrames;
    readManifest(sessionDir.absoluteFilePath(QStringLiteral("manifest.csv")), &manifestFrames);

    QVector<SessionSource> sources;
    const QJsonArray entries = record.value(QStringLiteral("sources")).toArray();
    for (const QJsonValue &value : entries) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        SessionSource source;
        source.sourceId = entry.value(QStringLiteral("sourceId")).toInt(-1);
        source.nickname = entry.value(QStringLiteral("nickname")).toString();
        source.archiveName = entry.value(QStringLiteral("archiveName")).toString();
        if (source.sourceId < 0 || !isPlainFolderName(source.archiveName))
            continue;
        // Joined as text: QDir takes a name beginning with ':' for a Qt resource path.
        source.folder = QDir::cleanPath(sessionPath + QLatin1Char('/') + source.archiveName);
        // A datasource folder that is a link to elsewhere would get the ROI videos and frames there.
        const QFileInfo folderInfo(source.folder);
        if ((folderInfo.exists() || folderInfo.isSymLink()) && !resolvesInside(source.folder, canonicalSession))
            continue;
        source.frames = presentFrames(manifestFrames.value(source.sourceId), sessionDir, canonicalSession);
        if (source.frames.isEmpty() && folderInfo.isDir())
            source.frames = listedFrames(source.folder, canonicalSession);
        sources.append(source);
    }
    if (sources.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("No datasource folders were found in this session.");
        return false;
    }

    session->directory = sessionPath;
    session->record = record;
    session->sources = sources;
    return true;
}

} // namespace Roi
