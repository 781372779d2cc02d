/*
 * Feeds generated images to the PNG writer, reads the result back with Qt's own decoder and
 * demands identical pixels, size, alpha and resolution. Each check is a pair: a _data() slot fills
 * a table, and Qt Test runs the slot of the matching name once per row. The other two pairs pin
 * down how many bands an image size is split into, and which images and devices the writer must
 * turn down.
 */
#include "acquisition/FastPng.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

// A pattern whose every channel differs per pixel, so that a swapped or shifted byte shows.
QImage patterned(QSize size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Only ARGB32 gets a varying alpha. Pixel (1, 2) becomes alpha 59, red 9, green 31,
            // blue 7. Pixel (0, 0) has alpha 0 but green 5, so even the 1 x 1 case shows whether
            // the colour beneath full transparency survives.
            const int alpha = format == QImage::Format_ARGB32 ? (x * 37 + y * 11) % 256 : 255;
            image.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 13 + 5) % 256, (x + y * 3) % 256, alpha));
        }
    }
    return image;
}

} // namespace

class TestFastPng : public QObject {
    Q_OBJECT

private slots:
    void decodesToTheSamePixels_data()
    {
        QTest::addColumn<QSize>("size");
        // The format travels through the table as a plain int and is cast back to QImage::Format
        // in the test.
        QTest::addColumn<int>("format");
        QTest::newRow("opaque 256 x 256") << QSize(256, 256) << int(QImage::Format_RGB32);
        QTest::newRow("opaque 1 x 1") << QSize(1, 1) << int(QImage::Format_RGB32);
        QTest::newRow("opaque 3 x 5") << QSize(3, 5) << int(QImage::Format_RGB32);
        QTest::newRow("transparent 257 x 63") << QSize(257, 63) << int(QImage::Format_ARGB32);
        QTest::newRow("transparent 1 x 1") << QSize(1, 1) << int(QImage::Format_ARGB32);
        // Tall enough for bands deflated apart, joined into one stream; the last band shorter.
        QTest::newRow("opaque 301 x 1025, bands") << QSize(301, 1025) << int(QImage::Format_RGB32);
        QTest::newRow("transparent 64 x 513, bands") << QSize(64, 513) << int(QImage::Format_ARGB32);
        QTest::newRow("opaque 5 x 257, bands") << QSize(5, 257) << int(QImage::Format_RGB32);
        // Over the bands' limit: one stream in many chunks.
        QTest::newRow("opaque 1500 x 1500, streamed") << QSize(1500, 1500) << int(QImage::Format_RGB32);
        // 2.31 million pixels here and 2.25 million in the row above, both more than the 1448 x
        // 1448 = 2,096,704 that bandsBySize() still expects in bands.
        QTest::newRow("transparent 2100 x 1100, streamed") << QSize(2100, 1100) << int(QImage::Format_ARGB32);
    }

    void decodesToTheSamePixels()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        const QImage image = patterned(size, QImage::Format(format));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(writeFastPng(image, &buffer));
        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        // Naming the format keeps Qt from trying other decoders, so a damaged PNG ends as a null
        // image and fails the size check.
        const QImage decoded = QImage::fromData(bytes, "PNG");
        QCOMPARE(decoded.size(), size);
        QCOMPARE(decoded.hasAlphaChannel(), format == int(QImage::Format_ARGB32));
        // The resolution goes along as Qt's writer keeps it: ffmpeg takes it for the pixels' aspect ratio.
        QCOMPARE(decoded.dotsPerMeterX(), image.dotsPerMeterX());
        QCOMPARE(decoded.dotsPerMeterY(), image.dotsPerMeterY());
        // QImage's comparison also looks at the format, and the decoder may choose another one
        // than the source had. Both sides therefore go to ARGB32, which is not premultiplied and
        // so loses no colour at low alpha.
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    }

    void bandsBySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bands");
        QTest::newRow("1 row") << 1024 << 1 << 1;
        QTest::newRow("one band's rows") << 1024 << FAST_PNG_BAND_ROWS << 1;
        // A single row beyond a full band already opens a second band: the division rounds up.
        QTest::newRow("one row more") << 1024 << FAST_PNG_BAND_ROWS + 1 << 2;
        QTest::newRow("1024 px, as many as threads") << 1024 << 1024 << FAST_PNG_THREADS;
        // About twice the pixels of the row above and still the same count, so the thread count is
        // the upper limit.
        QTest::newRow("1448 px, still in bands") << 1448 << 1448 << FAST_PNG_THREADS;
        // The bands' output would cost each frame worker tens of MB: streamed in small chunks.
        QTest::newRow("2048 px, streamed") << 2048 << 2048 << 1;
        QTest::newRow("4096 px, streamed") << 4096 << 4096 << 1;
        // Zero rows still give one band, so a caller can rely on a count of at least 1.
        QTest::newRow("no rows") << 1024 << 0 << 1;
    }

    void bandsBySize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bands);
        QCOMPARE(fastPngBands(width, height), bands);
    }

    void refusesWhatItCannotWrite_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("deviceOpen");
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << true;
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << true;
        QTest::newRow("indexed") << int(QImage::Format_Indexed8) << true;
        QTest::newRow("device not open") << int(QImage::Format_RGB32) << false;
    }

    void refusesWhatItCannotWrite()
    {
        QFETCH(int, format);
        QFETCH(bool, deviceOpen);
        QImage image(16, 16, QImage::Format(format));
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // A closed buffer is the sole obstacle in the last row, whose format is one the writer
        // accepts.
        if (deviceOpen)
            QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(!writeFastPng(image, &buffer));
        // A null image has to be refused in every row, also where the device is open and ready.
        QVERIFY(!writeFastPng(QImage(), &buffer));
    }
};

QTEST_GUILESS_MAIN(TestFastPng)
#include "tst_fastpng.moc"
