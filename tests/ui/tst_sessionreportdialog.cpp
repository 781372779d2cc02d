/*
 * Checks the session report dialog against a session folder that writeSession() makes up on disk,
 * so no acquisition has to run. The dialog is tried alone with a good and a bad folder, then
 * through the menu action of a MainWindow, which must find the session below the output root by
 * itself.
 */
#include "app/RuntimeSettings.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/SessionReportDialog.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

using namespace WindowTest;

namespace {

// An hour at 60 s with lookups 10 to 29 lost: one gap of 21 minutes.
void writeSession(const QString &directory)
{
    SessionFixture fixture(directory);
    fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
    fixture.setRecordValue(QStringLiteral("canceled"), true);
    fixture.addSourceEntry(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171_20240101_000000"));
    // Both ends count, so an hour at 60 s gives 61 rows, from 00:00:00 to 01:00:00.
    for (int i = 0; i <= 60; ++i) {
        const QString instant = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)
                                    .addSecs(60 * i)
                                    .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        const QString status = i >= 10 && i < 30 ? QStringLiteral("LOOKUP_ERROR") : QStringLiteral("OK");
        fixture.addManifestRow({ { "SourceId", "10" }, { "Source", "AIA 171" }, { "RequestIndex", QString::number(i) },
            { "RequestedUTC", instant }, { "Status", status } });
    }
    // Comes last, once the record values, the source entry and the rows have been added.
    fixture.writeAll();
}

} // namespace

class TestSessionReportDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The main window built in the menu test gets no working curl and a loopback address, so
        // it reaches no real server.
        TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
            { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
        clearNativeStore();
        // A session left by another test would make the first trigger in the menu test open a
        // dialog instead of warning.
        QDir(outputPath()).removeRecursively();
        QFile cache(catalogPath());
        QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cache.write("{}");
        cache.close();
        MessageBox::setRecording(true);
    }

    void cleanup()
    {
        MessageBox::setRecording(false);
        // Drops what was recorded, so one test's messages don't turn up in the next.
        MessageBox::takeShown();
    }

    void showsTimelineAndReport()
    {
        const QString directory = QDir(outputPath()).absoluteFilePath("20240101_000000__20240101_010000");
        writeSession(directory);
        SessionReportDialog dialog;
        QVERIFY(dialog.showSession(directory));
        const QPixmap timeline = child<QLabel>(&dialog, "timelineLabel")->pixmap(Qt::ReturnByValue);
        QCOMPARE(timeline.width(), 1200);
        const QString text = child<QPlainTextEdit>(&dialog, "reportText")->toPlainText();
        // The gap is measured between accepted frames: row 9 at 00:09 and row 30 at 00:30 are 21
        // steps of 60 s apart, which is 1260 s, although just the 20 rows between them failed.
        QVERIFY2(text.contains("  GAP AIA 171: 2024-01-01T00:09:00Z -> 2024-01-01T00:30:00Z, 1260 s (21 min) without "
                               "an accepted frame (20 LOOKUP_ERROR)"),
            qPrintable(text));
        QVERIFY(text.contains("(canceled)"));
    }

    void folderThatIsNoSession()
    {
        SessionReportDialog dialog;
        QVERIFY(!dialog.showSession(QDir::tempPath()));
        // A refused folder leaves no picture, and the reason appears in the text field.
        QVERIFY(child<QLabel>(&dialog, "timelineLabel")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(child<QPlainTextEdit>(&dialog, "reportText")->toPlainText().contains("has no session.json"));
    }

    void fileMenuShowsTheNewestSession()
    {
        MainWindow window;
        auto *action = child<QAction>(&window, "actionSessionReport");
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Session report..."));
        // No session yet: a warning names the output root.
        action->trigger();
        // Taking the messages also empties the list, which the last check of this test relies on.
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Session report"));
        // The refused action must not leave a hidden dialog behind either.
        QVERIFY(!window.findChild<SessionReportDialog *>());

        const QString directory = QDir(outputPath()).absoluteFilePath("20240101_000000__20240101_010000");
        writeSession(directory);
        // The same window has to see the new folder, so the search must happen on each trigger and
        // not once at construction.
        action->trigger();
        auto *dialog = window.findChild<SessionReportDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Canonical paths are compared because two spellings of one folder, for example through a
        // symbolic link, would differ as plain text.
        QCOMPARE(QDir(dialog->sessionDirectory()).canonicalPath(), QDir(directory).canonicalPath());
        QVERIFY(MessageBox::takeShown().isEmpty());
    }
};

ZEL_UI_TEST_MAIN(TestSessionReportDialog)
#include "tst_sessionreportdialog.moc"
