#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/SessionResume.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

using namespace EngineTest;

// A resumed session judges its remaining lookups by the settings-file values its first part ran
// with, whatever the file says by then.
class TestResumeConfiguration : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");

    // The error lines of an engine: a user's stop and a clean resume make none.
    QStringList errorLines;
    void collectErrors(AcquisitionController &engine)
    {
        connect(&engine, &AcquisitionController::logLine, this, [this](const LogLine &line) {
            if (line.severity == LogSeverity::Error)
                errorLines << line.text;
        });
    }

    // The first part, stopped after its first accepted frame with the next lookup in flight;
    // returns the session folder.
    QString interruptedSession()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        collectErrors(engine);
        bool stopping = false;
        connect(&engine, &AcquisitionController::logMessage, &engine, [&](const QString &text) {
            if (text.startsWith("OK ") && !stopping) {
                stopping = true;
                QTimer::singleShot(0, &engine, &AcquisitionController::stop);
            }
        });
        if (!engine.start(settingsFor({ aia171 }, 20 * 60, 60)) || !recorder.waitFinished(60000))
            return QString();
        if (!recorder.logs.contains("Stop requested by user.") || recorder.linesStartingWith("ERROR AIA 171 [") > 1)
            return QString();
        return recorder.canceled ? recorder.sessionDirectory : QString();
    }

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    void resumeKeepsTheFirstPartsValues_data()
    {
        QTest::addColumn<bool>("recorded"); // resume.json keeps the values (else: written before it did)
        QTest::addColumn<int>("tolerance"); // of every resumed row
        QTest::addColumn<QString>("status"); // of every resumed row
        QTest::newRow("kept in resume.json") << true << 30 << "OK";
        QTest::newRow("older resume.json: today's file") << false << 10 << "REJECTED_TIME";
    }

    void resumeKeepsTheFirstPartsValues()
    {
        QFETCH(bool, recorded);
        QFETCH(int, tolerance);
        QFETCH(QString, status);
        errorLines.clear();
        // Every archive frame lies 20 s after the instant asked for.
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(20), 60, 30);
        configure(server, { { "timing/aiaMaxTimeErrorSeconds", 30 } });
        const QString dir = interruptedSession();
        QVERIFY(!dir.isEmpty());
        const int firstRows = readCsv(QDir(dir).filePath("manifest.csv")).size() - 1;
        QVERIFY(firstRows >= 1);

        // Meanwhile the file is edited: a narrower AIA tolerance and, where the record keeps the
        // API base, one where no service listens.
        QVariantMap edited { { "timing/aiaMaxTimeErrorSeconds", 10 } };
        if (recorded)
            edited.insert("network/apiBase", "http://127.0.0.1:9/v2");
        TestEnvironment::writeSettings(edited);
        if (!recorded) {
            const QString file = QDir(dir).filePath("resume.json");
            QJsonObject record = readJson(file);
            QVERIFY(record.contains("configuration"));
            record.remove("configuration");
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QJsonDocument(record).toJson());
        }

        const ResumeAnalysis analysis = analyzeResume(dir, false);
        QVERIFY2(analysis.status == ResumeAnalysis::Ready, qPrintable(analysis.message));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        collectErrors(engine);
        QString error;
        QCOMPARE(engine.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY(!recorder.canceled);
        QVERIFY(recorder.linesStartingWith("Resuming session: ") == 1);
        QVERIFY2(errorLines.isEmpty(), qPrintable(errorLines.join('\n')));

        const QList<QStringList> rows = readCsv(QDir(dir).filePath("manifest.csv"));
        QCOMPARE(rows.size(), 1 + 21);
        const int toleranceColumn = rows.first().indexOf("ToleranceSeconds");
        const int statusColumn = rows.first().indexOf("Status");
        for (int i = 1 + firstRows; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).at(toleranceColumn).toInt(), tolerance);
            QCOMPARE(rows.at(i).at(statusColumn), status);
        }
        const QJsonObject session = readJson(QDir(dir).filePath("session.json"));
        QCOMPARE(sourceRecord(session, 10).value("maxTimeErrorSeconds").toInt(), tolerance);
        QCOMPARE(session.value("apiBase").toString(), server.baseUrl());
    }
};

QTEST_MAIN(TestResumeConfiguration)
#include "tst_resumeconfiguration.moc"
