#pragma once

#include "events/EventMarking.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

// The local work on one downloaded frame.
struct FrameJob {
    QString downloadedFile; // the PNG as it arrived; never modified
    QString timestampedFile; // where the timestamped copy goes; empty: no copy
    QDateTime actualUtc;
    QString nickname;
    QJsonObject metadata;
    bool timestampOverlay = true;
    bool sourceOverlay = true;
    bool scaleOverlay = false;
    int requestedWidth = 0; // the width asked for; 0: unknown
    EventMarking events; // the solar events to mark on the copy, when on
};

// What came of it. A frame that does not decode is left where it is, for the caller to remove.
struct FrameOutcome {
    quint64 ticket = 0;
    bool dropped = false; // discarded before it ran: nothing was read or written
    bool decoded = false;
    QString rejected; // why the file was refused from its header, never decoded; empty otherwise
    QString blankRegion; // the detector's text; empty when nothing suspicious was found
    bool annotated = false; // the timestamped copy was drawn and saved
    QString annotationError; // why not, when a copy was wanted
    bool copiedOriginal = false; // annotation failed and the original was copied in its place
    QImage preview; // the copy (else the original) fitted into previewSide x previewSide
};

Q_DECLARE_METATYPE(FrameOutcome)

// Decodes, checks and annotates downloaded frames on worker threads, a bounded number at a
// time, and reports each outcome on the thread that owns the pipeline, in submission order.
class FramePipeline : public QObject {
    Q_OBJECT

public:
    static constexpr int previewSide = 1280;

    explicit FramePipeline(QObject *parent = nullptr);
    ~FramePipeline() override; // drops what has not started and waits for the rest, silently

    // Frames worked on at once; submitted frames beyond it wait their turn.
    void setWorkers(int count);
    int workers() const;
    // Frames submitted and not yet reported.
    int pending() const;

    // Returns the frame's ticket: 1, 2, 3, ... in submission order.
    quint64 submit(const FrameJob &job);
    // Drops frames that have not started, waits for the running ones, then reports every
    // outcome at once, in order; dropped frames are reported with `dropped` set.
    void cancel();

    // The work on one frame, on the calling thread.
    static FrameOutcome process(const FrameJob &job);
    // Workers for frames of this width: the cores less the one the event loop needs, and no more
    // than keep about 1 GiB of decoded images and copies in memory.
    static int defaultWorkers(int imageWidth);

signals:
    void frameProcessed(const FrameOutcome &outcome);

private:
    void onFinished(const FrameOutcome &outcome);
    void deliverReady();

    QThreadPool pool;
    quint64 lastTicket = 0;
    quint64 nextToDeliver = 1;
    QHash<quint64, FrameOutcome> finished;
    bool delivering = false;
};
