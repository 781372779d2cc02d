#pragma once

#include "acquisition/VideoRunner.h"

#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

// One datasource's video encoded while its frames are still downloading: every timestamped copy is
// piped to ffmpeg as it is committed, in frame order, into a hidden partial file that takes the
// video's name only once it is a finished video. A frame out of line (a missing copy, another size)
// gives the run up; the video is then made after the last frame from all frames, as without it.
class LiveVideo : public QObject {
    Q_OBJECT

public:
    enum class State {
        Running, // frames are taken
        Ending, // every frame is in; ffmpeg finishes the file
        Succeeded, // the video is under its name
        Failed, // ffmpeg failed; reason() says why
        GivenUp, // stopped before the end; reason() says why
    };

    // job.outputFile is the video's final name; ffmpeg writes partialFileName(job.outputFile) and
    // job.arguments must name that file. ffmpeg starts at once.
    LiveVideo(const VideoJob &job, const QSize &frameSize, QObject *parent = nullptr);
    // ffmpeg is killed and the partial file removed unless the video succeeded.
    ~LiveVideo() override;

    // Frame number of the datasource, committed as file (its timestamped copy; empty when it has none).
    void addFrame(int number, const QString &file);
    // No frame follows; expected is the number of frames the video must hold. finished() follows.
    void endFrames(int expected);
    // Kills ffmpeg and removes what it wrote; nothing is reported.
    void giveUp(const QString &reason);

    State state() const { return m_state; }
    QString reason() const { return m_reason; }
    int framesTaken() const { return m_framesTaken; }
    // Every frame has this size; the encoder was started for it.
    QSize frameSize() const { return m_frameSize; }

    // The hidden name a video is written under until it is finished: ".NAME.partial" beside it.
    static QString partialFileName(const QString &videoFile);

    static constexpr qint64 INPUT_BACKLOG_BYTES = qint64(4) << 20; // handed to ffmpeg ahead of its reading
    static constexpr qint64 CHUNK_BYTES = qint64(1) << 20; // read per step, so the event loop never waits long

signals:
    void logLine(const QString &text); // ffmpeg's errors and statistics
    // Succeeded or Failed; not sent for a run given up.
    void finished(bool ok);

private:
    void feed();
    void onRunnerFinished(bool ok, const QString &error);
    void dropRunner();

    VideoRunner *m_runner = nullptr;
    QString m_outputFile;
    QString m_partialFile;
    QSize m_frameSize;
    State m_state = State::Running;
    QString m_reason;
    QStringList m_waiting; // committed copies not yet handed to ffmpeg
    QFile m_current; // the copy being handed over
    int m_framesQueued = 0; // frames accepted by addFrame
    int m_framesTaken = 0; // frames handed over whole
    bool m_feeding = false;
};
