/*
 * Checks that a DifferenceSequence picks running difference partners by time, and that it turns
 * the first frame along with the Sun before subtracting or dividing. Synthetic Suns whose pattern
 * turns at a known rate are saved to a temporary directory and handed over as files with metadata
 * and times. The resulting pictures are each reduced to one rms number, and two exposures of the
 * same moment supply the noise level against which the limits are set. The two table-driven tests
 * need no rendered Sun: one works from frame times alone, the other from flat grey pictures and
 * their metadata.
 */
#include "annotation/DifferenceSequence.h"
#include "annotation/SolarRotation.h"
#include "annotation/SolarView.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

// Derotated base differences and running differences by time lag.
class TestDifferenceDerotation : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first to build a table, then runs the slot of the
    // same name once for each row.
    void runningLagPicksTheNearestFrameFarEnoughBack_data();
    void runningLagPicksTheNearestFrameFarEnoughBack();
    void derotatedBaseLeavesOnlyTheNoise();
    void ratioIsDerotatedLikeTheBaseDifference();
    void derotationSaysWhatItAssumed_data();
    void derotationSaysWhatItAssumed();
};

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
const QSize kSize(512, 512);
const QDateTime kStart(QDate(2014, 5, 21), QTime(6, 0), Qt::UTC);

QJsonObject diskMetadata()
{
    // The 1-based reference pixel 256.5 puts the disk centre at 256.0 in continuous coordinates,
    // the centre that residual and greyOffset have written in, as they have the radius of 200.
    // Change them together. No observer position is given here; the tests that need one insert it.
    return QJsonObject { { "width", 512 }, { "height", 512 }, { "rsun", 200.0 }, { "refPixelX", 256.5 },
        { "refPixelY", 256.5 }, { "dsun", 151400000000.0 } };
}

// A surface pattern fixed on a rigidly turning Sun: blobs and ridges of 6 to 15 degrees in heliographic
// latitude and longitude of the non-rotating frame, turned back by the Carrington rate to `epoch`.
double surface(double latitude, double longitude)
{
    // The value stays between 35 and 185, so a few grey levels of noise do not reach 0 or 255. The
    // longitude factors are whole numbers, which makes the pattern join up without a seam at 360
    // degrees.
    return 110.0 + 45.0 * std::sin(18.0 * longitude * kDegree) * std::cos(12.0 * latitude * kDegree)
        + 30.0 * std::cos(31.0 * longitude * kDegree + 0.5) * std::sin(23.0 * latitude * kDegree);
}

// The Sun of that pattern at `when`, with Gaussian noise of `sigma` grey levels on every pixel.
QImage renderSun(const QDateTime &when, double sigma, unsigned seed)
{
    const SolarView view = solarView(diskMetadata(), kSize, when, nullptr);
    // A fixed seed makes a picture repeatable; frames that should have independent noise need
    // different seeds.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    // Signed days since kStart, the moment at which the pattern is unturned. Six hours give 0.25,
    // which at roughly 14.2 degrees a day is a turn of about 3.5 degrees.
    const double days = double(kStart.msecsTo(when)) / 86400000.0;
    QImage image(kSize, QImage::Format_RGB32);
    for (int y = 0; y < kSize.height(); ++y) {
        for (int x = 0; x < kSize.width(); ++x) {
            // Sky level, kept where the pixel does not fall on the disk.
            double value = 20.0;
            HeliographicPoint point;
            if (SolarRotation::heliographicFromPixel(QPointF(x + 0.5, y + 0.5), view, &point)) {
                // Adding the observer's longitude makes the angle independent of where the
                // observer stands. Subtracting the turn since kStart then finds the spot of the
                // unturned pattern that has now rotated to this pixel.
                const double inertial = point.centralMeridianDistance + view.observerLongitude
                    - SolarRotation::siderealRate(RotationLaw::Carrington, point.latitude) * days;
                value = surface(point.latitude, inertial);
            }
            // Noise is drawn for sky pixels too, so every pixel takes its turn in the random
            // sequence wherever the disk lies.
            const int grey = std::clamp(int(std::lround(value + noise(random))), 0, 255);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    return image;
}

// Root mean square of the difference (grey levels of the originals) inside 0.9 of the radius.
double residual(const QImage &difference)
{
    // Undoes the grey mapping of a difference picture: with a clip of 32 levels, grey 160 reads as
    // 32 x 32 / 127, about 8 levels. Differences beyond the clip were already cut, so the result
    // cannot exceed about 32. A null picture leaves count at 0 and gives NaN, which fails both the
    // upper and the lower limits in the tests.
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < difference.height(); ++y) {
        for (int x = 0; x < difference.width(); ++x) {
            if (std::hypot(x + 0.5 - 256.0, y + 0.5 - 256.0) > 0.9 * 200.0)
                continue;
            const double levels = (qGray(difference.pixel(x, y)) - 128) * kDifferenceClipLevels / 127.0;
            sum += levels * levels;
            ++count;
        }
    }
    return std::sqrt(sum / count);
}

// Root mean square of the grey offset from 128 inside 0.9 of the radius, for pictures on any grey scale.
double greyOffset(const QImage &picture)
{
    // A ratio picture has a logarithmic scale, so its greys are not turned back into levels. The
    // result only means something next to another picture of the same mode.
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (std::hypot(x + 0.5 - 256.0, y + 0.5 - 256.0) > 0.9 * 200.0)
                continue;
            const double offset = qGray(picture.pixel(x, y)) - 128;
            sum += offset * offset;
            ++count;
        }
    }
    return std::sqrt(sum / count);
}

} // namespace

void TestDifferenceDerotation::runningLagPicksTheNearestFrameFarEnoughBack_data()
{
    QTest::addColumn<QVector<int>>("seconds"); // frame times after the start; -1: no time
    QTest::addColumn<int>("lag");
    QTest::addColumn<QVector<int>>("pairs"); // current, earlier, current, earlier, ...
    // Seconds between the two frames of each pair; -1 where the current frame has no time.
    QTest::addColumn<QVector<int>>("lags");
    // Frames 0 and 1 have nothing 120 s before them and give no output. In the gap row, the frame
    // at 660 s cannot use the one at 600 s, only 60 s back, and takes the one at 120 s: a lag of
    // 540 s.
    QTest::newRow("even cadence") << QVector<int> { 0, 60, 120, 180 } << 120 << QVector<int> { 2, 0, 3, 1 }
                                  << QVector<int> { 120, 120 };
    // The gap does not halve the sequence: after it, the frame just far enough back is taken.
    QTest::newRow("a gap") << QVector<int> { 0, 60, 120, 600, 660 } << 120 << QVector<int> { 2, 0, 3, 2, 4, 2 }
                           << QVector<int> { 120, 480, 540 };
    QTest::newRow("lag longer than the run") << QVector<int> { 0, 60, 120 } << 3600 << QVector<int>() << QVector<int>();
    // Frame 3 has no time and reuses frame 1, the partner of frame 2. Frame 4 at 240 s goes by
    // time again and finds frame 2, 120 s back.
    QTest::newRow("a frame without time keeps the partner before it") << QVector<int> { 0, 60, 120, -1,
        240 } << 60 << QVector<int> { 1, 0, 2, 1, 3, 1, 4, 2 } << QVector<int> { 60, 60, -1, 120 };
}

void TestDifferenceDerotation::runningLagPicksTheNearestFrameFarEnoughBack()
{
    QFETCH(QVector<int>, seconds);
    QFETCH(int, lag);
    QFETCH(QVector<int>, pairs);
    QFETCH(QVector<int>, lags);
    QVector<DifferenceFrameSource> frames;
    for (int s : seconds)
        frames.append({ QStringLiteral("/nowhere.png"), QJsonObject(), s < 0 ? QDateTime() : kStart.addSecs(s) });
    // The step of 5 would leave no output for these short runs, so the expected pairs also show
    // that a lag overrides the step. The files need not exist, because pairing reads no picture.
    const DifferenceSequence sequence(DifferenceMode::Running, 5, frames, lag);
    QCOMPARE(sequence.outputCount(), pairs.size() / 2);
    for (int output = 0; output < sequence.outputCount(); ++output) {
        QCOMPARE(sequence.sourceIndex(output), pairs.at(2 * output));
        QCOMPARE(sequence.earlierIndex(output), pairs.at(2 * output + 1));
        QCOMPARE(int(sequence.lagSeconds(output)), lags.at(output));
    }
    // Without a lag the step in frames holds.
    QCOMPARE(DifferenceSequence(DifferenceMode::Running, 1, frames).earlierIndex(0), 0);
}

void TestDifferenceDerotation::derotatedBaseLeavesOnlyTheNoise()
{
    QTemporaryDir dir;
    constexpr double sigma = 2.0;
    const QDateTime later = kStart.addSecs(6 * 3600);
    QVector<DifferenceFrameSource> frames;
    // The first two frames share one time, so they differ by noise alone.
    const QDateTime times[] = { kStart, kStart, later };
    for (int i = 0; i < 3; ++i) {
        const QString file = dir.filePath(QStringLiteral("frame_%1.png").arg(i));
        // Seeds 7, 8 and 9 keep the noise independent. With one seed, frames 0 and 1 would be
        // identical and the noise level zero.
        QVERIFY(renderSun(times[i], sigma, 7u + unsigned(i)).save(file));
        frames.append({ file, diskMetadata(), times[i] });
    }
    // The law has to be the one renderSun turns the pattern by; another rate would leave a drift
    // in the residual.
    DifferenceSequence derotated(DifferenceMode::Base, 1, frames, 0, RotationLaw::Carrington);
    DifferenceSequence plain(DifferenceMode::PlainBase, 1, frames);
    // Frame 1 is the first again with fresh noise: what two exposures of an unchanged Sun differ by.
    const double noise = residual(plain.frame(1));
    const double derotatedResidual = residual(derotated.frame(2));
    const double plainResidual = residual(plain.frame(2));
    QVERIFY(derotated.wasDerotated(2));
    QVERIFY(!plain.wasDerotated(2));
    qInfo("6 h of rigid rotation on a 400 px disk: residual rms %.2f grey levels derotated, %.2f plain; "
          "noise alone %.2f",
        derotatedResidual, plainResidual, noise);
    // Subtracting two frames of sigma 2 leaves about 2 x sqrt(2) = 2.8 levels, so the limits lie
    // near 3.4 and 11.3, the latter well below the clip of 32.
    QVERIFY2(derotatedResidual < 1.2 * noise, qPrintable(QString::number(derotatedResidual)));
    QVERIFY2(plainResidual > 4.0 * noise, qPrintable(QString::number(plainResidual)));
}

void TestDifferenceDerotation::ratioIsDerotatedLikeTheBaseDifference()
{
    QTemporaryDir dir;
    const QDateTime later = kStart.addSecs(6 * 3600);
    QVector<DifferenceFrameSource> frames;
    const QDateTime times[] = { kStart, kStart, later };
    for (int i = 0; i < 3; ++i) {
        const QString file = dir.filePath(QStringLiteral("frame_%1.png").arg(i));
        QVERIFY(renderSun(times[i], 2.0, 17u + unsigned(i)).save(file));
        frames.append({ file, diskMetadata(), times[i] });
    }
    DifferenceSequence ratio(DifferenceMode::Ratio, 1, frames, 0, RotationLaw::Carrington);
    // Without frame times nothing can be derotated: the first frame divides as it was.
    QVector<DifferenceFrameSource> untimed = frames;
    // Only the copied frame entries lose their times; both sequences read the same files, so the
    // pictures differ by derotation alone.
    for (DifferenceFrameSource &frame : untimed)
        frame.utc = QDateTime();
    DifferenceSequence plain(DifferenceMode::Ratio, 1, untimed, 0, RotationLaw::Carrington);
    // Frame 1 over frame 0 is the noise level on the ratio's own grey scale, which is why the
    // factors 1.2 and 4 carry over from the base difference test.
    const double noise = greyOffset(ratio.frame(1));
    const double derotated = greyOffset(ratio.frame(2));
    const double undone = greyOffset(plain.frame(2));
    QVERIFY(ratio.wasDerotated(2));
    QVERIFY(!plain.wasDerotated(2));
    qInfo("6 h of rigid rotation, ratio: rms %.2f grey levels derotated, %.2f not; noise alone %.2f", derotated, undone,
        noise);
    QVERIFY2(derotated < 1.2 * noise, qPrintable(QString::number(derotated)));
    QVERIFY2(undone > 4.0 * noise, qPrintable(QString::number(undone)));
}

void TestDifferenceDerotation::derotationSaysWhatItAssumed_data()
{
    QTest::addColumn<QJsonObject>("metadata");
    QTest::addColumn<bool>("derotated");
    QTest::addColumn<QStringList>("notes");
    const QJsonObject earth = diskMetadata();
    QJsonObject placed = earth;
    placed.insert("hgln_obs", 0.0);
    placed.insert("hglt_obs", 2.1);
    QJsonObject orbiter = earth;
    // Half an astronomical unit in metres, too far from the Earth's distance for the Earth to be
    // assumed as observer.
    orbiter.insert("dsun", 0.5 * 149597870700.0);
    QJsonObject orbiterPlaced = orbiter;
    orbiterPlaced.insert("hgln_obs", -40.0);
    orbiterPlaced.insert("hglt_obs", 5.0);
    QTest::newRow("earth assumed") << earth << true
                                   << QStringList { "the metadata does not say where the observer is; the Earth is "
                                                    "assumed" };
    QTest::newRow("observer given") << placed << true << QStringList();
    // The notes are compared word for word, including the three decimals of the distance, so a
    // change of wording has to be made here as well.
    QTest::newRow("observer far from the earth, not given")
        << orbiter << false
        << QStringList { "not derotated: the observer is 0.500 AU from the Sun, so not at the Earth, and the metadata "
                         "does not say where it is; the first frame is taken as it was" };
    QTest::newRow("observer far from the earth, given") << orbiterPlaced << true << QStringList();
}

void TestDifferenceDerotation::derotationSaysWhatItAssumed()
{
    QFETCH(QJsonObject, metadata);
    QFETCH(bool, derotated);
    QFETCH(QStringList, notes);
    QTemporaryDir dir;
    QVector<DifferenceFrameSource> frames;
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(QStringLiteral("frame_%1.png").arg(i));
        QImage image(kSize, QImage::Format_RGB32);
        // Flat grey is enough, since only the decision to derotate and its notes are checked, not
        // the pixels.
        image.fill(qRgb(90, 90, 90));
        QVERIFY(image.save(file));
        frames.append({ file, metadata, kStart.addSecs(i * 6 * 3600) });
    }
    DifferenceSequence sequence(DifferenceMode::Base, 1, frames);
    QVERIFY(sequence.derotationNotes().isEmpty()); // nothing made yet
    // Making the frame is what fills in the notes, so it has to come before the two comparisons
    // below.
    QVERIFY(!sequence.frame(1).isNull());
    QCOMPARE(sequence.wasDerotated(1), derotated);
    QCOMPARE(sequence.derotationNotes(), notes);
}

// QImage works without a GUI application, so the test runs without a display. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestDifferenceDerotation)
#include "tst_differencederotation.moc"
