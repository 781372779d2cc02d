#pragma once

#include <QString>

class QDateTime;
struct SelectedSource;

// Names of the folders and files a session leaves under the output root.

// Trimmed nickname with every character other than a letter, digit, "_" or "-"
// turned into "_", runs of "_" collapsed; "source" when nothing is left.
QString sanitizeName(const QString &nickname);

// "<sanitized nickname>_<start yyyyMMdd_HHmmss>", e.g. AIA_171_20240101_000000.
QString archiveNameFor(const SelectedSource &source, const QDateTime &startUtc);

// "<start>__<end>", both in UTC as yyyyMMdd_HHmmss.
QString sessionFolderName(const QDateTime &startUtc, const QDateTime &endUtc);

// The n-th variant of a taken name: n < 2 gives the name itself, else "<name>_<n>".
QString numberedName(const QString &name, int n);

// Creates the first free variant of name inside root (name, name_2, name_3, ...) and returns its
// absolute path, or an empty text when none can be created. Each variant is claimed by a mkdir
// that fails when it exists, so two sessions started at once never share a folder. On failure cause
// holds the folder that could not be made and why ("PATH: permission denied").
QString claimNumberedFolder(const QString &root, const QString &name, QString *cause = nullptr);

// "frame_000042.png" for 42.
QString frameFileName(int number);
