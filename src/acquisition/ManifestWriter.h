#pragma once

#include <QFile>
#include <QTextStream>

struct ManifestRow;

// manifest.csv of a running session: header at open, one flushed line per row,
// nothing once closed.
class ManifestWriter {
public:
    ManifestWriter();
    ~ManifestWriter();

    bool open(const QString &filePath);
    bool isOpen() const;
    void append(const ManifestRow &row);
    void close();

private:
    QFile file;
    QTextStream stream;
};
