#include "acquisition/FastPng.h"

#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

void packRow(const QImage &image, bool alpha, int y, unsigned char *target)
{
    // Filter type 0 (none), then the pixels as R, G, B(, A) from the little-endian QRgb's B, G, R, A.
    const uchar *source = image.constScanLine(y);
    *target++ = 0;
    for (int x = 0; x < image.width(); ++x, source += 4) {
        *target++ = source[2];
        *target++ = source[1];
        *target++ = source[0];
        if (alpha)
            *target++ = source[3];
    }
}

// One band of rows, deflated on its own: raw deflate data, the Adler-32 and length of its rows.
struct Band {
    int firstRow = 0;
    int rows = 0;
    std::vector<unsigned char> data;
    uLong adler = 1;
    uLong crc = 0; // of "IDAT" and the data: the band is one chunk of its own
    bool ok = false;
};

void deflateBand(const QImage &image, bool alpha, bool last, Band *band)
{
    z_stream stream {};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const int width = image.width();
    const size_t rowBytes = 1 + size_t(width) * (alpha ? 4 : 3);
    // A sync flush adds an empty stored block; the margin holds it and the last block's end.
    band->data.resize(deflateBound(&stream, uLong(rowBytes * size_t(band->rows))) + 64);
    stream.next_out = band->data.data();
    stream.avail_out = uInt(band->data.size());
    std::vector<unsigned char> row(rowBytes);
    bool ok = true;
    for (int i = 0; i < band->rows && ok; ++i) {
        packRow(image, alpha, band->firstRow + i, row.data());
        band->adler = adler32(band->adler, row.data(), uInt(rowBytes));
        stream.next_in = row.data();
        stream.avail_in = uInt(rowBytes);
        const bool endOfBand = i == band->rows - 1;
        const int flush = !endOfBand ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&stream, flush);
        ok = stream.avail_in == 0 && (flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK);
    }
    band->data.resize(stream.total_out);
    deflateEnd(&stream);
    if (!ok)
        return;
    band->crc = crc32(crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4), band->data.data(), uInt(band->data.size()));
    band->ok = true;
}

bool writeBytes(QIODevice *device, const void *data, size_t length)
{
    return device->write(static_cast<const char *>(data), qint64(length)) == qint64(length);
}

bool writeChunk(QIODevice *device, const char *type, const unsigned char *data, size_t length, uLong crc)
{
    unsigned char head[8];
    qToBigEndian(quint32(length), head);
    std::copy(type, type + 4, head + 4);
    unsigned char tail[4];
    qToBigEndian(quint32(crc), tail);
    return writeBytes(device, head, sizeof head) && (length == 0 || writeBytes(device, data, length))
        && writeBytes(device, tail, sizeof tail);
}

bool writeChunk(QIODevice *device, const char *type, const unsigned char *data, size_t length)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (length > 0)
        crc = crc32(crc, data, uInt(length));
    return writeChunk(device, type, data, length, crc);
}

bool writeHead(const QImage &image, bool alpha, QIODevice *device)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    unsigned char header[13];
    qToBigEndian(quint32(image.width()), header);
    qToBigEndian(quint32(image.height()), header + 4);
    header[8] = 8; // bits per channel
    header[9] = alpha ? 6 : 2; // RGBA or RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, every row of type 0 here
    header[12] = 0; // not interlaced
    if (!writeBytes(device, signature, sizeof signature) || !writeChunk(device, "IHDR", header, sizeof header))
        return false;
    // As Qt's writer does: ffmpeg reads the resolution as the pixels' aspect ratio.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        unsigned char physical[9];
        qToBigEndian(quint32(image.dotsPerMeterX()), physical);
        qToBigEndian(quint32(image.dotsPerMeterY()), physical + 4);
        physical[8] = 1; // per metre
        if (!writeChunk(device, "pHYs", physical, sizeof physical))
            return false;
    }
    return true;
}

// One zlib stream on this thread, its output written as IDAT chunks of STREAM_CHUNK bytes.
bool writeStreamed(const QImage &image, bool alpha, QIODevice *device)
{
    constexpr size_t STREAM_CHUNK = 256 * 1024;
    z_stream stream {};
    if (deflateInit(&stream, 1) != Z_OK)
        return false;
    std::vector<unsigned char> row(1 + size_t(image.width()) * (alpha ? 4 : 3));
    std::vector<unsigned char> out(STREAM_CHUNK);
    bool ok = writeHead(image, alpha, device);
    for (int y = 0; y < image.height() && ok; ++y) {
        packRow(image, alpha, y, row.data());
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        const bool finish = y == image.height() - 1;
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
            const size_t produced = out.size() - stream.avail_out;
            ok = result != Z_STREAM_ERROR && (produced == 0 || writeChunk(device, "IDAT", out.data(), produced));
        } while (ok && (finish ? result != Z_STREAM_END : stream.avail_out == 0));
    }
    deflateEnd(&stream);
    return ok && writeChunk(device, "IEND", nullptr, 0);
}

} // namespace

int fastPngBands(int width, int height)
{
    if (qint64(std::max(width, 1)) * std::max(height, 1) > FAST_PNG_BAND_PIXELS)
        return 1;
    return std::clamp((std::max(height, 1) + FAST_PNG_BAND_ROWS - 1) / FAST_PNG_BAND_ROWS, 1, FAST_PNG_THREADS);
}

bool writeFastPng(const QImage &image, QIODevice *device)
{
    const bool alpha = image.format() == QImage::Format_ARGB32;
    // The byte order read is that of a little-endian QRgb: B, G, R, A.
    if ((!alpha && image.format() != QImage::Format_RGB32) || image.isNull() || !device || !device->isWritable()
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    const int height = image.height();
    const int bandCount = fastPngBands(image.width(), height);
    if (bandCount == 1)
        return writeStreamed(image, alpha, device);
    std::vector<Band> bands;
    bands.resize(size_t(bandCount));
    const int rowsPerBand = (height + bandCount - 1) / bandCount;
    for (int b = 0; b < bandCount; ++b) {
        bands[size_t(b)].firstRow = b * rowsPerBand;
        bands[size_t(b)].rows = std::max(0, std::min(rowsPerBand, height - b * rowsPerBand));
    }
    // A last band without rows cannot happen (rowsPerBand rounds up), but a sync-flushed stream must end.
    if (bands.back().rows == 0)
        return false;
    {
        std::vector<std::thread> helpers;
        for (int b = 1; b < bandCount; ++b)
            helpers.emplace_back(deflateBand, std::cref(image), alpha, b == bandCount - 1, &bands[size_t(b)]);
        deflateBand(image, alpha, bandCount == 1, &bands[0]);
        for (std::thread &helper : helpers)
            helper.join();
    }
    uLong adler = bands[0].adler;
    const size_t rowBytes = 1 + size_t(image.width()) * (alpha ? 4 : 3);
    for (const Band &band : bands) {
        if (!band.ok)
            return false;
        if (&band != &bands[0])
            adler = adler32_combine(adler, band.adler, z_off_t(rowBytes * size_t(band.rows)));
    }

    if (!writeHead(image, alpha, device))
        return false;
    // The zlib stream: its header (deflate, 32 KiB window, fastest), the bands' data, the Adler-32.
    static const unsigned char zlibHeader[2] = { 0x78, 0x01 };
    if (!writeChunk(device, "IDAT", zlibHeader, sizeof zlibHeader))
        return false;
    for (const Band &band : bands) {
        if (!writeChunk(device, "IDAT", band.data.data(), band.data.size(), band.crc))
            return false;
    }
    unsigned char checksum[4];
    qToBigEndian(quint32(adler), checksum);
    return writeChunk(device, "IDAT", checksum, sizeof checksum) && writeChunk(device, "IEND", nullptr, 0);
}
