#pragma once

#include <QString>

// Readers of sys/zel.ini beside the executable. Every call opens the file
// afresh, so an edit made while Zel runs counts at the next read.

// Default tool paths; Windows keeps the ".exe" names.
#ifdef Q_OS_WIN
#define ZEL_EXE_SUFFIX ".exe"
#else
#define ZEL_EXE_SUFFIX ""
#endif

QString defaultCurlSetting();   // "bin/curl" (".exe" on Windows)
QString defaultFfmpegSetting(); // "bin/ffmpeg" (".exe" on Windows)
QString defaultApiBase();       // "https://api.helioviewer.org/v2"

QString applicationDirectory();
QString settingsFilePath();

void ensureRuntimeLayout();
QString pathFromSetting(const QString &configured);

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
int preflightProbeSeconds();
int aiaMaxTimeErrorSeconds();
int suviMaxTimeErrorSeconds();
