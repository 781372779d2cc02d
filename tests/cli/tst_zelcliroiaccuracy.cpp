#include "cli/CliProcess.h"
#include "roi/RoiVideoProbe.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

// Tracked ROIs end to end against an independent implementation: a session of three 4096-pixel AIA frames
// (the start, a day and five days later) whose disks are those of the SunPy table in tests/data/rotation;
// "zel-cli roi" renders tracked crops of the table's start points, and each decoded crop is found again in
// the originals by its pixel pattern. Its centre must lie where SunPy carried the point.
class TestZelCliRoiAccuracy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cropsLandWhereSunPyPutsThePoints();

private:
    std::unique_ptr<CliPortable> portable;
};

namespace {

constexpr int kSize = 4096;
constexpr int kCrop = 64;
const QString kStart = QStringLiteral("2014-05-21T18:45:00Z");

// A grey level per pixel that no neighbouring offset repeats: a hash of the position in 16 steps.
int patternAt(int x, int y)
{
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u;
    h *= 2654435761u;
    return int(h >> 28) * 16 + 8;
}

struct Point {
    double x0 = 0, y0 = 0; // start, picture pixels
    double x[2] = {}; // after a day and after five days
    double y[2] = {};
};

struct Disk {
    double rsun = 0;
};

} // namespace

void TestZelCliRoiAccuracy::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());
}

void TestZelCliRoiAccuracy::cropsLandWhereSunPyPutsThePoints()
{
    // The table's Howard-law rows of one date, after 24 h and 120 h, for centres within 0.9 of the radius.
    QFile table(TestEnvironment::testDataPath(QStringLiteral("rotation/sunpy-table.csv")));
    QVERIFY(table.open(QIODevice::ReadOnly));
    QMap<QString, Point> points; // by latitude,longitude
    double rsun[3] = {};
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() != 16 || cells.at(0) != "howard" || QString::fromLatin1(cells.at(1)) != kStart)
            continue;
        const int hours = cells.at(2).toInt();
        if (hours != 24 && hours != 120)
            continue;
        const int slot = hours == 24 ? 0 : 1;
        const QString key = QString::fromLatin1(cells.at(3) + ',' + cells.at(4));
        Point &point = points[key];
        rsun[0] = cells.at(6).toDouble();
        rsun[slot + 1] = cells.at(11).toDouble();
        point.x0 = cells.at(7).toDouble();
        point.y0 = cells.at(8).toDouble();
        const bool inside = cells.at(9).toDouble() <= 0.9 && cells.at(14).toDouble() <= 0.9 && cells.at(15) == "1";
        point.x[slot] = inside ? cells.at(12).toDouble() : qQNaN();
        point.y[slot] = cells.at(13).toDouble();
    }
    QStringList chosen;
    for (auto it = points.cbegin(); it != points.cend(); ++it) {
        if (!std::isnan(it->x[0]) && !std::isnan(it->x[1]) && it->x[0] != 0.0 && it->x[1] != 0.0)
            chosen.append(it.key());
    }
    // Every third of them keeps the run short and still spans the latitudes.
    QStringList rois;
    for (int i = 0; i < chosen.size(); i += 3)
        rois.append(chosen.at(i));
    QVERIFY2(rois.size() >= 6, qPrintable(QString::number(rois.size())));

    QTemporaryDir dir;
    SessionFixture session(dir.filePath(QStringLiteral("20140521_184500__20140526_184500")));
    session.addSourceEntry(10, QStringLiteral("AIA 171"), QStringLiteral("AIA"));
    session.setRecordValue(QStringLiteral("videoFps"), 1);
    QImage pattern(kSize, kSize, QImage::Format_Grayscale8);
    for (int y = 0; y < kSize; ++y) {
        uchar *line = pattern.scanLine(y);
        for (int x = 0; x < kSize; ++x)
            line[x] = uchar(patternAt(x, y));
    }
    QVERIFY(QDir().mkpath(session.filePath(QStringLiteral("AIA"))));
    const QDateTime start = QDateTime::fromString(kStart, Qt::ISODate).toUTC();
    const qint64 offsets[3] = { 0, 24 * 3600, 120 * 3600 };
    for (int f = 0; f < 3; ++f) {
        const QString file = QStringLiteral("AIA/frame_%1.png").arg(f, 6, 10, QLatin1Char('0'));
        QVERIFY(pattern.save(session.filePath(file)));
        const QString utc = start.addSecs(offsets[f]).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        // The manifest keeps no distance: the apparent radius, RSun x Scale, gives it.
        session.addManifestRow({ { "SourceId", "10" }, { "Source", "AIA 171" }, { "RequestIndex", QString::number(f) },
            { "RequestedUTC", utc }, { "ActualUTC", utc }, { "DeltaSeconds", "0" }, { "ToleranceSeconds", "30" },
            { "ImageId", QString::number(500 + f) }, { "File", file }, { "Status", "OK" }, { "Scale", "0.6" },
            { "ScaleCorrection", "1" }, { "SourceWidth", "4096" }, { "SourceHeight", "4096" },
            { "RSun", QString::number(rsun[f], 'f', 4) }, { "RefPixelX", "2048.5" }, { "RefPixelY", "2048.5" } });
    }
    session.writeAll();

    QStringList arguments { QStringLiteral("roi"), session.directory(), QStringLiteral("--crf"), QStringLiteral("0"),
        QStringLiteral("--no-timestamp"), QStringLiteral("--no-source-label"), QStringLiteral("--no-scale-bar") };
    for (int r = 0; r < rois.size(); ++r) {
        const Point &point = points.value(rois.at(r));
        arguments << QStringLiteral("--roi")
                  << QStringLiteral("P%1:%2,%3,%4,%4:track=howard")
                         .arg(r + 1)
                         .arg((point.x0 - kCrop / 2.0) / kSize, 0, 'f', 8)
                         .arg((point.y0 - kCrop / 2.0) / kSize, 0, 'f', 8)
                         .arg(double(kCrop) / kSize, 0, 'f', 8);
    }
    // No request is made: the scale bar, the only thing that could ask, is off.
    portable->writeIni(QStringLiteral("http://127.0.0.1:9"));
    const CliRun run = portable->run(arguments, 300000);
    if (run.exitCode != 0) {
        for (const QString &line : run.out.split(QLatin1Char('\n')).mid(-6))
            qWarning("%s", qPrintable(line));
        qWarning("%s", qPrintable(run.err.right(400)));
    }
    QCOMPARE(run.exitCode, 0);

    QVector<double> errors[2];
    for (int r = 0; r < rois.size(); ++r) {
        const Point &point = points.value(rois.at(r));
        const QString video = session.filePath(
            QStringLiteral("AIA/AIA__ROI_%1_P%2.mp4").arg(r + 1, 2, 10, QLatin1Char('0')).arg(r + 1));
        // The crop as drawn: its centre is where tracking starts, a fraction of a pixel from the table's point.
        const QPointF drawn(
            std::round(point.x0 - kCrop / 2.0) + kCrop / 2.0, std::round(point.y0 - kCrop / 2.0) + kCrop / 2.0);
        for (int f = 0; f < 3; ++f) {
            const QImage image = RoiVideoProbe::frameAt(video, f).convertToFormat(QImage::Format_Grayscale8);
            QVERIFY2(image.size() == QSize(kCrop, kCrop), qPrintable(video));
            const QPointF expected
                = f == 0 ? drawn : drawn + QPointF(point.x[f - 1] - point.x0, point.y[f - 1] - point.y0);
            const int ex = int(std::lround(expected.x() - kCrop / 2.0));
            const int ey = int(std::lround(expected.y() - kCrop / 2.0));
            // Where in the original the crop was cut: the offset whose pattern it matches best.
            long best = std::numeric_limits<long>::max();
            QPoint found;
            for (int dy = -8; dy <= 8; ++dy) {
                for (int dx = -8; dx <= 8; ++dx) {
                    long sum = 0;
                    for (int y = 0; y < kCrop; y += 2) {
                        const uchar *line = image.constScanLine(y);
                        for (int x = 0; x < kCrop; x += 2)
                            sum += std::abs(int(line[x]) - patternAt(ex + dx + x, ey + dy + y));
                    }
                    if (sum < best) {
                        best = sum;
                        found = QPoint(ex + dx, ey + dy);
                    }
                }
            }
            const QPointF centre = QPointF(found) + QPointF(kCrop / 2.0, kCrop / 2.0);
            const double error = std::hypot(centre.x() - expected.x(), centre.y() - expected.y());
            if (f == 0)
                QVERIFY2(error < 1e-9, qPrintable(QStringLiteral("%1: the first crop moved").arg(rois.at(r))));
            else
                errors[f - 1].append(error);
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        QVector<double> sorted = errors[slot];
        std::sort(sorted.begin(), sorted.end());
        qInfo("after %s: %d crops, median %.2f px, max %.2f px from SunPy (whole-pixel crops)",
            slot == 0 ? "a day" : "five days", int(sorted.size()), sorted.at(sorted.size() / 2), sorted.constLast());
        // Wanted: 1 px after a day, 2 px after five days; a whole-pixel crop alone may be 0.71 px off.
        QVERIFY2(sorted.constLast() <= (slot == 0 ? 1.0 : 2.0), qPrintable(QString::number(sorted.constLast())));
    }
}

QTEST_GUILESS_MAIN(TestZelCliRoiAccuracy)
#include "tst_zelcliroiaccuracy.moc"
