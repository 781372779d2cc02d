#include "app/IniText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program from a fresh folder, as on a first start.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void firstStartPreparesItsFolder();
};

void TestStartup::firstStartPreparesItsFolder()
{
    const QString built = QStringLiteral(ZEL_PORTABLE_DIR "/zel");
    QVERIFY2(QFileInfo(built).isExecutable(), qPrintable(built));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("zel"));
    QVERIFY(QFile::copy(built, program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    QProcess zel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keep the native settings store of this run inside the temporary folder.
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    zel.setProcessEnvironment(env);
    zel.setWorkingDirectory(folder.path());
    zel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zel.start(program, {});
    QVERIFY2(zel.waitForStarted(10000), qPrintable(zel.errorString()));

    // The snapshot taken the moment all keys are there is what start-up wrote.
    const QString ini = folder.filePath(QStringLiteral("sys/zel.ini"));
    const QStringList expected = IniText::defaultEntries();
    QStringList written;
    const auto allKeysWritten = [&]() {
        const QStringList entries = IniText::entries(IniText::readFile(ini));
        written.clear();
        for (const QString &entry : entries) {
            if (IniText::defaultKeys().contains(entry.left(entry.indexOf(QLatin1Char('=')))))
                written << entry;
        }
        return written.size() >= expected.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(allKeysWritten(), 20000);
    // Defaults with their values, in the documented order.
    QCOMPARE(written, expected);

    for (const char *name : { "bin", "sys", "out" })
        QVERIFY2(QFileInfo(folder.filePath(QString::fromLatin1(name))).isDir(), name);
    QCOMPARE(zel.state(), QProcess::Running);

    zel.terminate();
    if (!zel.waitForFinished(10000)) {
        zel.kill();
        QVERIFY(zel.waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
