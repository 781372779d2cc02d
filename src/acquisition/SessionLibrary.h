#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The library of sessions: every session folder under the output root with what a user picks one
// by (interval, datasources, how it ended, frames, gaps, size), read from its records only.

struct SessionLibraryEntry {
    QString directory; // absolute
    QString name; // the folder's name
    QDateTime startUtc;
    QDateTime endUtc;
    QDateTime createdUtc; // when its first part began (newest first sorts by it)
    // "completed", "interrupted", "canceled", "failed lookups left", or "unreadable" (error says why)
    QString status;
    QString error;
    QStringList datasources; // nicknames, in the session's order
    int acceptedFrames = 0;
    int plannedFrames = 0; // lookups planned for the whole interval
    int failedLookups = 0; // LOOKUP_ERROR, DOWNLOAD_ERROR, CORRUPT_IMAGE
    int gaps = 0;
    qint64 diskBytes = 0;
    QString timelineFile; // absolute, empty without timeline.png
    QStringList videoFiles; // absolute, the datasource videos found
    bool hasSessionRecord = false; // session.json: the session ended (re-render needs it)
    bool hasResumeRecord = false; // resume.json: resume and retry can continue it
};

// True when the folder holds one of a session's records (session.json, resume.json, manifest.csv).
bool looksLikeSessionFolder(const QString &directory);

// One session folder; a folder whose records do not read is still an entry, status "unreadable".
SessionLibraryEntry readSessionLibraryEntry(const QString &directory);

// Every session folder directly under the output root, newest first (then by name, descending).
QVector<SessionLibraryEntry> scanSessionLibrary(const QString &outputRoot);

// The bytes of every file under the folder.
qint64 folderDiskBytes(const QString &directory);

// "812 KB", "3.4 MB", "1.20 GB".
QString diskSizeText(qint64 bytes);

// {"session", "name", "startUtc", "endUtc", "createdUtc", "status", "datasources", "acceptedFrames",
//  "plannedFrames", "failedLookups", "gaps", "diskBytes", "timeline", "videos"} (+ "error" when unreadable)
QJsonObject sessionLibraryEntryJson(const SessionLibraryEntry &entry);
QJsonArray sessionLibraryJson(const QVector<SessionLibraryEntry> &entries);

// A header line and one tab-separated line per session: name, interval, status, frames, gaps, size,
// datasources.
QString sessionLibraryText(const QVector<SessionLibraryEntry> &entries);
