/*
 * Writes the manifest of a session line by line and keeps the file ending on a whole row. Both
 * open functions close an earlier file first and set the position for the next line. append()
 * turns a row into text and hands it to writeLine(), as open() does with the header. writtenSize
 * is the length up to the last whole line, the point writeLine() cuts back to when a write fails.
 */
#include "acquisition/ManifestWriter.h"

#include "acquisition/SessionRecords.h"

ManifestWriter::ManifestWriter() = default;

ManifestWriter::~ManifestWriter()
{
    close();
}

bool ManifestWriter::open(const QString &filePath, QString *error)
{
    close();
    file.setFileName(filePath);
    writtenSize = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeLine(manifestHeader(), error)) {
        file.close();
        return false;
    }
    return true;
}

bool ManifestWriter::openForAppend(const QString &filePath, QString *error)
{
    close();
    file.setFileName(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    writtenSize = file.size();
    file.seek(writtenSize);
    return true;
}

bool ManifestWriter::isOpen() const
{
    return file.isOpen();
}

bool ManifestWriter::append(const ManifestRow &row, QString *error)
{
    // A row for a closed writer is dropped and counts as success, so callers need no isOpen()
    // check first.
    if (!file.isOpen())
        return true;
    return writeLine(manifestRowText(row), error);
}

bool ManifestWriter::writeLine(const QString &line, QString *error)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // A short write carries no reason; the next attempt at the rest gives the system's one.
    qint64 done = 0;
    qint64 written = 0;
    // A write may take part of the bytes, so the loop offers the rest until a call takes nothing
    // or fails.
    while (done < bytes.size() && (written = file.write(bytes.constData() + done, bytes.size() - done)) > 0)
        done += written;
    if (done == bytes.size()) {
        writtenSize = file.pos();
        return true;
    }
    if (error)
        *error = file.errorString().isEmpty() ? QStringLiteral("write error") : file.errorString();
    // Part of the line may have reached the disk before the device filled up: cut it off.
    file.resize(writtenSize);
    // The next row must start right after the last whole one.
    file.seek(writtenSize);
    return false;
}

void ManifestWriter::close()
{
    if (file.isOpen())
        file.close();
}
