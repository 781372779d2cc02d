/*
 * Chooses the advice for a failed catalog request and picks the telling line out of a multi-line
 * error text. The advice is put together from three parts: whether a saved catalog exists, what to
 * check for this kind of failure, and how to try again. Two cases give an empty string, so callers
 * have to expect one.
 */
#include "ui/CatalogFailure.h"

#include <QDir>
#include <QStringList>

QString catalogFailureAdvice(
    std::optional<RequestError::Kind> kind, bool haveCatalog, const QString &apiBase, const QString &curlPath)
{
    using Kind = RequestError::Kind;
    // Ends the sentence that each text in what begins, which is why those texts close with a comma
    // and a space.
    const QString again = QStringLiteral("then press Refresh catalog (under the datasource list) to try again.");
    QString what;
    if (!kind) {
        if (haveCatalog)
            return QString();
        what
            = QStringLiteral("Check the network connection, or network/apiBase (now %1) in sys/zel.ini, ").arg(apiBase);
    } else {
        // There is no default branch: a new kind needs its own case, or the advice would lack its
        // middle part.
        switch (*kind) {
        case Kind::Canceled:
            return QString();
        case Kind::NotStarted:
        case Kind::Crashed:
            what = QStringLiteral("Check that curl can run (paths/curl, now %1, in sys/zel.ini), ")
                       .arg(QDir::toNativeSeparators(curlPath));
            break;
        case Kind::Refused:
        case Kind::Timeout:
        case Kind::Network:
            what = QStringLiteral("Check the network connection, or network/apiBase (now %1) in sys/zel.ini, ")
                       .arg(apiBase);
            break;
        case Kind::Tls:
            what = QStringLiteral("Check the system clock and network/caBundle in sys/zel.ini, ");
            break;
        case Kind::HttpStatus:
        case Kind::EmptyAnswer:
        case Kind::BadAnswer:
        case Kind::TooLarge:
            what = QStringLiteral("Helioviewer answered without a usable catalog (network/apiBase is %1); wait a "
                                  "while, ")
                       .arg(apiBase);
            break;
        case Kind::Other:
            what = QStringLiteral("Check the free disk space and network/apiBase (now %1) in sys/zel.ini, ")
                       .arg(apiBase);
            break;
        }
    }
    const QString start
        = haveCatalog ? QStringLiteral("The saved catalog stays in use. ") : QStringLiteral("No catalog yet. ");
    return start + what + again;
}

QString lastErrorLine(const QString &message)
{
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searches from the end, so a retry warning followed by the final error yields the error. If
    // nothing but warnings or blank lines is found, the whole message is returned trimmed.
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("Warning:")))
            return line;
    }
    return message.trimmed();
}
