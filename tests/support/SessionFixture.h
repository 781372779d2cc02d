#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

// Builds a small session folder as an acquisition leaves it: PNG originals,
// manifest.csv and session.json. Nothing is written until the write* calls,
// so a test can leave out or spoil any part.
class SessionFixture {
public:
    explicit SessionFixture(const QString &directory);

    QString directory() const { return m_directory; }
    QString filePath(const QString &relative) const;

    // One "sources" entry of session.json.
    void addSourceEntry(int sourceId, const QString &nickname, const QString &archiveName);
    void addRawSourceEntry(const QJsonValue &entry);
    void setRecordValue(const QString &key, const QJsonValue &value);
    void removeRecordValue(const QString &key);

    // Writes archiveName/frame_%06d.png (a gradient with a marked corner) and returns
    // the path relative to the session folder.
    QString writeFrame(const QString &archiveName, int number, const QSize &size);

    // A manifest row given by column name; unnamed columns stay empty.
    void addManifestRow(const QMap<QString, QString> &fields);
    // An OK row for a frame with the usual scale columns filled.
    void addOkRow(int sourceId, const QString &nickname, const QString &file, const QDateTime &actualUtc,
        const QSize &sourceSize = QSize(4096, 4096));

    // A source entry, count frames on disk and one OK row per frame (one minute apart).
    void addSourceWithFrames(int sourceId, const QString &nickname, const QString &archiveName, int count,
        const QSize &size, bool withManifestRows = true);

    void writeSessionJson() const;
    void writeManifest() const;
    void writeAll() const;
    void writeText(const QString &relative, const QByteArray &content) const;

    static QStringList manifestColumns();
    static QString csvQuote(const QString &text);
    static QDateTime firstInstant();

private:
    QString m_directory;
    QJsonObject m_record;
    QJsonArray m_sources;
    QList<QMap<QString, QString>> m_rows;
};
