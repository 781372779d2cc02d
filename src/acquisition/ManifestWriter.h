#pragma once

#include <QFile>
#include <QString>

struct ManifestRow;

// manifest.csv of a running session: header at open, one line per row written straight to the
// file (no buffer), so that a killed process keeps every row it reported; nothing once closed.
class ManifestWriter {
public:
    ManifestWriter();
    ~ManifestWriter();

    // False with the reason when the file cannot be created or its header not written.
    bool open(const QString &filePath, QString *error = nullptr);
    // A resumed session goes on in the manifest it has: rows are added after the last one.
    bool openForAppend(const QString &filePath, QString *error = nullptr);
    bool isOpen() const;
    // False with the reason when the row could not be written whole; the file then ends with
    // the previous row, never with part of this one.
    bool append(const ManifestRow &row, QString *error = nullptr);
    void close();

private:
    bool writeLine(const QString &line, QString *error);

    QFile file;
    qint64 writtenSize = 0;
};
