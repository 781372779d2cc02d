/*
 * Drives a real MainWindow through its own widgets and checks what comes of it: field values,
 * notes, recorded message boxes, log lines, menu text and the bytes of the settings file. The
 * window tests find widgets by object name, act on them and then compare the screen with what was
 * stored. Four tests build no window and feed data rows straight to free functions. The tests
 * share process-wide state, namely the settings file, the saved catalog, the box recorder and the
 * directory hook, so init() and cleanup() reset it around each run. Settings and catalog must be
 * in place before a window is constructed, because the window reads them then.
 */
#include "app/RuntimeSettings.h"
#include "support/TestEnvironment.h"
#include "ui/CatalogFailure.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/OutputFolderField.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

using namespace WindowTest;

// The form's own refusals and the output folder, as a user meets them.
class TestMainWindowForm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs each slot with the _data slot of the same name: the table is filled first,
    // then the test runs once per row, with init() before and cleanup() after each row.
    void typedCadence_data();
    void typedCadence();
    void outputFolderByBrowse();
    void outputFolderRefused_data();
    void outputFolderRefused();
    void openActionText_data();
    void openActionText();
    void iniTextWithOutputPath_data();
    void iniTextWithOutputPath();
    void offlineFirstStart();
    void offlineRefreshWithACatalog();
    void catalogAdvice_data();
    void catalogAdvice();
    void lastErrorLine_data();
    void lastErrorLine();

private:
    // Returns the raw bytes of the settings file, so comparisons also notice changed comments,
    // order or line ends. A file that cannot be opened gives the same empty result as an empty
    // one.
    QByteArray iniText() const;
};

void TestMainWindowForm::init()
{
    // These defaults suit tests that need no curl answer. The two offline tests call
    // resetSettings() again with a curl that runs, since they wait for curl's own error text.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    clearNativeStore();
    // No saved catalog unless a test writes one.
    QFile::remove(catalogPath());
    // Recording has to be on before the test body builds a window, because starting without a
    // catalog can already raise a box.
    MessageBox::setRecording(true);
    // Drops boxes left from earlier, so that the counts in a test cover its own boxes only.
    MessageBox::takeShown();
}

void TestMainWindowForm::cleanup()
{
    MessageBox::setRecording(false);
    MessageBox::takeShown();
    // The hook set in outputFolderByBrowse() captures that test's locals by reference. They are
    // gone once the test returns, so the hook must not stay installed.
    FileDialog::setDirectoryHook({});
}

// The boxes titled "Zel": the form's own, not the catalog's "Helioviewer" box of an offline start.
QList<MessageBox::Shown> zelBoxes()
{
    QList<MessageBox::Shown> boxes;
    // Taking empties the recorder, including the boxes filtered out here. A second call sees only
    // boxes raised after the first.
    for (const MessageBox::Shown &box : MessageBox::takeShown()) {
        if (box.title == QLatin1String("Zel"))
            boxes << box;
    }
    return boxes;
}

QByteArray TestMainWindowForm::iniText() const
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestMainWindowForm::typedCadence_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("note"); // empty: no note shown

    // The test sets 60 before typing, so a refused entry must bring back 60, while the note quotes
    // the refused number.
    QTest::newRow("zero") << "0" << 60 << "Cadence 0 s refused: it must be 1 to 86400 s; 60 s kept.";
    // Typing 000 gives the same note as 0: the note shows the number, not the typed characters.
    QTest::newRow("zeros") << "000" << 60 << "Cadence 0 s refused: it must be 1 to 86400 s; 60 s kept.";
    QTest::newRow("a valid cadence") << "30" << 30 << QString();
    QTest::newRow("the smallest") << "1" << 1 << QString();
}

void TestMainWindowForm::typedCadence()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, note);
    MainWindow window;
    window.show();
    // The key clicks below need a window that is really on screen, so the test waits for the
    // window system first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *cadence = child<QSpinBox>(&window, "cadenceSpin");
    auto *label = child<QLabel>(&window, "cadenceNoteLabel");
    cadence->setValue(60);
    // isHidden() reads the label's own hidden flag, so the check does not depend on the state of
    // its parents.
    QVERIFY(label->isHidden());

    cadence->setFocus();
    // With everything selected the typed digits replace the 60; otherwise 30 would be added to the
    // digits already there.
    cadence->selectAll();
    QTest::keyClicks(cadence, typed);
    // Return commits the typed text, which is the moment when a refusal can happen.
    QTest::keyClick(cadence, Qt::Key_Return);
    QCOMPARE(cadence->value(), value);
    // The note is showing exactly when the row expects one. Rows with a valid cadence end after
    // this check.
    QCOMPARE(!label->isHidden(), !note.isEmpty());
    if (note.isEmpty())
        return;
    QCOMPARE(label->text(), note);
    QCOMPARE(window.statusBar()->currentMessage(), note);
    // A valid value afterwards takes the note away again.
    cadence->setValue(120);
    QVERIFY(label->isHidden());
}

void TestMainWindowForm::outputFolderByBrowse()
{
    // Declared before the windows, so the folder outlives them and is deleted last.
    QTemporaryDir chosen;
    QVERIFY(chosen.isValid());
    MainWindow window;
    auto *edit = child<QLineEdit>(&window, "outputFolderEdit");
    // init() stores no paths/output, so the window has to fall back to "out" in the application
    // directory.
    const QString before = QDir(applicationDirectory()).absoluteFilePath("out");
    QCOMPARE(edit->text(), QDir::toNativeSeparators(before));
    QCOMPARE(child<QAction>(&window, "actionOpenOutputFolder")->text(), QStringLiteral("Open ./out"));

    QString offered;
    // Stands in for the directory dialog: it notes the folder the dialog would start in and
    // answers with the temporary one. It must be installed before the click.
    FileDialog::setDirectoryHook([&](const QString &, const QString &directory) {
        offered = directory;
        return chosen.path();
    });
    child<QPushButton>(&window, "outputFolderBrowseButton")->click();
    QCOMPARE(offered, before);
    QVERIFY(zelBoxes().isEmpty());

    // Stored where the engine and zel-cli read it, and every label names it.
    QCOMPARE(outputPath(), chosen.path());
    // The newline makes this match the whole value: a stored /tmp/ab would not pass for /tmp/a.
    // The file keeps forward slashes, while the widgets show native separators.
    QVERIFY(iniText().contains("output=" + chosen.path().toUtf8() + '\n'));
    QCOMPARE(edit->text(), QDir::toNativeSeparators(chosen.path()));
    QVERIFY(child<QLabel>(&window, "pathsLabel")
                ->text()
                .endsWith(QStringLiteral("output: ") + QDir::toNativeSeparators(chosen.path())));
    // The temporary path may be long enough to be shortened, so the expected text comes from the
    // same function. The next check makes sure that the folder's own name survives.
    QCOMPARE(child<QAction>(&window, "actionOpenOutputFolder")->text(),
        OutputFolderField::openActionText(chosen.path(), applicationDirectory()));
    QVERIFY(child<QAction>(&window, "actionOpenOutputFolder")->text().contains(QDir(chosen.path()).dirName()));
    QVERIFY(logLines(&window).contains(
        QStringLiteral("Output folder: %1 (paths/output in %2).")
            .arg(QDir::toNativeSeparators(chosen.path()), QDir::toNativeSeparators(settingsFilePath()))));

    // A new window shows the stored folder.
    MainWindow again;
    QCOMPARE(child<QLineEdit>(&again, "outputFolderEdit")->text(), QDir::toNativeSeparators(chosen.path()));
}

void TestMainWindowForm::outputFolderRefused_data()
{
    QTest::addColumn<QString>("typed"); // {file} stands for a regular file
    QTest::addColumn<QString>("message"); // {file} and {out} for the folder kept

    QTest::newRow("a file") << "{file}"
                            << "Output folder not changed. {file}: a file is in the way ({file}).\n"
                               "The output folder stays {out}.";
    // The typed path and the obstacle differ here: the message names the full path first, then the
    // parent that is a regular file.
    QTest::newRow("below a file") << "{file}/sessions"
                                  << "Output folder not changed. {file}/sessions: a file is in the way ({file}).\n"
                                     "The output folder stays {out}.";
    // Three spaces count as an empty field, and this message is a single line without a path in
    // the way.
    QTest::newRow("empty") << "   "
                           << "Output folder not changed: the field is empty. The output folder stays {out}.";
}

void TestMainWindowForm::outputFolderRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const QString file = QDir(applicationDirectory()).absoluteFilePath("not-a-folder");
    QFile blocker(file);
    // Opening for writing creates the empty file that blocks the folder name.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString out = QDir(applicationDirectory()).absoluteFilePath("out");
    // Taken before the window exists, so the later comparison also catches a write made while the
    // window starts.
    const QByteArray iniBefore = iniText();

    MainWindow window;
    auto *edit = child<QLineEdit>(&window, "outputFolderEdit");
    edit->setText(QString(typed).replace("{file}", file));
    // setText() does not emit editingFinished(), so the signal is sent by hand, as Return or
    // leaving the field would do.
    emit edit->editingFinished();

    const QList<MessageBox::Shown> shown = zelBoxes();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().text, QString(message).replace("{file}", file).replace("{out}", out));
    // The refused text is replaced by the folder still in use, so the field never disagrees with
    // the unchanged settings file.
    QCOMPARE(edit->text(), QDir::toNativeSeparators(out));
    QCOMPARE(iniText(), iniBefore);
    QCOMPARE(child<QAction>(&window, "actionOpenOutputFolder")->text(), QStringLiteral("Open ./out"));
    QFile::remove(file);
}

void TestMainWindowForm::openActionText_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("text");

    QTest::newRow("the portable out") << "/opt/zel/out"
                                      << "/opt/zel"
                                      << "Open ./out";
    QTest::newRow("deeper inside") << "/opt/zel/data/sessions"
                                   << "/opt/zel"
                                   << "Open ./data/sessions";
    QTest::newRow("elsewhere") << "/home/ada/Pictures/Zel"
                               << "/opt/zel"
                               << "Open /home/ada/Pictures/Zel";
    // As plain text /opt/zelda begins with /opt/zel, yet it is not inside that folder. A bare
    // prefix test would shorten it wrongly.
    QTest::newRow("a sibling with the same start") << "/opt/zelda"
                                                   << "/opt/zel"
                                                   << "Open /opt/zelda";
    // A folder equal to the program folder has no part below it to show, so the full path is used.
    QTest::newRow("the program folder itself") << "/opt/zel"
                                               << "/opt/zel"
                                               << "Open /opt/zel";
    // The path has 51 characters. The first 16 and the last 29 stay, with three dots between them:
    // 16 + 3 + 29 = 48, and the six characters "nal-di" drop out.
    QTest::newRow("long, shortened in the middle") << "/media/ada/external-disk-2024/solar/time-lapses/Zel"
                                                   << "/opt/zel"
                                                   << "Open /media/ada/exter...sk-2024/solar/time-lapses/Zel";
}

void TestMainWindowForm::openActionText()
{
    QFETCH(QString, root);
    QFETCH(QString, program);
    QFETCH(QString, text);
    QCOMPARE(OutputFolderField::openActionText(root, program), text);
    // 5 is the length of "Open " and 48 the most that the path may take.
    QVERIFY(OutputFolderField::openActionText(root, program).size() <= 5 + 48);
}

void TestMainWindowForm::iniTextWithOutputPath_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("changes the line, keeps comments")
        << QByteArray("; mine\n[paths]\ncurl=bin/curl\noutput=out\n\n[network]\napiBase=x\n") << "/data/zel"
        << QByteArray("; mine\n[paths]\ncurl=bin/curl\noutput=/data/zel\n\n[network]\napiBase=x\n");
    // A missing key goes directly below the section header, ahead of the keys already there.
    QTest::newRow("adds it to paths") << QByteArray("[network]\napiBase=x\n[paths]\ncurl=c\n") << "/d"
                                      << QByteArray("[network]\napiBase=x\n[paths]\noutput=/d\ncurl=c\n");
    // The input lacks a final newline: its last line must be ended first, then a blank line sets
    // the new section apart. The empty file below gets no such blank line.
    QTest::newRow("adds a paths section")
        << QByteArray("[network]\napiBase=x") << "/d" << QByteArray("[network]\napiBase=x\n\n[paths]\noutput=/d\n");
    QTest::newRow("empty file") << QByteArray() << "/d" << QByteArray("[paths]\noutput=/d\n");
    // Only the second line changes. The read-back in the test needs this, as it expects the reader
    // to return the new path although output=a is still there.
    QTest::newRow("the last of repeated keys")
        << QByteArray("[paths]\noutput=a\noutput=b\n") << "/d" << QByteArray("[paths]\noutput=a\noutput=/d\n");
    QTest::newRow("not the key of another section") << QByteArray("[video]\noutput=x\n[paths]\noutput=out\n") << "/d"
                                                    << QByteArray("[video]\noutput=x\n[paths]\noutput=/d\n");
    // QSettings would put quotes around such a value when writing; here the path must reach the
    // file unquoted and still be read back whole.
    QTest::newRow("comma and semicolon stay raw")
        << QByteArray("[paths]\noutput=out\n") << "/d/a,b;c" << QByteArray("[paths]\noutput=/d/a,b;c\n");
    // The header must be recognised behind the three leading bytes, or a second [paths] section
    // would be added.
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBF[paths]\noutput=out\n") << "/d" << QByteArray("\xEF\xBB\xBF[paths]\noutput=/d\n");
}

void TestMainWindowForm::iniTextWithOutputPath()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, path);
    QFETCH(QByteArray, after);
    // The leading :: is needed, since inside the class the plain name means this test slot and
    // hides the free function.
    QCOMPARE(::iniTextWithOutputPath(before, path), after);
    // Read back through the settings reader, the path is the one written.
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(after);
    file.close();
    QCOMPARE(outputPath(), path);
}

// Nothing listens on the port: curl is refused at once, as on a machine without network.
void TestMainWindowForm::offlineFirstStart()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    QVERIFY(!QFile::exists(catalogPath()));
    MainWindow window;
    // The size matters for the check further down that the refresh button is entirely visible.
    window.resize(1280, 660);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString advice = QStringLiteral("No catalog yet. Check the network connection, or network/apiBase (now "
                                          "http://127.0.0.1:9) in sys/zel.ini, then press Refresh catalog (under the "
                                          "datasource list) to try again.");
    // The request finishes in the event loop, so the check is repeated until the advice is logged.
    // On a time-out the whole log is printed.
    QTRY_VERIFY2(logLines(&window).contains(advice), qPrintable(logLines(&window).join(QLatin1Char('\n'))));
    const QStringList lines = logLines(&window);
    // The curl error once in the log, the advice once.
    QCOMPARE(lines.filter(QStringLiteral("Failed to connect")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("No catalog yet.")).size(), 1);
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text.count(QStringLiteral("Failed to connect")), 1);
    // The box carries curl's error first, then a blank line, then the same advice as the log.
    QVERIFY(boxes.first().text.endsWith(QStringLiteral("\n\n") + advice));
    QVERIFY(child<QTextBrowser>(&window, "catalogInfo")
                ->toPlainText()
                .startsWith(QStringLiteral("Helioviewer catalog\n") + advice));
    // The button the advice names is on screen, whole, and works.
    auto *refresh = child<QPushButton>(&window, "refreshButton");
    // The visible region is smaller than the button's rectangle when a parent clips it or a
    // sibling covers it.
    QCOMPARE(refresh->visibleRegion().boundingRect(), refresh->rect());
    QVERIFY(refresh->isEnabled());
    refresh->click();
    // The log keeps its earlier lines, so the second failure raises each count from 1 to 2.
    QTRY_COMPARE(logLines(&window).filter(QStringLiteral("No catalog yet.")).size(), 2);
    QCOMPARE(logLines(&window).filter(QStringLiteral("Failed to connect")).size(), 2);
}

void TestMainWindowForm::offlineRefreshWithACatalog()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    QFile cache(catalogPath());
    QVERIFY(cache.open(QIODevice::WriteOnly));
    QFile snapshot(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")));
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    cache.write(snapshot.readAll());
    // Closing flushes the copy to disk, which has to happen before the window reads it.
    cache.close();
    MainWindow window;
    // No event loop has run yet, so the tree must have been filled from the saved catalog during
    // construction.
    QVERIFY(child<QTreeWidget>(&window, "sourcesTree")->topLevelItemCount() > 0);
    // Discards boxes from the start, so the single box counted below belongs to the refresh.
    MessageBox::takeShown();
    child<QPushButton>(&window, "refreshButton")->click();
    const QString advice = QStringLiteral("The saved catalog stays in use. Check the network connection, or "
                                          "network/apiBase (now http://127.0.0.1:9) in sys/zel.ini, then press "
                                          "Refresh catalog (under the datasource list) to try again.");
    QTRY_VERIFY2(logLines(&window).contains(advice), qPrintable(logLines(&window).join(QLatin1Char('\n'))));
    // One line in the whole log also shows that no failed connection was logged at the start.
    QCOMPARE(logLines(&window).filter(QStringLiteral("Failed to connect")).size(), 1);
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().text.endsWith(QStringLiteral("\n\n") + advice));
    QVERIFY(child<QTreeWidget>(&window, "sourcesTree")->topLevelItemCount() > 0);
}

void TestMainWindowForm::catalogAdvice_data()
{
    using Kind = RequestError::Kind;
    QTest::addColumn<int>("kind"); // -1: not known
    QTest::addColumn<bool>("haveCatalog");
    QTest::addColumn<QString>("advice");

    const QString again = QStringLiteral("then press Refresh catalog (under the datasource list) to try again.");
    const QString network = QStringLiteral("Check the network connection, or network/apiBase (now http://api.test) in "
                                           "sys/zel.ini, ");
    // Each text is built from the catalog's state, what to check, and how to retry. The + binds
    // tighter than <<, so the pieces are joined before the row takes them.
    QTest::newRow("refused, no catalog") << int(Kind::Refused) << false << "No catalog yet. " + network + again;
    QTest::newRow("time-out, a catalog") << int(Kind::Timeout) << true
                                         << "The saved catalog stays in use. " + network + again;
    QTest::newRow("host not found") << int(Kind::Network) << false << "No catalog yet. " + network + again;
    QTest::newRow("curl missing") << int(Kind::NotStarted) << false
                                  << "No catalog yet. Check that curl can run (paths/curl, now /opt/zel/bin/curl, in "
                                     "sys/zel.ini), "
            + again;
    QTest::newRow("certificate") << int(Kind::Tls) << true
                                 << "The saved catalog stays in use. Check the system clock and network/caBundle in "
                                    "sys/zel.ini, "
            + again;
    QTest::newRow("busy service") << int(Kind::HttpStatus) << false
                                  << "No catalog yet. Helioviewer answered without a usable catalog (network/apiBase "
                                     "is http://api.test); wait a while, "
            + again;
    // A stopped request gets no advice, even without a catalog.
    QTest::newRow("stopped") << int(Kind::Canceled) << false << QString();
    // With the cause unknown, advice appears only when there is no catalog to fall back on; the
    // next row, with a catalog, expects an empty text.
    QTest::newRow("unknown, no catalog") << -1 << false << "No catalog yet. " + network + again;
    QTest::newRow("unknown, a catalog") << -1 << true << QString();
}

void TestMainWindowForm::catalogAdvice()
{
    QFETCH(int, kind);
    QFETCH(bool, haveCatalog);
    QFETCH(QString, advice);
    std::optional<RequestError::Kind> known;
    // -1 leaves the optional empty, so it is never cast to a Kind.
    if (kind >= 0)
        known = RequestError::Kind(kind);
    const QString text = catalogFailureAdvice(known, haveCatalog, "http://api.test", "/opt/zel/bin/curl");
    QCOMPARE(text, advice);
    // The offline tests look for the advice as one complete log line, which a line break inside it
    // would spoil.
    QVERIFY(!text.contains(QLatin1Char('\n')));
}

void TestMainWindowForm::lastErrorLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::newRow("one line") << "curl: (7) Failed to connect"
                              << "curl: (7) Failed to connect";
    // Both retry warnings are dropped and only the final line, with the error that ended the
    // attempts, remains.
    QTest::newRow("after curl's retries") << "Warning: Problem : timeout. Will retry in 1 seconds. 2 retries left.\n"
                                             "Warning: Problem : timeout. Will retry in 2 seconds. 1 retries left.\n"
                                             "curl: (28) Operation timed out after 20001 milliseconds"
                                          << "curl: (28) Operation timed out after 20001 milliseconds";
    // The last line is blank here, so the result has to be the last line with text.
    QTest::newRow("trailing blank lines") << "curl: (6) Could not resolve host: api.test\n\n"
                                          << "curl: (6) Could not resolve host: api.test";
    // When there is nothing but a warning, it is returned rather than an empty text.
    QTest::newRow("warnings only") << "Warning: something"
                                   << "Warning: something";
}

void TestMainWindowForm::lastErrorLine()
{
    QFETCH(QString, message);
    QFETCH(QString, line);
    QCOMPARE(::lastErrorLine(message), line);
}

// The class with Q_OBJECT is defined in a source file, so its moc output must be included below,
// after the definition.
ZEL_UI_TEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
