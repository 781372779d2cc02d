#pragma once

#include "acquisition/SessionRecords.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Reading back the manifest.csv a session writes: the rows as the engine wrote them.

// Splits one CSV line; "" inside quotes is one quote, quoted fields hold commas.
QStringList splitCsvFields(const QString &line);

// "yyyy-MM-ddTHH:mm:ssZ" (or ISO 8601 with an offset or milliseconds) as UTC; invalid otherwise.
QDateTime parseManifestUtc(const QString &text);

// Every row of the file in file order, columns found by their header names. A last line
// without its line end (the writer was killed) and NUL bytes ending the file (a power loss)
// are left out and reported through *cutLastLine: the file must be rewritten before rows are
// appended to it. NUL bytes with rows after them are a defect. A row whose SourceId, RequestIndex, RequestedUTC or
// Status does not read is a defect of the file: false, with the line number in *errorText; so is a missing or
// header-less file.
bool readManifestRows(
    const QString &path, QVector<ManifestRow> *rows, QString *errorText = nullptr, bool *cutLastLine = nullptr);
