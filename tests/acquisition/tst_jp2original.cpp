/*
 * Checks the helpers that name, read and judge the JPEG 2000 original kept beside a PNG frame.
 * Files come from FakeJp2, whole or deliberately spoiled, and pass through the same steps as a
 * download: find the XML box, take the observation time from it, compare that with the frame time.
 * The tests go from the single steps to jp2OriginalProblem(), which joins them for a file on disk
 * and answers with a reason, or an empty string for a sound file. The last test covers the size
 * estimate with originals included.
 */
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/PlanEstimate.h"
#include "support/FakeJp2.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The reference instant for the whole file, in UTC like the header dates. The expected messages
// below spell it out as 2024-01-01T00:01:00Z, so changing it means changing them.
const QDateTime frameTime(QDate(2024, 1, 1), QTime(0, 1, 0), Qt::UTC);

// With split set, the fake header carries date and time in two elements, DATE_OBS and TIME_OBS, in
// place of one DATE-OBS.
FakeJp2::Header headerAt(const QDateTime &observed, bool split = false)
{
    FakeJp2::Header header;
    header.observedUtc = observed;
    header.splitDate = split;
    return header;
}

// A genuine PNG, used as an intact file of the wrong kind: it has to be refused for its signature,
// not for being damaged.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestJp2Original : public QObject {
    Q_OBJECT

private slots:
    void fileNames_data()
    {
        QTest::addColumn<QString>("png");
        QTest::addColumn<QString>("jp2");
        QTest::newRow("relative") << "AIA_171_20240101_000000/frame_000012.png"
                                  << "AIA_171_20240101_000000/frame_000012.jp2";
        QTest::newRow("absolute") << "/data/s/frame_000000.png"
                                  << "/data/s/frame_000000.jp2";
        // The suffix is matched without regard to case, and the new one is lower case whatever the
        // old one was.
        QTest::newRow("upper-case suffix") << "frame_000001.PNG"
                                           << "frame_000001.jp2";
    }

    void fileNames()
    {
        QFETCH(QString, png);
        QFETCH(QString, jp2);
        QCOMPARE(jp2FileNameFor(png), jp2);
    }

    // The header as the fake service writes it reads back to the same instant.
    void headerReadBack_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("DATE-OBS") << false;
        QTest::newRow("DATE_OBS and TIME_OBS") << true;
    }

    void headerReadBack()
    {
        QFETCH(bool, split);
        // The 350 ms show that fractions of a second survive the way through file and parser.
        const QDateTime observed = frameTime.addMSecs(350);
        QByteArray file = FakeJp2::file(headerAt(observed, split));
        QBuffer device(&file);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray xml;
        QString error;
        QVERIFY2(readJp2XmlBox(&device, &xml, &error), qPrintable(error));
        // The box content must come back byte for byte, without the box's length and type fields.
        QCOMPARE(xml, FakeJp2::headerXml(headerAt(observed, split)));
        QCOMPARE(jp2ObservationTime(xml, &error), observed);
    }

    void observationTimes_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused
        QTest::addColumn<QString>("error");
        const QDateTime at = frameTime;
        // ".35" is a fraction, not a count of milliseconds: it has to become 350 ms, not 35.
        QTest::newRow("with Z and centiseconds")
            << QByteArray("<meta><fits><DATE-OBS>2024-01-01T00:01:00.35Z</DATE-OBS></fits></meta>") << at.addMSecs(350)
            << QString();
        // Digits beyond the millisecond are cut off: .123456 becomes 123 ms.
        QTest::newRow("microseconds") << QByteArray("<meta><fits><DATE-OBS>2024-01-01T00:01:00.123456</DATE-OBS>"
                                                    "</fits></meta>")
                                      << at.addMSecs(123) << QString();
        QTest::newRow("slashes, time apart")
            << QByteArray("<meta><fits><DATE-OBS>2024/01/01</DATE-OBS><TIME-OBS>00:01:00</TIME-OBS></fits></meta>")
            << at << QString();
        // The date under helioviewer is well formed and equals the frame time, yet it must be
        // ignored: only the one inside fits counts.
        QTest::newRow("a date outside fits is not the observation") << QByteArray(
            "<meta><helioviewer><DATE-OBS>2024-01-01T00:01:00</DATE-OBS></helioviewer><fits>"
            "<NAXIS>2</NAXIS></fits></meta>") << QDateTime() << "the JP2 header has no DATE-OBS";
        // The date text is complete, but fits closes while DATE-OBS is still open. Broken XML is
        // refused even when a usable date was already read.
        QTest::newRow("not XML") << QByteArray("<meta><fits><DATE-OBS>2024-01-01T00:01:00</fits></meta>") << QDateTime()
                                 << "the JP2 header is no parsable XML";
        QTest::newRow("no date") << QByteArray("<meta><fits><NAXIS>2</NAXIS></fits></meta>") << QDateTime()
                                 << "the JP2 header has no DATE-OBS";
        QTest::newRow("a date that is none") << QByteArray("<meta><fits><DATE-OBS>yesterday</DATE-OBS></fits></meta>")
                                             << QDateTime() << "the JP2 header's DATE-OBS \"yesterday\" is no date";
        // The shape is right but the month does not exist, so the text has to be checked as a
        // calendar date and not just as a pattern. The message quotes it unchanged.
        QTest::newRow("month 13") << QByteArray("<meta><fits><DATE-OBS>2024-13-01T00:01:00</DATE-OBS></fits></meta>")
                                  << QDateTime() << "the JP2 header's DATE-OBS \"2024-13-01T00:01:00\" is no date";
    }

    void observationTimes()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QDateTime, expected);
        QFETCH(QString, error);
        QString reason;
        const QDateTime observed = jp2ObservationTime(xml, &reason);
        QCOMPARE(observed, expected);
        // Only the start is compared, because the reason may go on with details such as the XML
        // parser's own message.
        if (!expected.isValid())
            QVERIFY2(reason.startsWith(error), qPrintable(reason));
    }

    // What a downloaded file may be, and whether it is kept as the frame's original.
    void problems_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<QString>("problem"); // the start of the reason, empty: a sound original
        const QByteArray good = FakeJp2::file(headerAt(frameTime.addMSecs(350)));
        QTest::newRow("the service's original") << good << QString();
        // This row and the next two frame the tolerance: 1500 ms and 2000 ms off are accepted, in
        // either direction one of them, and 3000 ms is refused.
        QTest::newRow("1.5 s later") << FakeJp2::file(headerAt(frameTime.addMSecs(1500))) << QString();
        QTest::newRow("2 s earlier") << FakeJp2::file(headerAt(frameTime.addMSecs(-2000))) << QString();
        QTest::newRow("3 s later") << FakeJp2::file(headerAt(frameTime.addSecs(3)))
                                   << "the JP2 header's DATE-OBS 2024-01-01T00:01:03.000Z is not the frame time "
                                      "2024-01-01T00:01:00Z";
        QTest::newRow("another frame") << FakeJp2::file(headerAt(frameTime.addSecs(3600)))
                                       << "the JP2 header's DATE-OBS 2024-01-01T01:01:00.000Z is not";
        QTest::newRow("missing") << QByteArray() << "the JPEG 2000 original is missing";
        QTest::newRow("a PNG") << pngBytes() << "not a JPEG 2000 file (no JP2 signature box)";
        QTest::newRow("the service's error object")
            << QByteArray("{\"error\":\"No image found with id 7.\",\"errno\":24}")
            << "not a JPEG 2000 file (no JP2 signature box)";
        // The first 12 bytes are the complete signature box, so the check gets past it and must
        // fail at the next box, where the file type is expected.
        QTest::newRow("signature only, then garbage")
            << good.left(12) + QByteArray(40, 'x') << "not a JPEG 2000 file (no file type box";
        // The search finds the box's type field. Keeping 30 bytes from there leaves the 4 type
        // bytes and 26 bytes of content, so the length stated in the box reaches past the end of
        // the file.
        QTest::newRow("cut inside the header box")
            << good.left(good.indexOf("xml ") + 30) << "the JP2 file has a box longer than the file";
        // The length field stands 4 bytes before the type, so this cut falls exactly between two
        // boxes. What remains is well formed and merely lacks the header, hence another reason
        // than in the row above.
        QTest::newRow("cut before the header box")
            << good.left(good.indexOf("xml ") - 4) << "the JP2 file holds no XML header box";
        QTest::newRow("header not XML") << FakeJp2::fileWithXml("<meta><fits><DATE-OBS>2024-01-01T00:01:00</fits>")
                                        << "the JP2 header is no parsable XML";
        QTest::newRow("header without date")
            << FakeJp2::fileWithXml("<?xml version=\"1.0\"?><meta><fits><NAXIS>2</NAXIS></fits></meta>")
            << "the JP2 header has no DATE-OBS";
    }

    void problems()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("frame_000000.jp2");
        // For the row without bytes no file is written at all, so the path leads nowhere. An empty
        // file would be a different case.
        if (!bytes.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        const QString found = jp2OriginalProblem(path, frameTime);
        // An empty reason means the file is kept. Otherwise the start of the message must match,
        // which also proves that the expected check refused it and not an earlier one.
        if (problem.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.startsWith(problem), qPrintable(found));
    }

    // A box with a 64-bit length (XLBox) before the header is stepped over like any other.
    void extendedBoxLength()
    {
        const QByteArray good = FakeJp2::file(headerAt(frameTime));
        // The start of the XML box: its 4-byte length precedes the type that is searched for.
        const int xmlAt = good.indexOf("xml ") - 4;
        // A length field of 1 announces that the real length follows the type as 8 bytes. Here
        // that is 0x14 = 20, made up of these 16 header bytes and the 4 bytes appended next. The
        // explicit 16 is needed because the literal contains zero bytes, at which QByteArray would
        // otherwise stop.
        QByteArray padding("\x00\x00\x00\x01uuid\x00\x00\x00\x00\x00\x00\x00\x14", 16);
        padding += QByteArray(4, 'p');
        QByteArray file = good.left(xmlAt) + padding + good.mid(xmlAt);
        QBuffer device(&file);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray xml;
        QString error;
        QVERIFY2(readJp2XmlBox(&device, &xml, &error), qPrintable(error));
        QCOMPARE(jp2ObservationTime(xml, &error), frameTime);
    }

    void estimateCountsOriginals()
    {
        // A frame 1024 pixels wide counts as 2 * 1024 * 1024 = 2,097,152 bytes for the PNG, and
        // the original adds a fixed amount on top.
        QCOMPARE(PlanEstimate::bytesPerFrame(1024, true), qint64(2 * 1024 * 1024) + jp2BytesPerFrame);
        // Leaving out the last argument means no originals, so the difference for 100 frames is
        // exactly 100 originals.
        QCOMPARE(
            PlanEstimate(100, 1024, 3.0, true).bytes() - PlanEstimate(100, 1024, 3.0).bytes(), 100 * jp2BytesPerFrame);
        AcquisitionSettings settings;
        settings.startUtc = frameTime;
        // 540 s at a cadence of 60 s make 540 / 60 + 1 = 10 frames, since start and end both
        // count. That is the 10 in the last comparison.
        settings.endUtc = frameTime.addSecs(540);
        settings.cadenceSeconds = 60;
        settings.imageWidth = 512;
        settings.sources.append(SelectedSource { 10, QStringLiteral("AIA 171"), QString() });
        const qint64 without = PlanEstimate::forSettings(settings).bytes();
        settings.keepJp2 = true;
        QCOMPARE(PlanEstimate::forSettings(settings).bytes(), without + 10 * jp2BytesPerFrame);
    }
};

QTEST_MAIN(TestJp2Original)
#include "tst_jp2original.moc"
