#include "acquisition/VideoFormat.h"
#include "acquisition/VideoRunner.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"
#include "support/VideoProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The one ffmpeg runner: a real encode, the ways a run fails (each leaving no file ffmpeg began),
// cancel and destruction while ffmpeg works, and what of ffmpeg's output reaches the log.
class TestVideoRunner : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before each test function and again before each data
    // row.
    void init();
    void encodesARealVideo();
    void failedRunsLeaveNoVideo_data();
    void failedRunsLeaveNoVideo();
    void keepsAFileFfmpegNeverTouched();
    void cancelMidRunLeavesNoFile();
    void destructionMidRunLeavesNoFile();
    void refusesASecondJobWhileRunning();
    void dropsInterimProgressReports_data();
    void dropsInterimProgressReports();

private:
    VideoJob job(const QString &program) const;
    void writeFrames(int count) const;

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestVideoRunner::init()
{
    // reset() deletes the previous QTemporaryDir and with it the files on disk, so an out.mp4 left
    // by one row cannot satisfy or spoil the existence checks of the next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Two jobs built in one test share the same out.mp4, so the path taken from one job also finds the
// result of a later one.
VideoJob TestVideoRunner::job(const QString &program) const
{
    VideoJob job;
    job.program = program;
    job.workingDirectory = m_dir->path();
    job.outputFile = m_dir->filePath(QStringLiteral("out.mp4"));
    job.arguments = ffmpegVideoArguments(QStringLiteral("frame_%06d.png"), 10, VideoEncodingOptions(), job.outputFile);
    job.displayName = QStringLiteral("AIA 171");
    return job;
}

void TestVideoRunner::writeFrames(int count) const
{
    // Red rises by 30 per frame, from 20 to 140 for five frames. It stays a valid colour up to i =
    // 7 (230); a ninth frame would ask for 260.
    for (int i = 0; i < count; ++i) {
        QImage image(QSize(96, 64), QImage::Format_RGB32);
        image.fill(QColor(20 + 30 * i, 40, 60));
        // The number is padded to six digits to match the pattern in job(): i = 3 gives
        // frame_000003.png, which is what %06d expands to.
        QVERIFY(image.save(m_dir->filePath(QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0')))));
    }
}

void TestVideoRunner::encodesARealVideo()
{
    writeFrames(5);
    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    QSignalSpy output(&runner, &VideoRunner::outputReceived);
    const VideoJob work = job(TestEnvironment::portableFfmpeg());
    QVERIFY(runner.start(work));
    QVERIFY(runner.isRunning());
    // wait() runs the event loop and counts only signals emitted after it is called, so this also
    // requires that finished was not already emitted inside start().
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.constFirst().at(0).toBool(), true);
    QCOMPARE(finished.constFirst().at(1).toString(), QString());
    QCOMPARE(int(runner.failure()), int(VideoRunner::Failure::None));
    QVERIFY(!runner.isRunning());
    // The file itself is examined as well as the runner's verdict: five frames went in and five
    // must come out.
    const VideoProbe::Facts facts = VideoProbe::probe(work.outputFile);
    QCOMPARE(facts.codec, QStringLiteral("h264"));
    QCOMPARE(facts.frames, 5);
    // The statistics line reaches the log; no progress report does.
    QVERIFY(!output.isEmpty());
    // The spy keeps emissions in order, so the closing statistics are expected in the last text.
    QVERIFY2(output.constLast().at(0).toString().contains(QStringLiteral("frame=")),
        qPrintable(output.constLast().at(0).toString()));
    // ffmpeg ends an interim report with a carriage return so that the next one overwrites it; one
    // found here would mean a report got through. qAsConst keeps the loop from detaching the list.
    for (const QList<QVariant> &text : qAsConst(output))
        QVERIFY(!text.at(0).toString().contains(QLatin1Char('\r')));
}

// An exit code of -1 stands for runs that have none to report: a crash or a tool that did not
// start. An empty error column accepts any wording.
void TestVideoRunner::failedRunsLeaveNoVideo_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: the tool is missing
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // what the error begins with
    // Every stand-in that gets that far begins the output file first, as ffmpeg -y does.
    const QByteArray begin = "for last; do :; done\nprintf 'half a video' > \"$last\"\n";
    // The shell loop in `begin` walks all arguments and leaves `last` holding the final one, the
    // output path. What the tool then prints to stderr is expected as the error text.
    QTest::newRow("exit code") << begin + "echo 'Conversion failed!' >&2\nexit 3" << true
                               << int(VideoRunner::Failure::ExitCode) << 3 << "Conversion failed!";
    // With nothing on stderr, the error is a sentence built from the exit code, so it is still not
    // empty.
    QTest::newRow("exit code, silent") << begin + "exit 1" << true << int(VideoRunner::Failure::ExitCode) << 1
                                       << "ffmpeg exited with code 1.";
    // $$ is the shell's own process id, so the script dies by a signal and is reported as crashed
    // instead of exited.
    QTest::newRow("crash") << begin + "kill -SEGV $$" << true << int(VideoRunner::Failure::Crashed) << -1 << "";
    // A zero exit code alone is not success: the output holds only a fragment, so the run must
    // still fail and the fragment must go.
    QTest::newRow("exit 0, unfinished") << begin + "exit 0" << true << int(VideoRunner::Failure::Unfinished) << 0
                                        << "ffmpeg exited 0 but ";
    // No script but executable set to true makes the test write nothing, so the program path does
    // not exist.
    QTest::newRow("missing") << QByteArray() << true << int(VideoRunner::Failure::FailedToStart) << -1
                             << "ffmpeg not found: ";
    QTest::newRow("not executable") << QByteArray("exit 0") << false << int(VideoRunner::Failure::FailedToStart) << -1
                                    << "";
}

void TestVideoRunner::failedRunsLeaveNoVideo()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QFETCH(int, failure);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const QString path = m_dir->filePath(QStringLiteral("bin/ffmpeg"));
    QString program = path;
    // If neither branch applies, `program` keeps a path where no file was created, which is the
    // "missing" row.
    if (!executable)
        program = ToolStandIns::nonExecutableFile(path);
    else if (!script.isEmpty())
        program = ToolStandIns::writeScript(path, script);

    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    QSignalSpy removed(&runner, &VideoRunner::unfinishedVideoRemoved);
    const VideoJob work = job(program);
    // start() returns true even for a tool that cannot be launched; the failure is reported
    // through finished.
    QVERIFY(runner.start(work));
    // Even a tool that cannot start ends later, never inside start().
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(20000));
    // QProcess signals a crash both as an error and as a finish, yet the runner may report the end
    // just once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    const QString text = finished.constFirst().at(1).toString();
    // startsWith() is true for an empty prefix, so the separate isEmpty() check is what makes
    // those rows demand a message.
    QVERIFY2(!text.isEmpty() && text.startsWith(error), qPrintable(text));
    QCOMPARE(int(runner.failure()), failure);
    QCOMPARE(runner.exitCode(), exitCode);
    QVERIFY(!QFileInfo::exists(work.outputFile));
    // The removal signal is due only if a file was begun. That holds for four rows; "missing"
    // drops out by its empty script and "not executable" by its flag. The unfinished row counts,
    // since its script is `begin` plus "exit 0", not "exit 0" alone.
    const bool began = executable && !script.isEmpty() && script != "exit 0";
    QCOMPARE(removed.count(), began ? 1 : 0);
}

void TestVideoRunner::keepsAFileFfmpegNeverTouched()
{
    // A tool that fails before opening its output leaves an older video of that name alone.
    const QString program = ToolStandIns::exitingTool(m_dir->filePath(QStringLiteral("bin/ffmpeg")), 1, "No such file");
    const VideoJob work = job(program);
    QFile older(work.outputFile);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("an older video");
    // Closing flushes the text to disk before the run starts and lets the same QFile be reopened
    // for reading afterwards.
    older.close();
    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    QVERIFY(runner.start(work));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QVERIFY(older.open(QIODevice::ReadOnly));
    // Comparing the content catches a truncated or rewritten file as well as a deleted one.
    QCOMPARE(older.readAll(), QByteArray("an older video"));
}

void TestVideoRunner::cancelMidRunLeavesNoFile()
{
    writeFrames(3);
    // Begins its output like ffmpeg, then works far longer than any test waits.
    const QString program = ToolStandIns::writeScript(m_dir->filePath(QStringLiteral("bin/ffmpeg")),
        "for last; do :; done\nprintf 'half a video' > \"$last\"\nexec sleep 600");
    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    const VideoJob work = job(program);
    QVERIFY(runner.start(work));
    // Cancelling before the file exists would leave nothing to remove, and the check below would
    // pass without proving anything.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work.outputFile), 10000);
    runner.cancel();
    // The end of a canceled run has to arrive through the event loop; a finished emitted inside
    // cancel() would be missed by this wait.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QCOMPARE(int(runner.failure()), int(VideoRunner::Failure::Canceled));
    QVERIFY(!QFileInfo::exists(work.outputFile));

    // The runner serves the next job after a cancel.
    finished.clear();
    QVERIFY(runner.start(job(TestEnvironment::portableFfmpeg())));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.constFirst().at(0).toBool(), true);
    QCOMPARE(VideoProbe::probe(work.outputFile).frames, 3);
}

void TestVideoRunner::destructionMidRunLeavesNoFile()
{
    // exec replaces the shell with sleep under the same process id, so killing the tool's process
    // leaves no sleeping child behind.
    const QString program = ToolStandIns::writeScript(m_dir->filePath(QStringLiteral("bin/ffmpeg")),
        "for last; do :; done\nprintf 'half a video' > \"$last\"\nexec sleep 600");
    const VideoJob work = job(program);
    auto *runner = new VideoRunner;
    QSignalSpy finished(runner, &VideoRunner::finished);
    QVERIFY(runner->start(work));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work.outputFile), 10000);
    // No event loop runs between this and the checks, so the destructor itself must have removed
    // the file by the time it returns. The spy outlives the runner and would have recorded a
    // finished emitted on the way.
    delete runner;
    QCOMPARE(finished.count(), 0);
    QVERIFY(!QFileInfo::exists(work.outputFile));
}

void TestVideoRunner::refusesASecondJobWhileRunning()
{
    const QString program = ToolStandIns::hangingTool(m_dir->filePath(QStringLiteral("bin/ffmpeg")));
    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    QVERIFY(runner.start(job(program)));
    // Refusal shows only in the return value. The first job goes on, and the single finished
    // counted below belongs to it.
    QVERIFY(!runner.start(job(program)));
    runner.cancel();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
}

void TestVideoRunner::dropsInterimProgressReports_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("logged");
    // A piece ended by a carriage return is dropped and one ended by a newline is kept without it,
    // so only the third report survives here.
    QTest::newRow("reports then statistics") << "frame=  1 fps=0\rframe=  2 fps=1\rframe=  3 fps=2 Lsize=1kB\n"
                                             << "frame=  3 fps=2 Lsize=1kB";
    QTest::newRow("an error among reports") << "frame=  1\r[png] invalid data\nframe=  2\r"
                                            << "[png] invalid data";
    QTest::newRow("only reports") << "frame=  1\rframe=  2\r"
                                  << "";
    // A carriage return directly before a newline is part of the line end, so the text in front of
    // it must not be dropped as a report.
    QTest::newRow("crlf line ends") << "Error opening output\r\nConversion failed!\r\n"
                                    << "Error opening output\r\nConversion failed!";
}

void TestVideoRunner::dropsInterimProgressReports()
{
    QFETCH(QString, output);
    QFETCH(QString, logged);
    QCOMPARE(VideoRunner::logText(output), logged);

    // The same output in single bytes: a report cut by a read is still one report.
    QByteArray script;
    // Each character gets its own printf and a 10 ms pause, so it tends to arrive in a separate
    // read. The characters are pasted into a quoted format string, so a row must not contain a
    // quote, a percent sign or a backslash.
    for (const QChar c : output)
        script += "printf '"
            + (c == '\r'        ? QByteArray("\\r")
                    : c == '\n' ? QByteArray("\\n")
                                : QByteArray(1, c.toLatin1()))
            + "' >&2\nsleep 0.01\n";
    script += "exit 1";
    VideoRunner runner;
    QSignalSpy finished(&runner, &VideoRunner::finished);
    QStringList texts;
    connect(&runner, &VideoRunner::outputReceived, this, [&texts](const QString &text) { texts << text; });
    QVERIFY(runner.start(job(ToolStandIns::writeScript(m_dir->filePath(QStringLiteral("bin/ffmpeg")), script))));
    QVERIFY(finished.wait(20000));
    // Texts arrive without their final newline and are joined by one again. Carriage returns are
    // taken out of both sides, so only the wording and the line breaks are compared.
    QCOMPARE(texts.join(QLatin1Char('\n')).remove(QLatin1Char('\r')), QString(logged).remove(QLatin1Char('\r')));
}

QTEST_MAIN(TestVideoRunner)
#include "tst_videorunner.moc"
