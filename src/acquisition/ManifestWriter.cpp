#include "ManifestWriter.h"

#include "SessionRecords.h"

ManifestWriter::ManifestWriter() = default;

ManifestWriter::~ManifestWriter()
{
    close();
}

bool ManifestWriter::open(const QString &filePath)
{
    close();
    file.setFileName(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    stream.setDevice(&file);
    stream.setCodec("UTF-8");
    stream << manifestHeader() << '\n';
    stream.flush();
    return true;
}

bool ManifestWriter::isOpen() const
{
    return file.isOpen();
}

void ManifestWriter::append(const ManifestRow &row)
{
    if (!file.isOpen())
        return;
    stream << manifestRowText(row) << '\n';
    stream.flush();
}

void ManifestWriter::close()
{
    if (!file.isOpen())
        return;
    stream.flush();
    stream.setDevice(nullptr);
    file.close();
}
