// Arbitrary session.json and manifest.csv text in a session folder with a few frames on disk
// (and one file beside it): the loader reads only, lists only plain datasource folders, keeps
// only frames that exist inside the session, and fails with one of its own messages.
#include "FuzzSupport.h"

#include "roi/SessionLoader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Builds the fixed folder tree on the first call and returns the same path afterwards; later
// inputs replace only session.json and manifest.csv in it. The frames hold the text "png" and not
// an image, so what matters here is that they exist.
const QString &sessionFolder()
{
    static const QString folder = [] {
        const QDir scratch(ZelFuzz::scratchDirectory());
        scratch.mkpath(QStringLiteral("session/SDO_AIA_171"));
        scratch.mkpath(QStringLiteral("session/SOHO_LASCO_C2"));
        // Its name begins with "session", so a containment test that merely compared path prefixes
        // would wrongly take it for part of the session.
        scratch.mkpath(QStringLiteral("sessionother"));
        ZelFuzz::writeFile(scratch.absoluteFilePath(QStringLiteral("session/SDO_AIA_171/frame_000001.png")), "png");
        ZelFuzz::writeFile(scratch.absoluteFilePath(QStringLiteral("session/SDO_AIA_171/frame_000002.png")), "png");
        ZelFuzz::writeFile(scratch.absoluteFilePath(QStringLiteral("session/SDO_AIA_171/notes.txt")), "notes");
        // Sits one level above the session, where a manifest entry such as "../outside.png" could
        // point.
        ZelFuzz::writeFile(scratch.absoluteFilePath(QStringLiteral("outside.png")), "png");
        ZelFuzz::writeFile(scratch.absoluteFilePath(QStringLiteral("sessionother/frame_000001.png")), "png");
        return scratch.absoluteFilePath(QStringLiteral("session"));
    }();
    return folder;
}

// Recursive and with hidden entries, so that a stray temporary file would show. It holds paths
// only, so changed file contents go unnoticed.
QStringList folderListing(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    // QDirIterator promises no order, and two listings must be comparable.
    entries.sort();
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // session.json, then optionally a NUL byte and manifest.csv.
    const QByteArray input = ZelFuzz::bytes(data, size);
    // The first NUL splits the input and later ones stay in the manifest. For "{}", NUL, "a,b" the
    // split is at 2, giving "{}" and "a,b"; without a NUL it is -1 and all of the input is
    // session.json.
    const int split = input.indexOf('\0');
    const QString folder = sessionFolder();
    const QDir dir(folder);
    ZelFuzz::writeFile(dir.absoluteFilePath(QStringLiteral("session.json")), split < 0 ? input : input.left(split));
    const QString manifest = dir.absoluteFilePath(QStringLiteral("manifest.csv"));
    // A manifest left by the previous input must go, or the result would depend on the order in
    // which inputs are run.
    if (split < 0)
        QFile::remove(manifest);
    else
        ZelFuzz::writeFile(manifest, input.mid(split + 1));
    // Taken after both files are in place, so a difference later can only come from the loader.
    const QStringList listed = folderListing(folder);

    LoadedSession session;
    // A marker that shows whether the loader wrote to its output: it must survive a failure and be
    // replaced on success.
    session.directory = QStringLiteral("untouched");
    QString error;
    const bool loaded = Roi::readSessionFolder(folder, &session, &error);
    FUZZ_CHECK(folderListing(folder) == listed, QStringLiteral("the loader changed the session folder"));
    if (!loaded) {
        FUZZ_CHECK(session.directory == QLatin1String("untouched") && session.sources.isEmpty(), error);
        // Any other text, an empty one included, counts as a finding.
        FUZZ_CHECK(error.startsWith(QLatin1String("Invalid session.json: "))
                || error == QLatin1String("No datasource folders were found in this session."),
            error);
        return 0;
    }
    FUZZ_CHECK(session.directory == folder, session.directory);
    FUZZ_CHECK(!session.sources.isEmpty(), QString());
    for (const SessionSource &source : session.sources) {
        FUZZ_CHECK(source.sourceId >= 0, QString::number(source.sourceId));
        FUZZ_CHECK(Roi::isPlainFolderName(source.archiveName), source.archiveName);
        FUZZ_CHECK(source.folder == QDir::cleanPath(folder + QLatin1Char('/') + source.archiveName), source.folder);
        // The parent must be the session folder itself, so a datasource cannot be nested deeper or
        // lie outside.
        FUZZ_CHECK(QFileInfo(source.folder).absolutePath() == folder, source.folder);
        // The loader is expected to leave this empty.
        FUZZ_CHECK(source.scaleMetadata.isEmpty(), source.archiveName);
        for (const SessionFrame &frame : source.frames) {
            FUZZ_CHECK(QFileInfo(frame.file).isFile(), frame.file);
            // The path must be absolute and already free of ".." parts, so that the containment
            // test on the next line judges the real location.
            FUZZ_CHECK(frame.file == QDir::cleanPath(frame.file) && QDir::isAbsolutePath(frame.file), frame.file);
            FUZZ_CHECK(Roi::isInsideFolder(frame.file, folder), frame.file);
            FUZZ_CHECK(!frame.actualUtc.isValid() || frame.actualUtc.timeSpec() == Qt::UTC, frame.file);
        }
    }
    return 0;
}
