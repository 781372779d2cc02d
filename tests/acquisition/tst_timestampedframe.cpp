#include "TimestampedFrame.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestTimestampedFrame : public QObject {
    Q_OBJECT

private:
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
        const QString target = dir.filePath("source/video_frames/frame_000000.png");
        QString error;
        QVERIFY(annotateFrame(original, target, instant, "AIA 171", metadata, true, true, &error));
        QVERIFY(error.isEmpty());
        const QImage copy(target);
        QCOMPARE(copy.size(), original.size());
        QCOMPARE(original, frame()); // the original is never drawn on
        // The timestamp box darkens the bottom-left corner region.
        const QRgb corner = copy.pixel(14, copy.height() - 14);
        const QRgb before = original.pixel(14, original.height() - 14);
        QVERIFY(qRed(corner) < qRed(before) || qGreen(corner) < qGreen(before));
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
            QFile blocker(dir.filePath("video_frames"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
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
