/*
 * Builds the names a session uses from nicknames, UTC instants and numbers, and claims the
 * session's folder on disk. claimNumberedFolder walks through the variants numberedName gives
 * until createOneFolder makes one. The other functions compose text without touching the disk, so
 * equal arguments give equal names.
 */
#include "acquisition/SessionNaming.h"

#include "acquisition/SelectedSource.h"
#include "app/FolderCreation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const QString folderTimeFormat = QStringLiteral("yyyyMMdd_HHmmss");
}

QString sanitizeName(const QString &nickname)
{
    QString name = nickname.trimmed();
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    // One pass can leave a pair behind ("____" becomes "__"), so the replacement repeats until no
    // pair is left.
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    // Reached by an empty or blank nickname; "***" ends as "_" and is kept.
    if (name.isEmpty())
        name = QStringLiteral("source");
    return name;
}

QString archiveNameFor(const SelectedSource &source, const QDateTime &startUtc)
{
    return QStringLiteral("%1_%2").arg(sanitizeName(source.nickname), startUtc.toUTC().toString(folderTimeFormat));
}

QString sessionFolderName(const QDateTime &startUtc, const QDateTime &endUtc)
{
    return QStringLiteral("%1__%2").arg(
        startUtc.toUTC().toString(folderTimeFormat), endUtc.toUTC().toString(folderTimeFormat));
}

QString numberedName(const QString &name, int n)
{
    if (n < 2)
        return name;
    return QStringLiteral("%1_%2").arg(name).arg(n);
}

QString claimNumberedFolder(const QString &root, const QString &name, QString *cause)
{
    const QDir rootDir(root);
    // Far beyond any real count of sessions over one interval; ends the loop should mkdir keep failing.
    constexpr int maxVariants = 100000;
    for (int n = 1; n <= maxVariants; ++n) {
        const QString path = rootDir.absoluteFilePath(numberedName(name, n));
        QString why;
        if (createOneFolder(path, &why))
            return QFileInfo(path).absoluteFilePath();
        // Taken (also by a dangling link): try the next name; anything else is a real failure.
        if (!why.isEmpty()) {
            if (cause)
                *cause = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
            return QString();
        }
    }
    // Here every attempt failed with an empty why, which means the name was taken.
    if (cause)
        *cause = QStringLiteral("%1: every numbered variant up to _%2 is taken")
                     .arg(QDir::toNativeSeparators(rootDir.absoluteFilePath(name)))
                     .arg(maxVariants);
    return QString();
}

QString frameFileName(int number)
{
    // Padding to six digits makes text order equal number order up to 999999; larger numbers just
    // get longer.
    return QStringLiteral("frame_%1.png").arg(number, 6, 10, QLatin1Char('0'));
}
