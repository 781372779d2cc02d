/*
 * Decides from a video's structure whether it was written to its end. The data and file entry
 * points differ only in the ReadAt function they supply; isFinishedVideo() then chooses the check
 * for the format. The checks read short pieces at given offsets and never decode any picture. The
 * first rule that fails ends the check, and its reason goes through refuse() to the caller.
 */
#include "acquisition/FinishedVideo.h"

#include <QFile>
#include <QtEndian>

#include <functional>

namespace {

// Bytes [offset, offset + count) of the video, fewer at its end.
using ReadAt = std::function<QByteArray(qint64 offset, int count)>;

bool refuse(QString *reason, const QString &text)
{
    // Returning false lets a check give its reason and fail in one statement; the reason pointer
    // may be null.
    if (reason)
        *reason = text;
    return false;
}

bool isFinishedMp4(qint64 size, const ReadAt &read, QString *reason)
{
    qint64 offset = 0;
    bool first = true;
    bool haveIndex = false;
    while (offset < size) {
        // 16 bytes cover both header forms, but a final box may be only 8 bytes long, so a shorter
        // read is an error only below 8, or below 16 for the long form.
        const QByteArray header = read(offset, 16);
        if (header.size() < 8)
            return refuse(reason, QStringLiteral("it ends inside a box header"));
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const QString type = QString::fromLatin1(header.mid(4, 4));
        quint64 boxSize = qFromBigEndian<quint32>(bytes);
        quint64 headerSize = 8;
        if (boxSize == 1) {
            if (header.size() < 16)
                return refuse(reason, QStringLiteral("it ends inside a box header"));
            boxSize = qFromBigEndian<quint64>(bytes + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = quint64(size - offset); // the last box, to the end of the file
        }
        // The size includes the header, so each accepted box moves offset on by at least 8 bytes
        // and the loop must end.
        if (boxSize < headerSize)
            return refuse(reason, QStringLiteral("it holds a box of impossible size"));
        // Compared with the bytes left rather than added to offset, so a huge 64-bit size cannot
        // overflow; it also keeps the later cast to qint64 in range.
        if (boxSize > quint64(size - offset))
            return refuse(reason, QStringLiteral("its %1 box runs past the end").arg(type));
        if (first && type != QLatin1String("ftyp"))
            return refuse(reason, QStringLiteral("it does not begin with an ftyp box"));
        if (type == QLatin1String("moov"))
            haveIndex = true;
        first = false;
        offset += qint64(boxSize);
    }
    if (!haveIndex)
        return refuse(reason, QStringLiteral("it has no moov index"));
    return true;
}

// An EBML variable-length number at data[*pos]: its value with the length marker taken off,
// *unknown for the all-ones value that means "size not known"; false when it is cut or invalid.
bool readEbmlNumber(const QByteArray &data, int *pos, bool keepMarker, quint64 *value, bool *unknown)
{
    if (*pos >= data.size())
        return false;
    const auto first = uchar(data.at(*pos));
    int length = 1;
    // The leading zero bits of the first byte give the length: 0x42 is 0100 0010, so two bytes.
    // With the marker removed, 0x42 0x86 reads as 0x0286, or 646. A zero first byte gives length 9
    // and is refused.
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || *pos + length > data.size())
        return false;
    quint64 number = keepMarker ? first : (first & (0xFFu >> length));
    for (int i = 1; i < length; ++i)
        number = (number << 8) | uchar(data.at(*pos + i));
    // The single byte 0xFF leaves 127, which is 2^7 - 1, and so means unknown. Numbers read with
    // their marker are IDs and have no such value.
    if (unknown)
        *unknown = !keepMarker && number == (quint64(1) << (7 * length)) - 1;
    *value = number;
    *pos += length;
    return true;
}

// ffmpeg begins the Segment with its size unknown and writes the real size with the trailer, so
// a WebM whose trailer failed has a Segment of unknown size, or one that runs past the file's end.
bool isFinishedWebM(qint64 size, const ReadAt &read, QString *reason)
{
    const QByteArray head = read(0, 64);
    if (!head.startsWith(QByteArray("\x1a\x45\xdf\xa3", 4)))
        return refuse(reason, QStringLiteral("it lacks the WebM signature"));
    int pos = 4;
    quint64 headerSize = 0;
    quint64 segmentId = 0;
    quint64 segmentSize = 0;
    bool unknown = false;
    // The bound also makes the cast to int below fit. Should pos still land past the bytes read,
    // the next readEbmlNumber() fails.
    if (!readEbmlNumber(head, &pos, false, &headerSize, &unknown) || unknown || headerSize > quint64(head.size()))
        return refuse(reason, QStringLiteral("it ends inside its EBML header"));
    pos += int(headerSize);
    if (!readEbmlNumber(head, &pos, true, &segmentId, nullptr) || segmentId != 0x18538067
        || !readEbmlNumber(head, &pos, false, &segmentSize, &unknown))
        return refuse(reason, QStringLiteral("it has no Segment after its EBML header"));
    if (unknown)
        return refuse(reason, QStringLiteral("its Segment size was never written"));
    // head starts at offset 0, so pos is now also the file offset where the Segment's content
    // begins.
    if (segmentSize > quint64(size - pos))
        return refuse(reason, QStringLiteral("its Segment runs past the end"));
    return true;
}

bool isFinishedVideo(qint64 size, const ReadAt &read, VideoFormat format, QString *reason)
{
    // Past this point size - 1 is a valid offset, which the GIF check relies on.
    if (size <= 0)
        return refuse(reason, QStringLiteral("it is empty"));
    switch (format) {
    case VideoFormat::Mp4:
        return isFinishedMp4(size, read, reason);
    case VideoFormat::WebM:
        return isFinishedWebM(size, read, reason);
    case VideoFormat::Gif: {
        const QByteArray signature = read(0, 6);
        if (signature != "GIF89a" && signature != "GIF87a")
            return refuse(reason, QStringLiteral("it lacks the GIF signature"));
        if (read(size - 1, 1) != ";")
            return refuse(reason, QStringLiteral("it lacks the GIF trailer"));
        return true;
    }
    }
    return refuse(reason, QStringLiteral("its format is unknown"));
}

} // namespace

bool isFinishedVideoData(const QByteArray &data, VideoFormat format, QString *reason)
{
    const ReadAt read = [&data](qint64 offset, int count) { return data.mid(int(offset), count); };
    return isFinishedVideo(data.size(), read, format, reason);
}

bool isFinishedVideoFile(const QString &path, VideoFormat format, QString *reason)
{
    QFile file(path);
    if (!file.exists())
        return refuse(reason, QStringLiteral("it was not written"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(reason, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
    // Only the box headers are read: a long session's video can be large.
    const ReadAt read
        = [&file](qint64 offset, int count) { return file.seek(offset) ? file.read(count) : QByteArray(); };
    return isFinishedVideo(file.size(), read, format, reason);
}
