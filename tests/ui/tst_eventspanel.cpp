/*
 * Tests the events panel alone and inside the main window against a fake server that holds four
 * solar events around one fixed instant. The panel gets its interval from a function passed to its
 * constructor, lists events on a button click and emits an interval when a flare is chosen. The
 * last test follows that interval into the form and then into an acquired session, down to the
 * pixels of a frame. Each test has its own server and output folder, and the server must listen
 * before its address goes into the settings.
 */
#include "UiTestMain.h"
#include "WindowTestHelpers.h"

#include "acquisition/AcquisitionController.h"
#include "app/RuntimeSettings.h"
#include "events/EventSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "ui/EventsPanel.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace WindowTest;

namespace {

// All times in the tests are offsets from this instant, 12:00:00 UTC. An offset of -1500 s, for
// example, is 11:35:00, which appears again in a folder name below.
const QDateTime t0(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);
const QString flareId = QStringLiteral("ivo://helio-informatics.org/FL_1205");

// One region, two flares and one CME, all overlapping the two hours after t0. The region starts a
// day earlier and is expected in the first row, followed by the M1.4 flare from t0 - 600 s to t0 +
// 4200 s; the tests rely on these rows.
void addEvents(FakeHelioviewerServer &server)
{
    FakeEventArchive &archive = server.eventArchive();
    archive.add(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_13262"), t0.addDays(-1), t0.addDays(2),
        QPointF(200, -350), 13262));
    archive.add(FakeEvent::flare(
        flareId, t0.addSecs(-600), t0.addSecs(300), t0.addSecs(4200), QPointF(-180, 310), QStringLiteral("M1.4")));
    archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_1310"), t0.addSecs(4000),
        t0.addSecs(4300), t0.addSecs(6000), QPointF(400, -100), QStringLiteral("C3.2")));
    archive.add(FakeEvent::cme(QStringLiteral("ivo://helio-informatics.org/CE_1250"), t0.addSecs(3000),
        t0.addSecs(9000), QPointF(-1100, 400)));
}

} // namespace

class TestEventsPanel : public QObject {
    Q_OBJECT

private slots:
    // If the server cannot listen, QVERIFY leaves init and QtTest skips the test function. The
    // catalog is copied after the settings are reset, because its path comes from them, and the
    // old file is removed first since QFile::copy never overwrites.
    void init()
    {
        clearNativeStore();
        dir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<FakeHelioviewerServer>();
        QVERIFY(server->listen());
        addEvents(*server);
        server->addSourceWithCadence(10, QStringLiteral("AIA 171"), t0.addSecs(-1800), 300, 40);
        TestEnvironment::resetSettings({ { "paths/curl", TestEnvironment::portableCurl() },
            { "paths/ffmpeg", TestEnvironment::portableFfmpeg() }, { "network/apiBase", server->baseUrl() },
            { "paths/output", dir->path() }, { "events/marginMinutes", 15 } });
        QFile::remove(catalogPath());
        QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")), catalogPath());
        MessageBox::setRecording(true);
    }

    // By now the test function has returned and its local panel or window is gone, so the server
    // is no longer in use when it is destroyed.
    void cleanup()
    {
        MessageBox::setRecording(false);
        server.reset();
        dir.reset();
    }

    void listFilterAndChoose()
    {
        // The function supplies the interval when the panel needs it, here two hours from t0; no
        // form or main window is involved.
        EventsPanel panel([] { return qMakePair(t0, t0.addSecs(7200)); }, nullptr);
        QSignalSpy chosen(&panel, &EventsPanel::intervalChosen);
        auto *list = child<QTreeWidget>(&panel, "eventsList");
        child<QPushButton>(&panel, "listEventsButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 4, 30000);
        // One listing takes five requests to the service, and recordFor below counts five answered
        // queries for the same listing.
        QCOMPARE(server->requestCount("events"), 5);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("NOAA 13262"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("M1.4 flare"));

        auto *types = child<QComboBox>(&panel, "eventTypeCombo");
        types->setCurrentIndex(types->findData(QStringLiteral("FL")));
        QCOMPARE(list->topLevelItemCount(), 2);
        // Lower case on purpose: "c3" has to find "C3.2 flare", so the filter ignores case.
        child<QLineEdit>(&panel, "eventFilterEdit")->setText(QStringLiteral("c3"));
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("C3.2 flare"));
        child<QLineEdit>(&panel, "eventFilterEdit")->clear();
        // Filtering refills the list and may move its current row; none of that may count as the
        // user choosing an event.
        QCOMPARE(chosen.size(), 0);

        // A flare sets the interval with the margin of the settings (15 min here).
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(chosen.size(), 1);
        // The flare runs from -600 s to 4200 s and the margin is 15 * 60 = 900 s, so the interval
        // goes from t0 - 1500 s to t0 + 5100 s.
        QCOMPARE(chosen.at(0).at(0).toDateTime(), t0.addSecs(-600 - 900));
        QCOMPARE(chosen.at(0).at(1).toDateTime(), t0.addSecs(4200 + 900));
        QCOMPARE(chosen.at(0).at(2).toString(), flareId);
        QVERIFY(list->currentItem()->font(1).bold());
        // A region does not move the interval.
        types->setCurrentIndex(0);
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(chosen.size(), 1);
        QVERIFY(child<QLabel>(&panel, "eventsHintLabel")->text().contains("ROI on this region"));

        QCOMPARE(panel.recordFor(t0, t0.addSecs(7200)).answeredQueries(), 5);
        // A listing answers for the interval it was made for. Another end, even one inside that
        // interval, gives an empty record.
        QVERIFY(panel.recordFor(t0, t0.addSecs(3600)).isEmpty());
        QVERIFY(QFileInfo::exists(lastEventListingPath()));
    }

    // The service answers, but with an error object. The panel must finish the listing, warn, show
    // no rows and leave its button enabled so that the user can try again.
    void failingServiceListsNothing()
    {
        server->setFault("events", FakeResponse::json("{\"error\":\"HEK unavailable\"}"));
        EventsPanel panel([] { return qMakePair(t0, t0.addSecs(1800)); }, nullptr);
        QStringList warnings;
        // Warnings are picked by the severity of the line and not by its text, so rewording a
        // message does not change the count.
        connect(&panel, &EventsPanel::logLine, this, [&warnings](const LogLine &line) {
            if (line.severity == LogSeverity::Warning)
                warnings.append(line.text);
        });
        QSignalSpy listed(&panel, &EventsPanel::listingFinished);
        child<QPushButton>(&panel, "listEventsButton")->click();
        QVERIFY(listed.wait(30000));
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(child<QTreeWidget>(&panel, "eventsList")->topLevelItemCount(), 0);
        QVERIFY(child<QLabel>(&panel, "eventsHintLabel")->text().startsWith("No answer from the service"));
        QVERIFY(child<QPushButton>(&panel, "listEventsButton")->isEnabled());
    }

    // In the window: the dock, a flare setting the form's interval and checking Mark events, and a session
    // whose frames carry the marks and whose folder keeps events.json.
    void windowMarksASession()
    {
        setNative(QStringLiteral("acquisition/startUtc"), t0);
        setNative(QStringLiteral("acquisition/endUtc"), t0.addSecs(7200));
        setNative(QStringLiteral("acquisition/cadenceSeconds"), 900);
        setNative(QStringLiteral("acquisition/imageWidth"), 256);
        MainWindow window;
        auto *dock = child<QDockWidget>(&window, "eventsDock");
        QVERIFY(dock);
        QVERIFY(child<QMenu>(&window, "menuTools")->actions().contains(child<QAction>(&window, "actionEventsPanel")));
        auto *mark = child<QCheckBox>(&window, "markEventsCheck");
        QVERIFY(mark && !mark->isChecked());
        auto *list = child<QTreeWidget>(dock, "eventsList");
        child<QPushButton>(dock, "listEventsButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 4, 30000);
        // Row 1 is the M1.4 flare, so the form gets the same 11:35:00 to 13:25:00 as in
        // listFilterAndChoose.
        list->setCurrentItem(list->topLevelItem(1));
        QCOMPARE(child<QDateTimeEdit>(&window, "startEdit")->dateTime().toUTC(), t0.addSecs(-1500));
        QCOMPARE(child<QDateTimeEdit>(&window, "endEdit")->dateTime().toUTC(), t0.addSecs(5100));
        QVERIFY(mark->isChecked());
        // The picture of the help page and the README.
        const QString example = qEnvironmentVariable("ZEL_EVENTS_EXAMPLE_DIR");
        // Pictures are saved when the variable names a folder; otherwise the block is skipped. The
        // short waits let the window lay itself out and paint before it is grabbed, and the dock
        // is put back afterwards so that the rest of the test runs alike in both cases.
        if (!example.isEmpty()) {
            window.show();
            dock->raise();
            QTest::qWait(50);
            window.grab().save(example + "/window.png");
            dock->setFloating(true);
            dock->resize(680, 300);
            QTest::qWait(50);
            dock->grab().save(example + "/events-panel.png");
            dock->setFloating(false);
        }

        auto *tree = child<QTreeWidget>(&window, "sourcesTree");
        QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
        itemById(tree, 10)->setCheckState(0, Qt::Checked);
        child<QCheckBox>(&window, "createVideosCheck")->setChecked(false);
        auto *engine = window.findChild<AcquisitionController *>();
        QSignalSpy finished(engine, &AcquisitionController::finished);
        // Forgets the five requests of the panel's own listing; without this the count after the
        // session would include them.
        server->clearRequests();
        child<QAction>(&window, "actionStartAcquisition")->trigger();
        // QSignalSpy::wait waits for a new emission, so a signal that had already come would make
        // it run to its timeout. The size is therefore tested first.
        QVERIFY(finished.size() == 1 || finished.wait(120000));
        QCOMPARE(MessageBox::takeShown().size(), 0);
        // The interval changed after the listing: the session listed its own.
        QCOMPARE(server->requestCount("events"), 5);
        const QString session = finished.first().at(1).toString();
        QVERIFY(QFileInfo::exists(QDir(session).filePath("events.json")));
        QVERIFY(logLines(&window).join('\n').contains("marked on the frames, recorded in"));
        const QStringList frames = QDir(QDir(session).filePath("AIA_171_20230330_113500/video_frames"))
                                       .entryList({ "*.png" }, QDir::Files, QDir::Name);
        QVERIFY(!frames.isEmpty());
        // The third frame by name. The session starts at 11:35 with 15 minutes between frames, so
        // it is nominally the one of 12:05, within the flare's 11:50 to 13:10.
        const QImage frame(QDir(session).filePath("AIA_171_20230330_113500/video_frames/" + frames.at(2)));
        int magenta = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QColor p = frame.pixelColor(x, y);
                // Counts pixels whose red and blue both exceed green by more than 120. Pure
                // magenta (255, 0, 255) gives 255 twice and counts; a grey pixel gives 0 twice and
                // does not.
                magenta += p.blue() - p.green() > 120 && p.red() - p.green() > 120 ? 1 : 0;
            }
        }
        // More than ten such pixels are asked for, so a few stray ones do not pass for a mark.
        QVERIFY2(magenta > 10, qPrintable(QString::number(magenta)));
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeHelioviewerServer> server;
};

ZEL_UI_TEST_MAIN(TestEventsPanel)
#include "tst_eventspanel.moc"
