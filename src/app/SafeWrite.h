#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Writes whose failure must never leave an empty or half file in place of the previous one.
// QSaveFile::commit() alone is not enough: Qt 5.15 flushes its buffer inside commit() without
// looking at the result, so a write that fails on a full disk still replaced the target.

// Flushes the open save file, checks every error the writes left behind, then commits. On
// failure the target keeps its previous content and error holds the system's reason.
bool commitSaveFile(QSaveFile &file, QString *error = nullptr);

// Replaces path with data in one step through a QSaveFile (write, flush, commit all checked).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
