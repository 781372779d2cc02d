#pragma once

#include <QByteArray>
#include <QString>

class QImage;
class QSaveFile;

// Writes whose failure must never leave an empty or half file in place of the previous one.
// QSaveFile::commit() alone is not enough: Qt 5.15 flushes its buffer inside commit() without
// looking at the result, so a write that fails on a full disk still replaced the target.

// Flushes the open save file, checks every error the writes left behind, then commits. On
// failure the target keeps its previous content and error holds the system's reason.
bool commitSaveFile(QSaveFile &file, QString *error = nullptr);

// Replaces path with data in one step through a QSaveFile (write, flush, commit all checked).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Encodes image as a PNG and writes it through writeFileAtomically: QImage::save() to a path does
// not see a failed final flush, and ffmpeg skips a cut frame of a sequence yet exits 0.
bool savePngAtomically(const QImage &image, const QString &path, int quality = -1, QString *error = nullptr);
