#pragma once

#include "acquisition/VideoFormat.h"

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One ffmpeg run: what to start, where, and the video file it is to leave behind.
struct VideoJob {
    QString program; // absolute path of ffmpeg
    QStringList arguments; // the whole command line after the program, output file included
    QString workingDirectory; // relative input patterns are resolved here
    QString outputFile; // absolute; removed again unless it ends a finished video
    VideoFormat format = VideoFormat::Mp4; // what the finished-video check expects
    QString displayName; // how messages name the video, e.g. "AIA 171" or "AIA 171 / ROI 1"
    // The frames come on standard input (writeInput), which stays open until closeInput.
    bool standardInput = false;
};

// Runs one ffmpeg job at a time without blocking: ffmpeg's errors and final statistics line
// come as outputReceived (its interim progress reports are dropped), and the end as finished().
// A run succeeds only when ffmpeg exited 0 and the file is a finished video; every other end
// (failed exit, crash, failed start, cancel, destruction while running) removes what ffmpeg
// wrote under the output name, so no reader ever takes a cut file for a video.
class VideoRunner : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        None,
        FailedToStart, // missing or not executable; error() is the reason
        ExitCode, // exited with a code other than 0; exitCode() holds it
        Crashed, // died from a signal
        Unfinished, // exited 0 but the file is no finished video
        Canceled, // cancel() killed it
    };

    explicit VideoRunner(QObject *parent = nullptr);
    // Kills a running ffmpeg and removes its unfinished video; no signal is sent.
    ~VideoRunner() override;

    // Starts the job; false when one is running already. finished() always comes later,
    // from the event loop, never inside this call.
    bool start(const VideoJob &job);
    // Kills a running ffmpeg; finished(false, ...) follows with Failure::Canceled.
    void cancel();
    bool isRunning() const { return m_running; }

    // Input of a standardInput job: handed to the process, which writes it as ffmpeg reads; false
    // when nothing runs to take it.
    bool writeInput(const QByteArray &data);
    // Bytes handed over that ffmpeg has not read yet.
    qint64 inputBacklog() const;
    // No more input: ffmpeg sees the end of its frames.
    void closeInput();

    const VideoJob &job() const { return m_job; }
    // How the last run ended, and its exit code (-1 when it never exited normally).
    Failure failure() const { return m_failure; }
    int exitCode() const { return m_exitCode; }
    // The last characters of what ffmpeg printed, interim progress reports left out.
    QString outputTail() const { return m_outputTail; }

    // Where the lines of ffmpeg's output end (carriage-return progress reports dropped); trimmed,
    // empty when only progress reports came.
    static QString logText(const QString &output);

    static constexpr int OUTPUT_TAIL_CHARACTERS = 4000;

signals:
    // ffmpeg's errors and its final statistics line, trimmed; one text may hold several lines.
    void outputReceived(const QString &text);
    // A file ffmpeg had begun under the output name was removed after a failed run.
    void unfinishedVideoRemoved(const QString &outputFile);
    // ffmpeg took some of its input: the backlog shrank.
    void inputTaken();
    // ok: the output file is a finished video. Otherwise error says why (the tail of
    // ffmpeg's output, the start error, or why the file is no finished video).
    void finished(bool ok, const QString &error);

private:
    void onReadyRead();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void end(Failure failure, const QString &error);
    void rememberOutputFile();
    bool outputWasWritten() const;
    void takeOutput(const QString &output);
    void removeUnfinishedVideo(bool tell);
    void killProcess();

    QProcess *m_process = nullptr;
    VideoJob m_job;
    bool m_running = false;
    bool m_canceled = false;
    Failure m_failure = Failure::None;
    int m_exitCode = -1;
    QString m_outputTail;
    QString m_pendingOutput; // the part of a report whose end has not come yet
    // What lay under the output name before the run, so a failure removes only what ffmpeg wrote.
    bool m_outputExisted = false;
    qint64 m_outputSize = -1;
    QDateTime m_outputModified;
};
