#include "cli/CliProcess.h"
#include "roi/RoiVideoProbe.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <memory>

// A ROI that follows solar rotation, end to end: "zel-cli acquire" takes a day of frames from the fake
// server, whose Sun carries a spot turning at the Snodgrass & Ulrich Doppler rate; "zel-cli roi" renders a
// crop tracked by that law and a fixed crop of it, and the decoded videos show where the spot went. The
// positions themselves are checked against an independent implementation in tst_zelcliroiaccuracy.
class TestZelCliRoiTrack : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void trackedCropStaysOnTheSpotForADay();

private:
    std::unique_ptr<CliPortable> portable;
};

namespace {

constexpr int kWidth = 1024;
constexpr int kCrop = 128;
constexpr int kFrames = 13; // every 2 h over 24 h

// Centre of the dark pixels (below half the crop's brightest luminance) of a decoded crop.
QPointF spotCentre(const QImage &image, int *count)
{
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    }
    double sx = 0, sy = 0;
    *count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) * 2 < brightest) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++*count;
            }
        }
    }
    return *count > 0 ? QPointF(sx / *count, sy / *count) : QPointF(-1, -1);
}

} // namespace

void TestZelCliRoiTrack::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());
}

void TestZelCliRoiTrack::trackedCropStaysOnTheSpotForADay()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    // Early September: B0 is near +7 deg, so the tilt of the solar axis takes part.
    const QDateTime start(QDate(2026, 9, 7), QTime(0, 0), Qt::UTC);
    const FakeImageGeometry geometry = FakeImageGeometry::aia();
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start, 3600, 25, geometry);
    FakeSunspot spot;
    spot.latitude = 20.0;
    spot.centralMeridianDistance = -35.0;
    spot.epoch = start;
    spot.radiusDegrees = 2.5;
    server.setSunspot(10, spot);

    portable->writeIni(server.baseUrl());
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json")));
    QProcess acquire;
    portable->start(&acquire,
        { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2026-09-07T00:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2026-09-08T00:00:00Z"), QStringLiteral("--cadence"),
            QStringLiteral("7200"), QStringLiteral("--source"), QStringLiteral("AIA 171"), QStringLiteral("--width"),
            QString::number(kWidth), QStringLiteral("--no-video") });
    const CliRun acquired = CliPortable::finish(&acquire, 120000);
    QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
    const QString session = acquired.outLines().constLast();

    // The crop is drawn centred on the spot in the first frame.
    const QPointF first = FakeHelioviewerServer::sunspotPosition(geometry, kWidth, spot, start);
    const QPointF last = FakeHelioviewerServer::sunspotPosition(geometry, kWidth, spot, start.addSecs(86400));
    // The spot itself crosses a good part of the crop in a day, so a fixed crop loses it.
    QVERIFY2(last.x() - first.x() > 60.0, qPrintable(QString::number(last.x() - first.x())));
    const QString rect = QStringLiteral("%1,%2,%3,%3")
                             .arg((first.x() - kCrop / 2.0) / kWidth, 0, 'f', 6)
                             .arg((first.y() - kCrop / 2.0) / kWidth, 0, 'f', 6)
                             .arg(double(kCrop) / kWidth, 0, 'f', 6);
    const CliRun run = portable->run(
        { QStringLiteral("roi"), session, QStringLiteral("--roi"), QStringLiteral("Spot:%1:track=doppler").arg(rect),
            QStringLiteral("--roi"), QStringLiteral("Fixed:%1").arg(rect), QStringLiteral("--no-timestamp"),
            QStringLiteral("--no-source-label"), QStringLiteral("--no-scale-bar") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("ROI AIA 171 / Spot follows solar rotation from 2026-09-07T00:00:00Z "
                                             "(Snodgrass & Ulrich 1990 Doppler features).")),
        qPrintable(run.out));
    QVERIFY(!run.out.contains(QStringLiteral("Fixed follows")));
    QVERIFY(!run.out.contains(QStringLiteral("limb")));

    // rois.json keeps the choice and the frame the region refers to.
    QFile roisFile(QDir(session).absoluteFilePath(QStringLiteral("rois.json")));
    QVERIFY(roisFile.open(QIODevice::ReadOnly));
    const QJsonArray rois = QJsonDocument::fromJson(roisFile.readAll()).object().value("rois").toArray();
    QCOMPARE(rois.size(), 2);
    QCOMPARE(rois.at(0).toObject().value("followRotation").toBool(), true);
    QCOMPARE(rois.at(0).toObject().value("referenceUtc").toString(), QStringLiteral("2026-09-07T00:00:00Z"));
    QCOMPARE(rois.at(0).toObject().value("rotationLaw").toString(), QStringLiteral("doppler"));
    QCOMPARE(rois.at(1).toObject().value("followRotation").toBool(true), false);
    QVERIFY(!rois.at(1).toObject().contains("rotationLaw"));

    const QString archiveName = QStringLiteral("AIA_171_20260907_000000");
    const QDir folder(QDir(session).absoluteFilePath(archiveName));
    const QString tracked = folder.absoluteFilePath(archiveName + QStringLiteral("__ROI_01_Spot.mp4"));
    const QString fixed = folder.absoluteFilePath(archiveName + QStringLiteral("__ROI_02_Fixed.mp4"));
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(tracked);
    QCOMPARE(info.size, QSize(kCrop, kCrop));
    QCOMPARE(info.frames, kFrames);

    const QPointF middle(kCrop / 2.0, kCrop / 2.0);
    double worst = 0.0;
    for (int f = 0; f < kFrames; ++f) {
        const QImage image = RoiVideoProbe::frameAt(tracked, f);
        QVERIFY(!image.isNull());
        int count = 0;
        const QPointF centre = spotCentre(image, &count);
        QVERIFY2(count > 50, qPrintable(QStringLiteral("frame %1: %2 dark pixels").arg(f).arg(count)));
        const double off = std::hypot(centre.x() - middle.x(), centre.y() - middle.y());
        worst = std::max(worst, off);
        QVERIFY2(off <= 3.0, qPrintable(QStringLiteral("frame %1: spot %2 px from the crop centre").arg(f).arg(off)));
    }
    qInfo("tracked crop: spot at most %.2f px from the centre over the day", worst);

    // The fixed crop of the same region: the spot has moved westwards by what the fake Sun turned.
    int count = 0;
    const QPointF fixedStart = spotCentre(RoiVideoProbe::frameAt(fixed, 0), &count);
    QVERIFY(std::hypot(fixedStart.x() - middle.x(), fixedStart.y() - middle.y()) <= 3.0);
    // Half a day on it is well off centre; by the end it has left the fixed crop.
    const QPointF fixedNoon = spotCentre(RoiVideoProbe::frameAt(fixed, kFrames / 2), &count);
    QVERIFY2(count > 50 && fixedNoon.x() - middle.x() > 25.0, qPrintable(QString::number(fixedNoon.x())));

    // --track on the stored set: the fixed region follows the Sun too, from the frame it was given on.
    const CliRun again = portable->run({ QStringLiteral("roi"), session, QStringLiteral("--track"),
        QStringLiteral("--rotation-law"), QStringLiteral("doppler"), QStringLiteral("--no-timestamp"),
        QStringLiteral("--no-source-label"), QStringLiteral("--no-scale-bar") });
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY(again.out.contains(QStringLiteral("ROI AIA 171 / Fixed follows solar rotation from 2026-09-07T00:00:00Z "
                                              "(Snodgrass & Ulrich 1990 Doppler features).")));
    roisFile.close();
    QVERIFY(roisFile.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(roisFile.readAll()).object().value("rois").toArray();
    QCOMPARE(stored.at(1).toObject().value("followRotation").toBool(), true);
    QCOMPARE(stored.at(1).toObject().value("rotationLaw").toString(), QStringLiteral("doppler"));
    const QPointF nowTracked = spotCentre(RoiVideoProbe::frameAt(fixed, kFrames - 1), &count);
    QVERIFY2(count > 50 && std::hypot(nowTracked.x() - middle.x(), nowTracked.y() - middle.y()) <= 3.0,
        qPrintable(QStringLiteral("%1, %2").arg(nowTracked.x()).arg(nowTracked.y())));
}

QTEST_GUILESS_MAIN(TestZelCliRoiTrack)
#include "tst_zelcliroitrack.moc"
