#include "app/RuntimeSettings.h"
#include "support/TestEnvironment.h"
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

using namespace WindowTest;

// The form's own refusals and the output folder, as a user meets them.
class TestMainWindowForm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedCadence_data();
    void typedCadence();
    void outputFolderByBrowse();
    void outputFolderRefused_data();
    void outputFolderRefused();
    void openActionText_data();
    void openActionText();
    void iniTextWithOutputPath_data();
    void iniTextWithOutputPath();

private:
    QByteArray iniText() const;
};

void TestMainWindowForm::init()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    clearNativeStore();
    MessageBox::setRecording(true);
    MessageBox::takeShown();
}

void TestMainWindowForm::cleanup()
{
    MessageBox::setRecording(false);
    MessageBox::takeShown();
    FileDialog::setDirectoryHook({});
}

// The boxes titled "Zel": the form's own, not the catalog's "Helioviewer" box of an offline start.
QList<MessageBox::Shown> zelBoxes()
{
    QList<MessageBox::Shown> boxes;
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

    QTest::newRow("zero") << "0" << 60 << "Cadence 0 s refused: it must be 1 to 86400 s; 60 s kept.";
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
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *cadence = child<QSpinBox>(&window, "cadenceSpin");
    auto *label = child<QLabel>(&window, "cadenceNoteLabel");
    cadence->setValue(60);
    QVERIFY(label->isHidden());

    cadence->setFocus();
    cadence->selectAll();
    QTest::keyClicks(cadence, typed);
    QTest::keyClick(cadence, Qt::Key_Return);
    QCOMPARE(cadence->value(), value);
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
    QTemporaryDir chosen;
    QVERIFY(chosen.isValid());
    MainWindow window;
    auto *edit = child<QLineEdit>(&window, "outputFolderEdit");
    const QString before = QDir(applicationDirectory()).absoluteFilePath("out");
    QCOMPARE(edit->text(), QDir::toNativeSeparators(before));
    QCOMPARE(child<QAction>(&window, "actionOpenOutputFolder")->text(), QStringLiteral("Open ./out"));

    QString offered;
    FileDialog::setDirectoryHook([&](const QString &, const QString &directory) {
        offered = directory;
        return chosen.path();
    });
    child<QPushButton>(&window, "outputFolderBrowseButton")->click();
    QCOMPARE(offered, before);
    QVERIFY(zelBoxes().isEmpty());

    // Stored where the engine and zel-cli read it, and every label names it.
    QCOMPARE(outputPath(), chosen.path());
    QVERIFY(iniText().contains("output=" + chosen.path().toUtf8() + '\n'));
    QCOMPARE(edit->text(), QDir::toNativeSeparators(chosen.path()));
    QVERIFY(child<QLabel>(&window, "pathsLabel")
                ->text()
                .endsWith(QStringLiteral("output: ") + QDir::toNativeSeparators(chosen.path())));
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
    QTest::newRow("below a file") << "{file}/sessions"
                                  << "Output folder not changed. {file}/sessions: a file is in the way ({file}).\n"
                                     "The output folder stays {out}.";
    QTest::newRow("empty") << "   "
                           << "Output folder not changed: the field is empty. The output folder stays {out}.";
}

void TestMainWindowForm::outputFolderRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const QString file = QDir(applicationDirectory()).absoluteFilePath("not-a-folder");
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString out = QDir(applicationDirectory()).absoluteFilePath("out");
    const QByteArray iniBefore = iniText();

    MainWindow window;
    auto *edit = child<QLineEdit>(&window, "outputFolderEdit");
    edit->setText(QString(typed).replace("{file}", file));
    emit edit->editingFinished();

    const QList<MessageBox::Shown> shown = zelBoxes();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().text, QString(message).replace("{file}", file).replace("{out}", out));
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
    QTest::newRow("a sibling with the same start") << "/opt/zelda"
                                                   << "/opt/zel"
                                                   << "Open /opt/zelda";
    QTest::newRow("the program folder itself") << "/opt/zel"
                                               << "/opt/zel"
                                               << "Open /opt/zel";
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
    QTest::newRow("adds it to paths") << QByteArray("[network]\napiBase=x\n[paths]\ncurl=c\n") << "/d"
                                      << QByteArray("[network]\napiBase=x\n[paths]\noutput=/d\ncurl=c\n");
    QTest::newRow("adds a paths section")
        << QByteArray("[network]\napiBase=x") << "/d" << QByteArray("[network]\napiBase=x\n\n[paths]\noutput=/d\n");
    QTest::newRow("empty file") << QByteArray() << "/d" << QByteArray("[paths]\noutput=/d\n");
    QTest::newRow("the last of repeated keys")
        << QByteArray("[paths]\noutput=a\noutput=b\n") << "/d" << QByteArray("[paths]\noutput=a\noutput=/d\n");
    QTest::newRow("not the key of another section") << QByteArray("[video]\noutput=x\n[paths]\noutput=out\n") << "/d"
                                                    << QByteArray("[video]\noutput=x\n[paths]\noutput=/d\n");
    QTest::newRow("comma and semicolon stay raw")
        << QByteArray("[paths]\noutput=out\n") << "/d/a,b;c" << QByteArray("[paths]\noutput=/d/a,b;c\n");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBF[paths]\noutput=out\n") << "/d" << QByteArray("\xEF\xBB\xBF[paths]\noutput=/d\n");
}

void TestMainWindowForm::iniTextWithOutputPath()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, path);
    QFETCH(QByteArray, after);
    QCOMPARE(::iniTextWithOutputPath(before, path), after);
    // Read back through the settings reader, the path is the one written.
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(after);
    file.close();
    QCOMPARE(outputPath(), path);
}

ZEL_UI_TEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
