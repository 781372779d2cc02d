/*
 * Checks the button that turns a recorded solar event into a ROI, from the menu entry down to the
 * saved file. makeSession writes a session folder with frames and one recorded event; a
 * RoiVideoDialog opened on it supplies the button, which is found by object name. One test picks
 * the event through the menu and follows the ROI into the dialog's list and through a rois.json
 * round trip. The other hands the button an id that the session does not hold.
 */
#include "events/EventRecord.h"
#include "roi/EventRoiButton.h"
#include "roi/RoiFile.h"
#include "roi/RoiVideoDialog.h"
#include "support/FakeEventArchive.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString regionId = QStringLiteral("ivo://helio-informatics.org/AR_13262");

// A session of three 512 px frames (4096 px sources, reference pixel in the middle, 0.6 arcsec a pixel)
// whose events.json holds one answered query at the first frame's time.
QString makeSession(const QTemporaryDir &dir, const QPointF &regionAt)
{
    SessionFixture fixture(dir.filePath(QStringLiteral("20240101_000000__20240101_010000")));
    fixture.addSourceWithFrames(
        10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171_20240101_000000"), 3, QSize(512, 512));
    fixture.writeAll();
    const QDateTime first = SessionFixture::firstInstant();
    EventRecord record;
    record.startUtc = first;
    record.endUtc = first.addSecs(120);
    EventQueryRecord query;
    query.utc = first;
    query.answered = true;
    query.answer = QJsonArray { FakeEventArchive::member(
        FakeEvent::region(regionId, first, first.addDays(1), regionAt, 13262), first) };
    record.queries.append(query);
    QString error;
    // Only printed, because QVERIFY returns without a value and cannot stand in a function that
    // returns a QString.
    if (!writeEventRecord(fixture.filePath(eventRecordFileName()), record, &error))
        qWarning("%s", qPrintable(error));
    return fixture.directory();
}

} // namespace

class TestEventRoiButton : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::resetSettings(); }

    void roiOnThisRegion()
    {
        // Declared before the dialog, so the dialog is destroyed first and the folder is removed
        // after it.
        QTemporaryDir dir;
        const QPointF at(-240.0, 180.0);
        const QString session = makeSession(dir, at);
        RoiVideoDialog dialog(session);
        auto *button = dialog.findChild<EventRoiButton *>(QStringLiteral("roiOnRegionButton"));
        QVERIFY(button);
        // The menu offers the region under its name.
        QMetaObject::invokeMethod(button->menu(), "aboutToShow");
        QCOMPARE(button->menu()->actions().size(), 1);
        QVERIFY(button->menu()->actions().at(0)->text().startsWith("NOAA 13262"));
        const int before = dialog.rois().size();
        button->menu()->actions().at(0)->trigger();
        QCOMPARE(dialog.rois().size(), before + 1);
        const RoiDefinition roi = dialog.rois().constLast();
        QCOMPARE(roi.name, QStringLiteral("NOAA 13262"));
        QCOMPARE(roi.eventId, regionId);
        QVERIFY(roi.followRotation);
        QCOMPARE(roi.referenceUtc, SessionFixture::firstInstant());
        // Centred on the region at the first frame: 0.6 arcsec per source pixel, 8 source pixels a frame pixel.
        const QPointF expected(256.0 + at.x() / 4.8, 256.0 - at.y() / 4.8);
        const QPointF centre(roi.rect.center().x() * 512.0, roi.rect.center().y() * 512.0);
        // With the region at (-240, 180) arcsec and 0.6 * 8 = 4.8 arcsec per frame pixel, the
        // expected centre is (256 - 50, 256 - 37.5) = (206, 218.5). Solar y grows upwards and
        // image y downwards, hence the minus. The tolerance is one frame pixel.
        QVERIFY2(QLineF(centre, expected).length() <= 1.0,
            qPrintable(QString("%1,%2 vs %3,%4").arg(centre.x()).arg(centre.y()).arg(expected.x()).arg(expected.y())));
        QCOMPARE(qRound(roi.rect.width() * 512.0), 102);

        // rois.json keeps the event's id.
        const QString file = dir.filePath("rois.json");
        // The file lies beside the session folder, not in it, so the round trip leaves the
        // session's own ROIs alone.
        QString error;
        QVERIFY2(Roi::writeRoisFile(file, Roi::roisDocument({ roi }, "session"), &error), qPrintable(error));
        const QVector<RoiDefinition> read = Roi::readRoisFile(file);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).eventId, regionId);
        QCOMPARE(read.at(0).name, QStringLiteral("NOAA 13262"));
    }

    void unknownEventIsRefused()
    {
        QTemporaryDir dir;
        RoiVideoDialog dialog(makeSession(dir, QPointF(0, 0)));
        auto *button = dialog.findChild<EventRoiButton *>(QStringLiteral("roiOnRegionButton"));
        QString error;
        QVERIFY(!button->chooseEvent(QStringLiteral("ivo://nowhere"), &error));
        // The count in the message is that of the session's events: makeSession records exactly
        // one.
        QVERIFY2(error.contains("is not among the 1 event(s)"), qPrintable(error));
    }
};

QTEST_MAIN(TestEventRoiButton)
#include "tst_eventroibutton.moc"
