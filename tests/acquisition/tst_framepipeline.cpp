/*
 * Drives FramePipeline in two ways: process() handles one job and returns its outcome directly,
 * while submit() hands jobs to worker threads that report through the frameProcessed signal. job()
 * renders the downloaded picture into a temporary folder shared by the tests, and outcomes()
 * unpacks what a signal spy collected. The queued tests follow tickets from submit() to the report
 * and check order, cancelling and deletion.
 */
#include "acquisition/FramePipeline.h"
#include "support/FakeHelioviewerServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFramePipeline : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    const QDateTime instant = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);

    // The name is the key of the rendered picture: a name seen before reuses the file on disk, and
    // width and blank are then ignored. Give each new size or block a new name, as "big" stays
    // 2048 and "small" 256 below. The metadata comes from the geometry, not from width.
    FrameJob job(const QString &name, int width, const QRectF &blank = QRectF())
    {
        FakeImageGeometry geometry = FakeImageGeometry::aia();
        const QString file = dir.filePath(name + ".png");
        if (!QFileInfo::exists(file))
            FakeHelioviewerServer::renderDisk(geometry, width, blank).save(file, "PNG", 80);
        FrameJob j;
        j.downloadedFile = file;
        j.timestampedFile = dir.filePath("video_frames/" + name + ".png");
        j.actualUtc = instant;
        j.nickname = "AIA 171";
        j.metadata = QJsonObject { { "rsun", geometry.rsun }, { "width", geometry.width },
            { "height", geometry.height }, { "refPixelX", geometry.refPixelX }, { "refPixelY", geometry.refPixelY } };
        j.scaleOverlay = true;
        return j;
    }

    QList<FrameOutcome> outcomes(const QSignalSpy &spy)
    {
        QList<FrameOutcome> list;
        for (const QList<QVariant> &arguments : spy)
            list << arguments.first().value<FrameOutcome>();
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void processDecodesChecksAndAnnotates()
    {
        const FrameJob j = job("blocked", 1600, QRectF(0.375, 0.25, 0.125, 0.125));
        const QByteArray original = readAll(j.downloadedFile);
        const FrameOutcome outcome = FramePipeline::process(j);
        QVERIFY(outcome.decoded);
        QVERIFY(!outcome.dropped);
        QVERIFY2(!outcome.blankRegion.isEmpty(), "the black block inside the disk is reported");
        QVERIFY(outcome.annotated);
        QVERIFY(outcome.annotationError.isEmpty());
        QCOMPARE(readAll(j.downloadedFile), original);
        const QImage copy(j.timestampedFile);
        QCOMPARE(copy.size(), QImage(j.downloadedFile).size());
        // The preview is the annotated copy, fitted into the preview square.
        QCOMPARE(outcome.preview.size(), QSize(1280, 1280));
        // Images of different formats do not compare equal, so the copy read back is first brought
        // to the preview's format and then scaled.
        QCOMPARE(outcome.preview,
            copy.convertToFormat(outcome.preview.format())
                .scaled(1280, 1280, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    void processWithoutCopy()
    {
        FrameJob j = job("plain", 256);
        // An empty target means no copy is wanted, which is not an error. At 256 pixels the frame
        // is below the preview limit and is passed on without enlarging.
        j.timestampedFile.clear();
        const FrameOutcome outcome = FramePipeline::process(j);
        QVERIFY(outcome.decoded);
        QVERIFY(outcome.blankRegion.isEmpty());
        QVERIFY(!outcome.annotated);
        QVERIFY(outcome.annotationError.isEmpty());
        QCOMPARE(outcome.preview, QImage(j.downloadedFile).convertToFormat(outcome.preview.format()));
    }

    void processUndecodableAndUnwritable()
    {
        FrameJob broken = job("broken", 256);
        // Read before opening for writing, since WriteOnly empties the file. The name "broken"
        // must stay out of other tests, because job() would hand them the cut file.
        const QByteArray png = readAll(broken.downloadedFile);
        QFile cut(broken.downloadedFile);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(png.left(png.size() / 2));
        cut.close();
        FrameOutcome outcome = FramePipeline::process(broken);
        QVERIFY(!outcome.decoded);
        QVERIFY(QFileInfo::exists(broken.downloadedFile)); // the caller decides what to do with it
        QVERIFY(!QFileInfo::exists(broken.timestampedFile));

        FrameJob blocked = job("fine", 256);
        // A plain file stands where the folder should be, so creating the folder fails even for a
        // user with full rights.
        QFile blocker(dir.filePath("not_a_folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocked.timestampedFile = dir.filePath("not_a_folder/frame.png");
        outcome = FramePipeline::process(blocked);
        QVERIFY(outcome.decoded);
        QVERIFY(!outcome.annotated);
        QVERIFY(!outcome.copiedOriginal);
        QCOMPARE(outcome.annotationError, QStringLiteral("cannot create timestamped frame directory"));
    }

    // Large frames go first, so later small ones finish earlier; the reports still come in order.
    void reportsInSubmissionOrder()
    {
        FramePipeline pipeline;
        pipeline.setWorkers(4);
        QCOMPARE(pipeline.workers(), 4);
        QSignalSpy spy(&pipeline, &FramePipeline::frameProcessed);
        QList<FrameJob> jobs;
        for (int i = 0; i < 12; ++i) {
            FrameJob j = job(i < 3 ? "big" : "small", i < 3 ? 2048 : 256);
            // Jobs with the same name would share one target, so a target per index keeps parallel
            // workers from writing the same file.
            j.timestampedFile = dir.filePath(QStringLiteral("order/frame_%1.png").arg(i));
            jobs << j;
            QCOMPARE(pipeline.submit(j), quint64(i + 1));
        }
        // The event loop has not run since the first submit(), so frames the workers have already
        // finished still count as pending until QTRY_COMPARE lets their reports through.
        QCOMPARE(pipeline.pending(), 12);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 12, 60000);
        QCOMPARE(pipeline.pending(), 0);
        const QList<FrameOutcome> list = outcomes(spy);
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list.at(i).ticket, quint64(i + 1));
            QVERIFY(list.at(i).annotated);
            QCOMPARE(QImage(jobs.at(i).timestampedFile).width(), i < 3 ? 2048 : 256);
        }
    }

    // Stop: what has not started is dropped, what runs is finished, and all of it is reported
    // inside cancel(), in order; no half-written copy is left behind.
    void cancelDropsWaitsAndReports()
    {
        FramePipeline pipeline;
        // A single worker keeps large frames queued when cancel() comes; the check that the last
        // one was dropped relies on this.
        pipeline.setWorkers(1);
        QSignalSpy spy(&pipeline, &FramePipeline::frameProcessed);
        QStringList copies;
        for (int i = 0; i < 10; ++i) {
            FrameJob j = job("big", 2048);
            j.timestampedFile = dir.filePath(QStringLiteral("cancel/frame_%1.png").arg(i));
            copies << j.timestampedFile;
            pipeline.submit(j);
        }
        pipeline.cancel();
        QCOMPARE(spy.count(), 10);
        QCOMPARE(pipeline.pending(), 0);
        const QList<FrameOutcome> list = outcomes(spy);
        QVERIFY(list.last().dropped);
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list.at(i).ticket, quint64(i + 1));
            QCOMPARE(QFileInfo::exists(copies.at(i)), !list.at(i).dropped);
            if (!list.at(i).dropped)
                QVERIFY(!QImage(copies.at(i)).isNull());
        }
        // Hidden names are listed too, so that a temporary file shows up.
        const QStringList left = QDir(dir.filePath("cancel")).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : left)
            QVERIFY2(name.startsWith("frame_") && name.endsWith(".png"), qPrintable(name));

        // The pipeline goes on afterwards.
        pipeline.submit(job("small", 256));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 11, 30000);
        // Cancelling does not restart the tickets: ten were used, so the next is 11.
        QCOMPARE(outcomes(spy).last().ticket, quint64(11));
    }

    void destroyedWhileWorking()
    {
        auto *pipeline = new FramePipeline;
        pipeline->setWorkers(2);
        for (int i = 0; i < 4; ++i)
            pipeline->submit(job("big", 2048));
        delete pipeline; // waits for the running frames; their reports go nowhere
        // Runs the event loop so that a call still queued for the deleted pipeline would surface
        // here; the test passes by not crashing.
        QTest::qWait(50);
    }

    void defaultWorkers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("most");
        QTest::newRow("1024") << 1024 << 8;
        QTest::newRow("4096") << 4096 << 8;
        QTest::newRow("8192") << 8192 << 2;
    }

    void defaultWorkers()
    {
        QFETCH(int, width);
        QFETCH(int, most);
        const int workers = FramePipeline::defaultWorkers(width);
        QVERIFY(workers >= 1);
        QVERIFY(workers <= most);
        // One thread is left free, with at least one worker and at most the cap for the width.
        // With 4 threads that gives 3 workers at 4096 and 2 at 8192; with 16 it gives 8 and 2;
        // with 1 it gives 1.
        QCOMPARE(workers, std::min(most, std::max(1, QThread::idealThreadCount() - 1)));
    }
};

QTEST_MAIN(TestFramePipeline)
#include "tst_framepipeline.moc"
