#include "app/RuntimeSettings.h"

#include "app/RuntimeFolders.h"
#include "app/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace {

// Windows editors start UTF-8 text with a byte order mark; QSettings reads past it, and so does Zel.
const QByteArray utf8Bom("\xEF\xBB\xBF");

// The command line's bound of a tolerance: a day either way is no time check at all.
constexpr int maxToleranceSeconds = 86400;

QByteArray withoutBom(const QByteArray &text)
{
    return text.startsWith(utf8Bom) ? text.mid(utf8Bom.size()) : text;
}

struct DefaultSetting {
    QString group;
    QString name;
    QVariant value;
    QString key() const { return group + QLatin1Char('/') + name; }
};

// The keys start-up guarantees, in the order they appear in a new file.
const std::vector<DefaultSetting> &defaultSettings()
{
    static const std::vector<DefaultSetting> table = {
        { QStringLiteral("paths"), QStringLiteral("curl"), defaultCurlSetting() },
        { QStringLiteral("paths"), QStringLiteral("ffmpeg"), defaultFfmpegSetting() },
        { QStringLiteral("paths"), QStringLiteral("output"), QStringLiteral("out") },
        { QStringLiteral("paths"), QStringLiteral("catalog"), QStringLiteral("sys/helioviewer_sources.json") },
        { QStringLiteral("network"), QStringLiteral("apiBase"), defaultApiBase() },
        { QStringLiteral("network"), QStringLiteral("connectTimeoutSeconds"), 20 },
        { QStringLiteral("network"), QStringLiteral("maxTransferSeconds"), 180 },
        { QStringLiteral("network"), QStringLiteral("caBundle"), QStringLiteral("sys/cacert.pem") },
        { QStringLiteral("network"), QStringLiteral("allowInsecureFallback"), false },
        { QStringLiteral("network"), QStringLiteral("preflightParallelRequests"), 3 },
        { QStringLiteral("network"), QStringLiteral("parallelRequests"), 1 },
        { QStringLiteral("network"), QStringLiteral("serviceWaitSeconds"), 600 },
        { QStringLiteral("timing"), QStringLiteral("preflightProbeSeconds"), 7200 },
        { QStringLiteral("timing"), QStringLiteral("aiaMaxTimeErrorSeconds"), 30 },
        { QStringLiteral("timing"), QStringLiteral("suviMaxTimeErrorSeconds"), 900 },
    };
    return table;
}

QVariant defaultValue(const QString &key)
{
    for (const DefaultSetting &entry : defaultSettings()) {
        if (entry.key() == key)
            return entry.value;
    }
    return {};
}

QVariant readSetting(const QString &key)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue(key));
}

// The text after "=" of one key, straight from the file: QSettings would split a value holding a
// comma into a list and cut it at a ";". Quotes around the whole value are QSettings' own way of
// storing such text, and are undone with its escapes.
bool readRawValue(const QString &key, QString *value)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    const QByteArray header = '[' + key.left(slash).toUtf8() + ']';
    const QByteArray name = key.mid(slash + 1).toUtf8();
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inGroup = false;
    bool found = false;
    QByteArray raw;
    const QList<QByteArray> lines = withoutBom(file.readAll()).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == header;
            continue;
        }
        const int equals = trimmed.indexOf('=');
        if (inGroup && equals > 0 && trimmed.left(equals).trimmed() == name) {
            raw = trimmed.mid(equals + 1).trimmed();
            found = true; // a repeated key: the last one counts, as for QSettings
        }
    }
    if (!found)
        return false;
    *value = unquotedIniText(QString::fromUtf8(raw));
    return true;
}

QString readPath(const QString &key)
{
    QString text;
    if (!readRawValue(key, &text)) {
        const QVariant value = readSetting(key);
        text = value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    }
    return pathFromSetting(text);
}

// Integers: text that is no number reads as 0; numbers beyond the int range
// are kept at its ends so that the clamps still see which side they fell on.
int readInt(const QString &key)
{
    bool ok = false;
    const qlonglong value = readSetting(key).toString().trimmed().toLongLong(&ok);
    if (!ok)
        return 0;
    return int(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A time limit handed to curl: text that is no number, zero, negative or beyond the int range
// would mean no limit or a refused option, so it reads as the default instead.
int readTimeout(const QString &key)
{
    bool ok = false;
    const int value = readSetting(key).toString().trimmed().toInt(&ok);
    return ok && value > 0 ? value : defaultValue(key).toInt();
}

QByteArray iniLine(const DefaultSetting &entry)
{
    // The defaults are plain ASCII words and numbers: none needs INI escaping.
    const QString text = entry.value.type() == QVariant::Bool
        ? QString::fromLatin1(entry.value.toBool() ? "true" : "false")
        : entry.value.toString();
    return entry.name.toLatin1() + '=' + text.toLatin1();
}

QByteArray lineKey(const QByteArray &line)
{
    const int equals = line.indexOf('=');
    return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

// Adds one missing key to the INI text: after the keys of its group that
// precede it in the table, or in a new section at the end. QSettings would
// sort keys alphabetically when it rewrites the file; inserting the lines
// ourselves keeps the table order and leaves every other line untouched.
void insertMissing(QList<QByteArray> &lines, const DefaultSetting &entry, const QList<QByteArray> &earlierNames)
{
    const QByteArray header = '[' + entry.group.toLatin1() + ']';
    int headerIndex = -1;
    for (int i = 0; i < lines.size() && headerIndex < 0; ++i) {
        if (lines.at(i).trimmed() == header)
            headerIndex = i;
    }
    if (headerIndex < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(header);
        lines.append(iniLine(entry));
        return;
    }
    int insertAt = headerIndex + 1;
    for (int i = headerIndex + 1; i < lines.size() && !lines.at(i).trimmed().startsWith('['); ++i) {
        if (earlierNames.contains(lineKey(lines.at(i))))
            insertAt = i + 1;
    }
    lines.insert(insertAt, iniLine(entry));
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool iniTextParses(const QByteArray &text)
{
    // The lines QSettings' INI reader refuses: a section header without its "]", and any other
    // line that is neither blank, nor a comment, nor the continuation of a value, nor holds a "=".
    const QList<QByteArray> lines = withoutBom(text).split('\n');
    bool continued = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        const bool continuation = continued;
        continued = trimmed.endsWith('\\');
        if (continuation || trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[') ? !trimmed.contains(']') : !trimmed.contains('='))
            return false;
    }
    return true;
}

QString unquotedIniText(const QString &text)
{
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return text;
    const QString inner = text.mid(1, text.size() - 2);
    QString result;
    result.reserve(inner.size());
    for (int i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= inner.size()) {
            result += c;
            continue;
        }
        const QChar next = inner.at(++i);
        if (next == QLatin1Char('x')) {
            int end = i + 1;
            while (end < inner.size() && end < i + 5 && isxdigit(inner.at(end).toLatin1()))
                ++end;
            bool ok = false;
            const uint code = inner.mid(i + 1, end - i - 1).toUInt(&ok, 16);
            if (ok) {
                result += QChar(code);
                i = end - 1;
                continue;
            }
        }
        result += next; // \\ and \" give the character itself
    }
    return result;
}

QString defaultCurlSetting()
{
    return QStringLiteral("bin/curl" ZEL_EXE_SUFFIX);
}

QString defaultFfmpegSetting()
{
    return QStringLiteral("bin/ffmpeg" ZEL_EXE_SUFFIX);
}

QString defaultApiBase()
{
    return QStringLiteral("https://api.helioviewer.org/v2");
}

QString applicationDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString settingsFilePath()
{
    return QDir(runtimeFolders().settingsDirectory).absoluteFilePath(QStringLiteral("zel.ini"));
}

namespace {

QString completeSettingsFile();

// An installed Zel has its own folders made in the user's home, and a first start without network
// still shows a catalog: the snapshot installed beside the program seeds the user's cache.
void prepareUserFolders(const RuntimeFolders &folders)
{
    QDir().mkpath(folders.settingsDirectory);
    QDir().mkpath(folders.outputDirectory);
    const QString cache = catalogPath();
    const QString snapshot
        = QDir(folders.applicationDirectory).absoluteFilePath(QStringLiteral("sys/helioviewer_sources.json"));
    if (QFileInfo::exists(cache) || !QFileInfo(snapshot).isFile())
        return;
    QFile source(snapshot);
    if (source.open(QIODevice::ReadOnly))
        writeFileAtomically(cache, source.readAll());
}

} // namespace

QString ensureRuntimeLayout()
{
    const RuntimeFolders &folders = runtimeFolders();
    if (folders.portable) {
        QDir appDir(applicationDirectory());
        appDir.mkpath(QStringLiteral("bin"));
        appDir.mkpath(QStringLiteral("sys"));
        appDir.mkpath(QStringLiteral("out"));
        return completeSettingsFile();
    }
    QDir().mkpath(folders.settingsDirectory);
    const QString problem = completeSettingsFile();
    prepareUserFolders(folders);
    return problem;
}

namespace {

QString completeSettingsFile()
{
    const QString path = settingsFilePath();
    const QString shownPath = QDir::toNativeSeparators(path);
    std::vector<const DefaultSetting *> missing;
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const DefaultSetting &entry : defaultSettings()) {
            if (!settings.contains(entry.key()))
                missing.push_back(&entry);
        }
        // Keys QSettings could not parse would all look missing, and be appended again at every start.
        // QSettings reports a format error only at its first parse in a process, so the text is
        // checked as well.
        if (settings.status() == QSettings::FormatError || !iniTextParses(readWholeFile(path))) {
            return QStringLiteral("ERROR: %1 cannot be read as an INI file; it was left unchanged and its "
                                  "settings may not be used as written. Correct or remove it to get the defaults.")
                .arg(shownPath);
        }
    }
    if (missing.empty())
        return QString();

    QByteArray text;
    QFile existing(path);
    if (existing.exists()) {
        // A file we cannot read is left alone rather than replaced by defaults.
        if (!existing.open(QIODevice::ReadOnly))
            return QStringLiteral("ERROR: cannot read %1 (%2); it was left unchanged.")
                .arg(shownPath, existing.errorString());
        text = existing.readAll();
        existing.close();
    }
    const bool bom = text.startsWith(utf8Bom);
    text = withoutBom(text);
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();

    for (const DefaultSetting *entry : missing) {
        QList<QByteArray> earlierNames;
        for (const DefaultSetting &other : defaultSettings()) {
            if (&other == entry)
                break;
            if (other.group == entry->group)
                earlierNames.append(other.name.toLatin1());
        }
        insertMissing(lines, *entry, earlierNames);
    }

    QByteArray completed = bom ? utf8Bom : QByteArray();
    for (const QByteArray &line : qAsConst(lines))
        completed += line + '\n';
    // A failed write keeps the user's file as it was; the missing keys then read as their defaults.
    QString error;
    if (!writeFileAtomically(path, completed, &error)) {
        return QStringLiteral("ERROR: cannot add the missing default settings to %1 (%2); the file was left "
                              "unchanged.")
            .arg(shownPath, error);
    }
    return QString();
}

} // namespace

QByteArray iniTextWithOutputPath(const QByteArray &text, const QString &path)
{
    const bool bom = text.startsWith(utf8Bom);
    const QByteArray body = withoutBom(text);
    QList<QByteArray> lines = body.split('\n');
    if (body.isEmpty() || body.endsWith('\n'))
        lines.removeLast();
    // Raw text after "=" is what the reader takes; only a value in quotes needs QSettings' escapes.
    QByteArray value = path.toUtf8();
    if (value.startsWith('"') || value.endsWith(' ') || value.startsWith(' ')) {
        value.replace('\\', "\\\\");
        value.replace('"', "\\\"");
        value = '"' + value + '"';
    }
    const QByteArray line = "output=" + value;
    int header = -1;
    int last = -1;
    bool inPaths = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (trimmed.startsWith('[')) {
            inPaths = trimmed == "[paths]";
            if (inPaths && header < 0)
                header = i;
            continue;
        }
        if (inPaths && lineKey(trimmed) == "output")
            last = i; // a repeated key: the last one counts, so that is the one changed
    }
    if (last >= 0) {
        lines[last] = line;
    } else if (header >= 0) {
        lines.insert(header + 1, line);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append("[paths]");
        lines.append(line);
    }
    QByteArray result = bom ? utf8Bom : QByteArray();
    for (const QByteArray &each : qAsConst(lines))
        result += each + '\n';
    return result;
}

bool writeOutputPathSetting(const QString &path, QString *error)
{
    const QString file = settingsFilePath();
    QFile existing(file);
    QByteArray text;
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), existing.errorString());
            return false;
        }
        text = existing.readAll();
    }
    QString why;
    if (!writeFileAtomically(file, iniTextWithOutputPath(text, path), &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), why);
        return false;
    }
    return true;
}

QString pathFromSetting(const QString &configured)
{
    return resolveRuntimePath(runtimeFolders(), configured);
}

namespace {

// An installed Zel without bin/ uses the system's tools: the PATH stands in for the missing folder.
QString toolPath(const QString &key)
{
    const QString path = readPath(key);
    const RuntimeFolders &folders = runtimeFolders();
    const QString bin = QDir(folders.applicationDirectory).absoluteFilePath(QStringLiteral("bin"));
    if (!folders.toolsFromPath || QFileInfo(path).absolutePath() != bin)
        return path;
    const QString found = QStandardPaths::findExecutable(QFileInfo(path).fileName());
    return found.isEmpty() ? path : found;
}

} // namespace

QString curlPath()
{
    return toolPath(QStringLiteral("paths/curl"));
}

QString ffmpegPath()
{
    return toolPath(QStringLiteral("paths/ffmpeg"));
}

QString outputPath()
{
    return readPath(QStringLiteral("paths/output"));
}

QString catalogPath()
{
    return readPath(QStringLiteral("paths/catalog"));
}

QString apiBaseUrl()
{
    QString base = readSetting(QStringLiteral("network/apiBase")).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int connectTimeoutSeconds()
{
    return readTimeout(QStringLiteral("network/connectTimeoutSeconds"));
}

int maxTransferSeconds()
{
    return readTimeout(QStringLiteral("network/maxTransferSeconds"));
}

QString caBundlePath()
{
    return readPath(QStringLiteral("network/caBundle"));
}

bool allowInsecureFallback()
{
    return readSetting(QStringLiteral("network/allowInsecureFallback")).toBool();
}

int preflightParallelRequests()
{
    return std::clamp(readInt(QStringLiteral("network/preflightParallelRequests")), 1, 6);
}

int parallelRequests()
{
    return std::clamp(readInt(QStringLiteral("network/parallelRequests")), 1, 6);
}

int serviceWaitSeconds()
{
    // Unreadable text is the default: a typo must not make a session give up at the first refusal.
    return std::min(readTimeout(QStringLiteral("network/serviceWaitSeconds")), 86400);
}

bool encodeDuringDownloads()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("video/encodeDuringDownloads"), true).toBool();
}

int preflightProbeSeconds()
{
    return std::clamp(readInt(QStringLiteral("timing/preflightProbeSeconds")), 300, 86400);
}

int aiaMaxTimeErrorSeconds()
{
    return std::clamp(readInt(QStringLiteral("timing/aiaMaxTimeErrorSeconds")), 0, maxToleranceSeconds);
}

int suviMaxTimeErrorSeconds()
{
    return std::clamp(readInt(QStringLiteral("timing/suviMaxTimeErrorSeconds")), 0, maxToleranceSeconds);
}
