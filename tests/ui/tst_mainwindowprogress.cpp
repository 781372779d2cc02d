// The window during a session against the fake server: the progress table per datasource with the pace and
// time left, the State line, and closing the window while the session runs.
#include "acquisition/AcquisitionController.h"
#include "acquisition/SessionResume.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/SessionProgressView.h"
#include "ui/SessionReportDialog.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTreeWidget>

#include <memory>

using namespace WindowTest;

namespace {

// Every time in these tests is an offset from this one, in UTC so that the machine's time zone has
// no influence.
const QDateTime sessionStart(QDate(2025, 3, 2), QTime(8, 0, 0), Qt::UTC);

QStringList rowTexts(QTreeWidget *table, int row)
{
    QStringList texts;
    QTreeWidgetItem *item = table->topLevelItem(row);
    // A row that does not exist gives an empty list, so the comparison in the test fails with a
    // readable difference instead of a null access.
    for (int column = 0; item && column < table->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

} // namespace

// Each test calls openWindow() and then, if it needs a session, start(). The first fills window
// and engine, which the second uses, while the server comes from init(). The answers of the fake
// server are slowed down so that a test can look at the session midway.
class TestMainWindowProgress : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tableFollowsTheSession();
    void closingWhileRunning_data();
    void closingWhileRunning();
    void closingWhenIdleAsksNothing();

private:
    // A window with the catalog from the fake server and both AIA leaves checked, shown.
    void openWindow(int lookupLatencyMs);
    // Starts the session through the same action a user triggers, and needs openWindow() to have
    // run.
    void start();

    std::unique_ptr<FakeHelioviewerServer> server;
    std::unique_ptr<MainWindow> window;
    // Found inside the window and owned by it, so it is valid only while the window exists;
    // openWindow() sets it anew for each test.
    AcquisitionController *engine = nullptr;
};

void TestMainWindowProgress::init()
{
    clearNativeStore();
    server = std::make_unique<FakeHelioviewerServer>();
    // The server has to listen before openWindow() puts its address into the settings.
    QVERIFY(server->listen());
    MessageBox::setRecording(true);
}

void TestMainWindowProgress::cleanup()
{
    // The window goes before the server, since its engine may still be talking to it.
    window.reset();
    server.reset();
    MessageBox::setRecording(false);
}

void TestMainWindowProgress::openWindow(int lookupLatencyMs)
{
    // Twenty frames 36 s apart span 19 * 36 = 684 s, so this source covers -120 s to +564 s around
    // the start and the second one -110 s to +574 s. Both enclose the 300 s session, and each
    // lookup finds a frame near it.
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart.addSecs(-120), 36, 20);
    server->addSourceWithCadence(11, QStringLiteral("AIA 193"), sessionStart.addSecs(-110), 36, 20);
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("network/apiBase"), server->baseUrl() } });
    // Without a cached catalog the window has to take its sources from the fake server.
    QFile::remove(catalogPath());
    setNative(QStringLiteral("acquisition/startUtc"), sessionStart);
    // 300 s at a cadence of 60 s makes lookups at 0, 60, 120, 180, 240 and 300 s: 6 for each
    // source and 12 in all, the totals the tests expect.
    setNative(QStringLiteral("acquisition/endUtc"), sessionStart.addSecs(300));
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 60);
    setNative(QStringLiteral("acquisition/imageWidth"), 256);
    setNative(QStringLiteral("video/fps"), 5);
    // The settings and the stored form values have to be in place by now, because the window takes
    // them up when it is built.
    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // The catalog arrives through the event loop, and the items checked below do not exist before
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    itemById(tree, 11)->setCheckState(0, Qt::Checked);
    engine = window->findChild<AcquisitionController *>();
    QVERIFY(engine);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    server->setDelay(QStringLiteral("getClosestImage"), lookupLatencyMs);
}

void TestMainWindowProgress::start()
{
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    // A box here would mean that the start was refused or questioned.
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(engine->isRunning());
}

void TestMainWindowProgress::tableFollowsTheSession()
{
    openWindow(150);
    auto *view = child<SessionProgressView>(window.get(), "sessionProgressView");
    auto *table = child<QTreeWidget>(window.get(), "progressTable");
    auto *pace = child<QLabel>(window.get(), "progressPaceLabel");
    auto *state = child<QLabel>(window.get(), "stateLabel");
    QVERIFY(view && table && pace);
    QVERIFY(!view->isVisible() && !pace->isVisible()); // nothing to show before the first session

    // The spy is connected before the start so that it cannot miss the signal.
    QSignalSpy finished(engine, &AcquisitionController::finished);
    start();
    QVERIFY(view->isVisible() && pace->isVisible());
    QCOMPARE(table->topLevelItemCount(), 2);
    QCOMPARE(table->topLevelItem(0)->text(0), QStringLiteral("AIA 171"));
    QCOMPARE(table->topLevelItem(1)->text(0), QStringLiteral("AIA 193"));
    // While it runs: each row says what its datasource waits for, the line the pace and the time left.
    const QRegularExpression lookupState(QStringLiteral("^(Looking up|Downloading) AIA 1(71|93) \\(\\d / 6\\)$"));
    // Either source may be the one at work and in either phase, so the pattern takes all four
    // combinations. One digit is enough for the count, as a source has 6 lookups.
    QTRY_VERIFY_WITH_TIMEOUT(lookupState.match(state->text()).hasMatch(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        QStringList({ "looking up", "downloading" }).contains(table->topLevelItem(0)->text(1)), 20000);
    // A pace and a time left need some progress to be worked out from, so the label is polled. The
    // text after "left" is not checked.
    QTRY_VERIFY2_WITH_TIMEOUT(
        pace->text().contains(QRegularExpression(QStringLiteral("^[0-9.]+ frames/min, about [0-9hmin s]+ left"))),
        qPrintable(pace->text()), 20000);
    QVERIFY(finished.wait(120000));

    // The third text is empty because that column shows a progress bar set as an item widget,
    // which is checked separately below.
    QCOMPARE(rowTexts(table, 0), QStringList({ "AIA 171", "done", "", "6", "0", "0", "1 / 1" }));
    QCOMPARE(rowTexts(table, 1), QStringList({ "AIA 193", "done", "", "6", "0", "0", "1 / 1" }));
    for (int row = 0; row < 2; ++row) {
        auto *bar = qobject_cast<QProgressBar *>(table->itemWidget(table->topLevelItem(row), 2));
        QVERIFY(bar);
        QCOMPARE(bar->value(), 6);
        QCOMPARE(bar->maximum(), 6);
        QCOMPARE(bar->text(), QStringLiteral("6 / 6"));
    }
    // The line sums up both sources: 2 * 6 = 12. Only the seconds and the pace vary from run to
    // run.
    QVERIFY2(pace->text().contains(QRegularExpression(
                 QStringLiteral("^12 / 12 looked up, 12 accepted, 0 failed in [0-9]+ s \\([0-9.]+ frames/min\\)$"))),
        qPrintable(pace->text()));
    QCOMPARE(state->text(), QStringLiteral("Completed"));
    // A handful of rows show whole, under the bar, without pushing the log off the window.
    QVERIFY(table->visualItemRect(table->topLevelItem(1)).bottom() < table->viewport()->height());
    QVERIFY(table->height() < window->height() / 3);
}

void TestMainWindowProgress::closingWhileRunning_data()
{
    // Serves both as the answer given to the question and as the result expected from close().
    QTest::addColumn<bool>("agree");
    QTest::newRow("no: keeps running") << false;
    QTest::newRow("yes: stops, resumable, quits") << true;
}

void TestMainWindowProgress::closingWhileRunning()
{
    QFETCH(bool, agree);
    // The longer latency keeps lookups outstanding when the window is closed, which the check on
    // remainingLookups needs.
    openWindow(400);
    QSignalSpy finished(engine, &AcquisitionController::finished);
    start();
    // At least one lookup is done first, so that the session is stopped partway and not before it
    // has begun.
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(window.get(), "progress")->value() >= 1, 30000);

    // The answer has to be set beforehand: close() asks the question and returns only once it is
    // answered.
    MessageBox::setNextAnswer(agree ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(window->close(), agree);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().title, QStringLiteral("Zel"));
    QCOMPARE(shown.first().text, QStringLiteral("An acquisition is running: stop it and quit?"));
    QCOMPARE(shown.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(shown.first().icon, QMessageBox::Question);

    if (!agree) {
        QVERIFY(window->isVisible());
        QVERIFY(engine->isRunning());
        QCOMPARE(finished.count(), 0);
        // The session that was kept running is stopped here and waited for, so that cleanup() does
        // not destroy the window in the middle of it.
        child<QAction>(window.get(), "actionStopAcquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        return;
    }
    // Stopped before the window went: its records written, canceled, and resumable.
    QVERIFY(!window->isVisible());
    QVERIFY(!engine->isRunning());
    // There is no waiting between close() and this check: the session must have ended before
    // close() returned.
    QCOMPARE(finished.count(), 1);
    // The first argument of finished tells whether the session was canceled, the second is its
    // folder.
    QCOMPARE(finished.first().at(0).toBool(), true);
    const QString session = finished.first().at(1).toString();
    QFile record(QDir(session).filePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(record.readAll()).object().value(QStringLiteral("canceled")).toBool(), true);
    const ResumeAnalysis analysis = analyzeResume(session, false);
    QCOMPARE(analysis.status, ResumeAnalysis::Ready);
    QVERIFY(analysis.remainingLookups > 0);
    QVERIFY(logLines(window.get()).contains(QStringLiteral("Session canceled.")));
    // No report pops up over a window that is closing.
    const QList<SessionReportDialog *> reports = window->findChildren<SessionReportDialog *>();
    for (const SessionReportDialog *report : reports)
        QVERIFY(!report->isVisible());
    // The earlier takeShown() collected the question, so a box found now would be one that came
    // after it.
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestMainWindowProgress::closingWhenIdleAsksNothing()
{
    openWindow(0);
    QVERIFY(window->close());
    QVERIFY(MessageBox::takeShown().isEmpty());
}

ZEL_UI_TEST_MAIN(TestMainWindowProgress)
#include "tst_mainwindowprogress.moc"
