#pragma once

#include <QString>

// Readers of sys/zel.ini (beside the executable, or in the user's folders for an installed Zel,
// see RuntimeFolders.h). Every call opens the file
// afresh, so an edit made while Zel runs counts at the next read.

// Default tool paths; Windows keeps the ".exe" names.
#ifdef Q_OS_WIN
#define ZEL_EXE_SUFFIX ".exe"
#else
#define ZEL_EXE_SUFFIX ""
#endif

QString defaultCurlSetting(); // "bin/curl" (".exe" on Windows)
QString defaultFfmpegSetting(); // "bin/ffmpeg" (".exe" on Windows)
QString defaultApiBase(); // "https://api.helioviewer.org/v2"

QString applicationDirectory();
QString settingsFilePath();

// Creates bin, sys and out (an installed Zel: the user's settings folder and output root, its cache
// seeded from the installed catalog snapshot) and adds the missing default keys to sys/zel.ini. Returns an "ERROR"
// line for the log when the file could not be parsed, read or completed (it is then left as it
// was), else an empty text.
QString ensureRuntimeLayout();

// False when QSettings would refuse the text as INI (and see none of its keys).
bool iniTextParses(const QByteArray &text);

// A raw INI value with QSettings' quoting undone: "a,b" gives a,b; unquoted text stays as it is.
QString unquotedIniText(const QString &text);
QString pathFromSetting(const QString &configured);

// Writes paths/output into sys/zel.ini, changing that one line (or adding it to [paths]) and keeping
// every other line as it was. False with the reason when the file cannot be read or written.
bool writeOutputPathSetting(const QString &path, QString *error = nullptr);
// The INI text with paths/output set to path; the rest of the text unchanged.
QByteArray iniTextWithOutputPath(const QByteArray &text, const QString &path);

QString curlPath();
QString ffmpegPath();
QString outputPath();
QString catalogPath();
QString apiBaseUrl();
int connectTimeoutSeconds();
int maxTransferSeconds();
QString caBundlePath();
bool allowInsecureFallback();
int preflightParallelRequests();
// Lookups and downloads of a session in flight at once; 1 keeps to one request at a time.
int parallelRequests();
// How long a session waits for a service that refuses, does not answer or stays busy before it
// stops (resumable), in seconds: 1 to 86400, default 600 (also for text that is no positive number).
int serviceWaitSeconds();
// "video/encodeDuringDownloads" (default true): a new session's videos are encoded while its frames
// download; false makes every video after the last frame.
bool encodeDuringDownloads();
int preflightProbeSeconds();
int aiaMaxTimeErrorSeconds();
int suviMaxTimeErrorSeconds();
