/*
 * Flattens INI text into an ordered list of strings that tests can compare directly with a list of
 * expected defaults in the same form. The parsed text and the defaults both go through keysOf()
 * when only the keys matter, so the two sides always have the same shape.
 */
#include "app/IniText.h"

#include <QFile>

namespace IniText {

namespace {

QStringList keysOf(const QStringList &entries)
{
    QStringList result;
    // An entry is cut at its first equals sign, so "paths/curl=bin/curl" becomes "paths/curl" and
    // a value may itself contain the sign.
    for (const QString &entry : entries)
        result << entry.left(entry.indexOf(QLatin1Char('=')));
    return result;
}

} // namespace

QStringList entries(const QByteArray &text)
{
    QStringList result;
    QString group;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        // Splitting at the newline leaves a carriage return on lines that end in CR LF, and
        // trimmed() takes it off.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign (-1), blank ones among them, and lines with no key
        // before it (0).
        if (equals <= 0)
            continue;
        // In group "paths" the line "curl = /usr/bin/curl" gives "paths/curl=/usr/bin/curl". A key
        // that stands before the first group header gets an empty group and starts with the slash.
        result << group + QLatin1Char('/') + line.left(equals).trimmed() + QLatin1Char('=')
                + line.mid(equals + 1).trimmed();
    }
    return result;
}

QStringList keys(const QByteArray &text)
{
    return keysOf(entries(text));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList defaultEntries()
{
    return {
        QStringLiteral("paths/curl=bin/curl"),
        QStringLiteral("paths/ffmpeg=bin/ffmpeg"),
        QStringLiteral("paths/output=out"),
        QStringLiteral("paths/catalog=sys/helioviewer_sources.json"),
        QStringLiteral("network/apiBase=https://api.helioviewer.org/v2"),
        QStringLiteral("network/connectTimeoutSeconds=20"),
        QStringLiteral("network/maxTransferSeconds=180"),
        QStringLiteral("network/caBundle=sys/cacert.pem"),
        QStringLiteral("network/allowInsecureFallback=false"),
        QStringLiteral("network/preflightParallelRequests=3"),
        QStringLiteral("network/parallelRequests=1"),
        QStringLiteral("network/serviceWaitSeconds=600"),
        QStringLiteral("timing/preflightProbeSeconds=7200"),
        QStringLiteral("timing/aiaMaxTimeErrorSeconds=30"),
        QStringLiteral("timing/suviMaxTimeErrorSeconds=900"),
    };
}

QStringList defaultKeys()
{
    return keysOf(defaultEntries());
}

} // namespace IniText
