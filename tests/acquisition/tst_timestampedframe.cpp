/*
 * Runs annotateFrame on a generated gradient, reads the saved PNG back from a temporary folder and
 * checks its pixels, its format and the error texts. The tests share a fixed instant, a metadata
 * object and the gradient, so results do not depend on the clock. The pixel comparison builds its
 * reference separately by calling drawOverlays on an ARGB32 copy, then compares the two decoded
 * files. Input images are compared with untouched pixels afterwards, since annotating must work on
 * a copy.
 */
#include "acquisition/TimestampedFrame.h"

#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestTimestampedFrame : public QObject {
    Q_OBJECT

private:
    // Builds the same pixels on each call, so a fresh frame() can serve as the reference for an
    // unaltered input. Red and green wrap at 256: x = 300 gives red 44, while blue stays 90.
    static QImage frame()
    {
        QImage image(320, 320, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        }
        return image;
    }

    const QDateTime instant = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);
    const QJsonObject metadata { { "rsun", 1600 }, { "width", 4096 } };

private slots:
    void writesAnAnnotatedCopy()
    {
        QTemporaryDir dir;
        const QImage original = frame();
        // Neither source nor video_frames exists in the new folder, so success also proves that
        // missing parent folders are created.
        const QString target = dir.filePath("source/video_frames/frame_000000.png");
        QString error;
        QVERIFY(annotateFrame(original, target, instant, "AIA 171", metadata, true, true, &error));
        QVERIFY(error.isEmpty());
        const QImage copy(target);
        QCOMPARE(copy.size(), original.size());
        QCOMPARE(original, frame()); // the original is never drawn on
        // The timestamp box darkens the bottom-left corner region.
        const QRgb corner = copy.pixel(14, copy.height() - 14);
        // At (14, 306) the gradient is red 14 and green 306 % 256 = 50, so there is still room to
        // get darker; a fall in either channel is enough.
        const QRgb before = original.pixel(14, original.height() - 14);
        QVERIFY(qRed(corner) < qRed(before) || qGreen(corner) < qGreen(before));
    }

    void pixelsEqualTheFormerArgbPath_data()
    {
        QTest::addColumn<QImage>("input");
        QTest::addColumn<bool>("transparent");
        const QImage rgb = frame();
        QImage opaqueArgb = rgb.convertToFormat(QImage::Format_ARGB32);
        QImage seeThrough = opaqueArgb;
        // Alpha runs from 0 to 39 * 6 = 234, so these 40 pixels all stay below 255 and the image
        // really needs its alpha channel.
        for (int x = 0; x < 40; ++x)
            seeThrough.setPixel(x, 5, qRgba(200, 100, 50, x * 6));
        QTest::newRow("RGB32") << rgb << false;
        QTest::newRow("opaque ARGB32") << opaqueArgb << false;
        QTest::newRow("ARGB32 with transparency") << seeThrough << true;
        QTest::newRow("grayscale") << rgb.convertToFormat(QImage::Format_Grayscale8) << false;
        // The reduction to a palette loses colours, but the reference is made from this same
        // reduced input, so the loss does not upset the comparison.
        QTest::newRow("indexed") << rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither) << false;
        QTest::newRow("RGB888") << rgb.convertToFormat(QImage::Format_RGB888) << false;
    }

    // The faster copy (RGB32, zlib level 1) must decode to exactly what the ARGB32 copy saved at
    // the default level did, so the videos made from it stay the same.
    void pixelsEqualTheFormerArgbPath()
    {
        QFETCH(QImage, input);
        QFETCH(bool, transparent);
        QTemporaryDir dir;
        const QString target = dir.filePath("video_frames/frame_000000.png");
        const QImage before = input.copy();
        QVERIFY(annotateFrame(input, target, instant, "AIA 171", metadata, true, true));
        QCOMPARE(input, before);

        QImage former = input.convertToFormat(QImage::Format_ARGB32);
        drawOverlays(former, instant, "AIA 171", true, true, true, kmPerPixel(metadata, former.width()));
        const QString formerFile = dir.filePath("former.png");
        // PNG is lossless, so the compression level changes the file size but not the pixels; a
        // mismatch below comes from drawing or conversion.
        QVERIFY(former.save(formerFile, "PNG", -1));

        const QImage copy(target);
        QCOMPARE(copy.hasAlphaChannel(), transparent);
        // QImage treats images of different formats as unequal, so both sides are brought to
        // ARGB32 before their pixels are compared.
        QCOMPARE(
            copy.convertToFormat(QImage::Format_ARGB32), QImage(formerFile).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(timestampedCanvas(input).format(), transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("null image") << 0 << "cannot decode downloaded PNG";
        QTest::newRow("folder blocked by a file") << 1 << "cannot create timestamped frame directory";
        QTest::newRow("target is a folder") << 2 << "cannot save timestamped PNG";
    }

    void failures()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QImage image = frame();
        QString target = dir.filePath("video_frames/frame_000000.png");
        if (kind == 0)
            image = QImage();
        if (kind == 1) {
            // The empty file stays on disk after this block and occupies the name the folder
            // needs, so creating the folder fails.
            QFile blocker(dir.filePath("video_frames"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // mkpath turns the whole target path into a folder, so the parent exists and the failure
        // comes only at the save.
        if (kind == 2)
            QVERIFY(QDir().mkpath(target));
        QString text;
        QVERIFY(!annotateFrame(image, target, instant, "AIA 171", metadata, true, false, &text));
        QCOMPARE(text, error);
        QVERIFY(!annotateFrame(image, target, instant, "AIA 171", metadata, true, false)); // no error pointer
    }
};

QTEST_MAIN(TestTimestampedFrame)
#include "tst_timestampedframe.moc"
