/*
 * Checks the files built into the program under ":/Zel/": each icon opens with the expected size
 * and format and looks like a drawn picture, and the licence is whole UTF-8 text. The icons are
 * driven by a table of path and side length, so a new one needs only another row.
 */
#include <QFile>
#include <QImage>
#include <QResource>
#include <QSet>
#include <QTest>
#include <QTextCodec>

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void images_data();
    void images();
    void licenceText();
};

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    // One number is enough because the icons are square.
    QTest::addColumn<int>("size");
    QTest::newRow("icon") << QStringLiteral(":/Zel/images/icon.png") << 256;
    QTest::newRow("fileopen") << QStringLiteral(":/Zel/images/fileopen.png") << 48;
    QTest::newRow("ciak") << QStringLiteral(":/Zel/images/ciak.png") << 48;
    QTest::newRow("video") << QStringLiteral(":/Zel/images/video.png") << 64;
    QTest::newRow("stop") << QStringLiteral(":/Zel/images/stop.png") << 64;
    QTest::newRow("out") << QStringLiteral(":/Zel/images/out.png") << 64;
    QTest::newRow("help") << QStringLiteral(":/Zel/images/help.png") << 64;
    QTest::newRow("license") << QStringLiteral(":/Zel/images/license.png") << 64;
    QTest::newRow("clock") << QStringLiteral(":/Zel/images/clock.png") << 64;
    QTest::newRow("finish-flag") << QStringLiteral(":/Zel/images/finish-flag.png") << 64;
    QTest::newRow("logo") << QStringLiteral(":/Zel/images/logo.png") << 1024;
}

void TestResources::images()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QVERIFY(QFile::exists(path));
    // PNG data is already deflated, so compressing it again would gain little.
    QCOMPARE(QResource(path).compressionAlgorithm(), QResource::NoCompression);

    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // 8-bit RGBA PNGs load as ARGB32; 16-bit or palette files would not.
    QCOMPARE(image.format(), QImage::Format_ARGB32);

    // A drawn icon, not a filled square: transparent corners, an opaque
    // middle and more than a handful of colours.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    QSet<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A QRgb includes alpha, so the same colour at two opacities counts as two.
            colours.insert(pixel);
            if (qAlpha(pixel) == 255)
                ++opaque;
        }
    }
    // For a side of 48 there are 2304 pixels, and the integer limits ask for more than 230 and
    // fewer than 2073 opaque ones.
    QVERIFY2(opaque > size * size / 10, qPrintable(QString::number(opaque)));
    QVERIFY2(opaque < size * size * 9 / 10, qPrintable(QString::number(opaque)));
    QVERIFY2(colours.size() > 32, qPrintable(QString::number(colours.size())));
}

void TestResources::licenceText()
{
    const QString path = QStringLiteral(":/Zel/LICENSE.txt");
    QCOMPARE(QResource(path).compressionAlgorithm(), QResource::NoCompression);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(data.size() > 100);

    QTextCodec::ConverterState state;
    // Passing a state makes the codec count what it could not decode: invalidChars for broken
    // bytes, remainingChars for a sequence cut off at the end of the data.
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    QCOMPARE(state.invalidChars, 0);
    QCOMPARE(state.remainingChars, 0);
    QVERIFY(text.contains(QStringLiteral("Zel")));
}

// QImage needs no display, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
